/* Tables of the RDX database. Each statement creates one table (and the
   indexes that follow it belong to it): the structure update creates the tables
   a database lacks statement by statement. Tables whose first column is ID get
   a generator GEN_<TABLE>_ID and an insert trigger; the generic catalogs are
   appended from templates/catalog_table.sql for every line of catalogs.tsv. */

/* System parameters: MINPRGVERSION (lowest program version allowed to open the
   database), DBVERSION (structure version, kept by DBVERSION_SET). */
CREATE TABLE SYSPARAMS (
  PARAMNAME  VARCHAR(64) NOT NULL,
  PARAMVALUE VARCHAR(1024),
  CONSTRAINT PK_SYSPARAMS PRIMARY KEY (PARAMNAME)
);

/* User accounts. USERPASSWORD holds the stored form of the password (empty when
   it equals the name). User 1 is the default user: it cannot be removed and its
   name cannot be changed. Names are unique without regard to letter case. */
CREATE TABLE USERS (
  ID           BIGINT NOT NULL,
  USERNAME     VARCHAR(100) NOT NULL,
  USERPASSWORD VARCHAR(200),
  MODE         INTEGER DEFAULT 1 NOT NULL,
  CONSTRAINT PK_USERS PRIMARY KEY (ID)
);

/* Institutions with their 16-digit hierarchical codes (unique). */
CREATE TABLE ORGANIZATIONS (
  ID          BIGINT NOT NULL,
  ORGCODE     VARCHAR(16) NOT NULL,
  ORGNAME     VARCHAR(255),
  ORGFULLNAME VARCHAR(1000),
  ORGINN      VARCHAR(12),
  ORGTYPE     INTEGER DEFAULT 0 NOT NULL,
  ORGSCH      VARCHAR(255),
  ORGEMAIL    VARCHAR(255),
  CONSTRAINT PK_ORGANIZATIONS PRIMARY KEY (ID),
  CONSTRAINT UQ_ORGANIZATIONS_CODE UNIQUE (ORGCODE)
);
CREATE INDEX IX_ORGANIZATIONS_INN ON ORGANIZATIONS (ORGINN);
/* The filter of the report management list by institution name: an equality or
   a prefix (STARTING WITH) is looked up here; a pattern with a leading %
   still reads every institution. */
CREATE INDEX IX_ORGANIZATIONS_NAME ON ORGANIZATIONS (ORGNAME);

/* Current requisites of an institution: at most one row each, the defaults
   for new report headers. */
CREATE TABLE ORGREKV (
  ID_ORGANIZATION BIGINT NOT NULL,
  OKPO     VARCHAR(255),
  INN      VARCHAR(255),
  OKATO    VARCHAR(255),
  NAMEU    VARCHAR(1000),
  ORGANU   VARCHAR(1000),
  OKPOU    VARCHAR(255),
  INNU     VARCHAR(255),
  GLBK     VARCHAR(255),
  RUKDOLG  VARCHAR(255),
  RUKFIO   VARCHAR(255),
  RFEFIO   VARCHAR(255),
  GLBUHFIO VARCHAR(255),
  ISPDOLG  VARCHAR(255),
  ISPFIO   VARCHAR(255),
  ISPTEL   VARCHAR(255),
  KPP      VARCHAR(255),
  FNSCOD   VARCHAR(255),
  OKVED    VARCHAR(255),
  CONSTRAINT PK_ORGREKV PRIMARY KEY (ID_ORGANIZATION)
);

/* Combinations of account parts for entering debts; a triple is unique. */
CREATE TABLE COMBINATIONS (
  ID       BIGINT NOT NULL,
  SCH_DK1  VARCHAR(3),
  SCH_DK2  VARCHAR(2),
  SCH_DK3  VARCHAR(3),
  COMBNAME VARCHAR(255),
  DK       INTEGER,
  CONSTRAINT PK_COMBINATIONS PRIMARY KEY (ID)
);

/* Membership of reports in report sets. */
CREATE TABLE REPORTRELATIONS (
  ID           BIGINT NOT NULL,
  ID_REPORT    BIGINT NOT NULL,
  ID_REPORTSET BIGINT NOT NULL,
  CONSTRAINT PK_REPORTRELATIONS PRIMARY KEY (ID),
  CONSTRAINT UQ_REPORTRELATIONS UNIQUE (ID_REPORT, ID_REPORTSET)
);

/* Versions of a report form and the periods they apply to. The periods of the
   versions of one report do not overlap. The template of a version is the file
   <report code>_<version>.xls in the templates folder. CHGTYPE says what
   changed against the previous version ("M": nothing that concerns stored data). */
CREATE TABLE REPORTVERSIONS (
  ID        BIGINT NOT NULL,
  ID_REPORT BIGINT NOT NULL,
  DATE_FROM DATE NOT NULL,
  DATE_TO   DATE NOT NULL,
  VER       VARCHAR(3) NOT NULL,
  CHGTYPE   VARCHAR(20),
  CONSTRAINT PK_REPORTVERSIONS PRIMARY KEY (ID)
);
CREATE INDEX IX_REPORTVERSIONS_REPORT ON REPORTVERSIONS (ID_REPORT, DATE_FROM);

/* Field definitions (input cells) of a report; a code is unique within its report.
   VALTYPE: 0 text, 1 integer, 2 float. */
CREATE TABLE FORMMETA (
  ID        BIGINT NOT NULL,
  ID_REPORT BIGINT NOT NULL,
  METACODE  VARCHAR(100) NOT NULL,
  METANAME  VARCHAR(255),
  VALTYPE   SMALLINT DEFAULT 0 NOT NULL,
  CONSTRAINT PK_FORMMETA PRIMARY KEY (ID),
  CONSTRAINT UQ_FORMMETA UNIQUE (ID_REPORT, METACODE)
);

/* One stored report of one institution for one period (first day of the month),
   financing type and institution type, with its dates (NULL = not set) and the
   requisites of its heading. ISSVOD 1: the institution's consolidation of its
   subordinates' reports, written by a consolidation save (every other write
   sets it back to 0). DATELIST: the time (UTC) at which the exchange file the
   report was imported from was listed in its folder or on the exchange server;
   NULL for a report not imported. */
CREATE TABLE FORMHEADERS (
  ID              BIGINT NOT NULL,
  ID_ORGANIZATION BIGINT NOT NULL,
  ID_REPORT       BIGINT NOT NULL,
  PERIOD          DATE NOT NULL,
  ID_FIN          BIGINT NOT NULL,
  ORGTYPE         SMALLINT DEFAULT 0 NOT NULL,
  DATECREATE      TIMESTAMP,
  DATELOAD        TIMESTAMP,
  DATEACCEPT      TIMESTAMP,
  ISSVOD          SMALLINT DEFAULT 0 NOT NULL,
  DATELIST        TIMESTAMP,
  OKPO     VARCHAR(255),
  INN      VARCHAR(255),
  OKATO    VARCHAR(255),
  NAMEU    VARCHAR(1000),
  ORGANU   VARCHAR(1000),
  OKPOU    VARCHAR(255),
  INNU     VARCHAR(255),
  GLBK     VARCHAR(255),
  RUKDOLG  VARCHAR(255),
  RUKFIO   VARCHAR(255),
  RFEFIO   VARCHAR(255),
  GLBUHFIO VARCHAR(255),
  ISPDOLG  VARCHAR(255),
  ISPFIO   VARCHAR(255),
  ISPTEL   VARCHAR(255),
  KPP      VARCHAR(255),
  FNSCOD   VARCHAR(255),
  OKVED    VARCHAR(255),
  CONSTRAINT PK_FORMHEADERS PRIMARY KEY (ID),
  CONSTRAINT UQ_FORMHEADERS UNIQUE (ID_ORGANIZATION, ID_REPORT, PERIOD, ID_FIN, ORGTYPE)
);
CREATE INDEX IX_FORMHEADERS_PERIOD ON FORMHEADERS (PERIOD, ID_ORGANIZATION);
/* The consolidation reads every header of one report and period. */
CREATE INDEX IX_FORMHEADERS_REPORT ON FORMHEADERS (ID_REPORT, PERIOD);

/* Scratch list of the field cells of a template: which sheet row and column
   holds which field. ID is the field's definition (FORMMETA.ID), so that the
   values of FORMDATA join to their cells; a field shown in two cells has two
   rows. Cleared and refilled by the functions that need it. Private to each
   connection, so that workstations sharing a database never see each other's
   lines; no foreign keys (a temporary table cannot have them): the data module
   clears the lines of a report that is removed. */
CREATE GLOBAL TEMPORARY TABLE TEMPFORMMETA (
  ID_REPORT BIGINT NOT NULL,
  NUM_STR   INTEGER NOT NULL,
  NUM_COL   INTEGER NOT NULL,
  ID        BIGINT NOT NULL,
  METACODE  VARCHAR(100),
  METANAME  VARCHAR(255),
  VALTYPE   SMALLINT,
  CONSTRAINT PK_TEMPFORMMETA PRIMARY KEY (ID_REPORT, NUM_STR, NUM_COL)
) ON COMMIT PRESERVE ROWS;

/* Scratch list of the lines of a template: sheet row, line code, name, extra
   code. Private to each connection, like TEMPFORMMETA. */
CREATE GLOBAL TEMPORARY TABLE TEMPFORMSTRS (
  ID           BIGINT NOT NULL,
  ID_REPORT    BIGINT NOT NULL,
  NUM_STR      INTEGER,
  CODE_STR     VARCHAR(100),
  NAME_STR     VARCHAR(2000),
  CODE_STR_DOP VARCHAR(255),
  CONSTRAINT PK_TEMPFORMSTRS PRIMARY KEY (ID)
) ON COMMIT PRESERVE ROWS;
CREATE INDEX IX_TEMPFORMSTRS_REPORT ON TEMPFORMSTRS (ID_REPORT, NUM_STR);

/* One value of a single-value report: the member that the field definition's
   VALTYPE names is meaningful. A value is identified by its header and field;
   VALUESTR holds the text of one cell (at most 1024 characters; the data module
   refuses a longer one rather than cut it). The row stays narrow on purpose:
   a report saves tens of thousands of these. */
CREATE TABLE FORMDATA (
  ID_FORMHEADER BIGINT NOT NULL,
  ID_FORMMETA   BIGINT NOT NULL,
  VALUESTR      VARCHAR(1024),
  VALUEINT      INTEGER,
  VALUEFLT      DOUBLE PRECISION,
  CONSTRAINT PK_FORMDATA PRIMARY KEY (ID_FORMHEADER, ID_FORMMETA)
);

/* One record of a multi-row report: one column per stored attribute of the
   record (the catalog columns hold element ids, NULL for none). The financing
   type of a record is its header's. */
CREATE TABLE FORMDATAMR (
  ID            BIGINT NOT NULL,
  ID_FORMHEADER BIGINT NOT NULL,
  ID_FORMMETA   BIGINT NOT NULL,
  NUM_GROUP     INTEGER,
  NUM_STR       INTEGER,
  ID_DEALTYPE   BIGINT,
  ID_KBK        BIGINT,
  ID_KOSGU      BIGINT,
  ID_ACCD       BIGINT,
  ID_ACCC       BIGINT,
  ID_KBKD       BIGINT,
  ID_KBKC       BIGINT,
  ID_SUBSIDIC   BIGINT,
  ID_FINVL      BIGINT,
  ID_OKATO      BIGINT,
  ID_OKATO2     BIGINT,
  ID_KGBK       BIGINT,
  ID_KGBK2      BIGINT,
  ID_ELEMB      BIGINT,
  ID_RAZDB      BIGINT,
  ID_ITSTR      BIGINT,
  ID_KRDOCTYPE  BIGINT,
  ID_CTRLTYPE   BIGINT,
  ID_CREASON    BIGINT,
  ID_GOSUSL     BIGINT,
  ID_KVR        BIGINT,
  ID_BACC       BIGINT,
  ID_OKVED      BIGINT,
  ID_FIN1       BIGINT,
  KRDOCNUM      INTEGER,
  YEARZ         DATE,
  DATE1         DATE,
  DEBKRE        VARCHAR(255),
  REASON        VARCHAR(1024),
  STR1          VARCHAR(255),
  STR2          VARCHAR(12),
  RESLT         VARCHAR(1024),
  SUM1  DOUBLE PRECISION, SUM2  DOUBLE PRECISION, SUM3  DOUBLE PRECISION, SUM4  DOUBLE PRECISION,
  SUM5  DOUBLE PRECISION, SUM6  DOUBLE PRECISION, SUM7  DOUBLE PRECISION, SUM8  DOUBLE PRECISION,
  SUM9  DOUBLE PRECISION, SUM10 DOUBLE PRECISION, SUM11 DOUBLE PRECISION, SUM12 DOUBLE PRECISION,
  SUM13 DOUBLE PRECISION, SUM14 DOUBLE PRECISION,
  CODE_STR      DOUBLE PRECISION,
  CONSTRAINT PK_FORMDATAMR PRIMARY KEY (ID)
);
CREATE INDEX IX_FORMDATAMR_HEADER ON FORMDATAMR (ID_FORMHEADER, NUM_GROUP, NUM_STR);

/* Checks (control ratios) as delivered, and which check set applies to which
   report set in which period. RESTYPE: -1 not checked, 0 success, 1 error,
   2 warning. PERIODTYPE_R: 0 the same period, 1 the start of the year, 2 the
   previous year. */
CREATE TABLE CHECKS (
  ID           BIGINT NOT NULL,
  ID_CHECKSET  BIGINT NOT NULL,
  NUM_GROUP    BIGINT,
  NUM_KS1      INTEGER,
  ID_REPORT_L  BIGINT,
  ID_FIN_L     BIGINT,
  EXPR_L       VARCHAR(4000),
  TEXT_L       VARCHAR(1000),
  COND         VARCHAR(10),
  ID_REPORT_R  BIGINT,
  ID_FIN_R     BIGINT,
  EXPR_R       VARCHAR(4000),
  TEXT_R       VARCHAR(1000),
  PERIODTYPE_R INTEGER DEFAULT 0,
  PERIOD_R     TIMESTAMP,
  RESL         DOUBLE PRECISION,
  RESR         DOUBLE PRECISION,
  RESTYPE      INTEGER DEFAULT -1,
  WARNING      INTEGER DEFAULT 0,
  INFORMATION  VARCHAR(2000),
  SET_INCL     VARCHAR(100),
  DATE_FROM    DATE,
  DATE_TO      DATE,
  CONSTRAINT PK_CHECKS PRIMARY KEY (ID)
);

CREATE TABLE CHECKRELATIONS (
  ID           BIGINT NOT NULL,
  ID_CHECKSET  BIGINT NOT NULL,
  ID_REPORTSET BIGINT NOT NULL,
  DATE_FROM    DATE NOT NULL,
  DATE_TO      DATE NOT NULL,
  CONSTRAINT PK_CHECKRELATIONS PRIMARY KEY (ID)
);

/* The working copy of the checks for the current connection, with their
   results (RES: partial result of one member of a group). A connection's rows
   live until it ends and no other connection sees them. */
CREATE GLOBAL TEMPORARY TABLE TEMPCHECKS (
  ID           BIGINT NOT NULL,
  ID_CHECKSET  BIGINT NOT NULL,
  NUM_GROUP    BIGINT,
  NUM_KS1      INTEGER,
  ID_REPORT_L  BIGINT,
  ID_FIN_L     BIGINT,
  EXPR_L       VARCHAR(4000),
  TEXT_L       VARCHAR(1000),
  COND         VARCHAR(10),
  ID_REPORT_R  BIGINT,
  ID_FIN_R     BIGINT,
  EXPR_R       VARCHAR(4000),
  TEXT_R       VARCHAR(1000),
  PERIODTYPE_R INTEGER DEFAULT 0,
  PERIOD_R     TIMESTAMP,
  RESL         DOUBLE PRECISION,
  RESR         DOUBLE PRECISION,
  RESTYPE      INTEGER DEFAULT -1,
  WARNING      INTEGER DEFAULT 0,
  INFORMATION  VARCHAR(2000),
  SET_INCL     VARCHAR(100),
  DATE_FROM    DATE,
  DATE_TO      DATE,
  RES          DOUBLE PRECISION,
  CONSTRAINT PK_TEMPCHECKS PRIMARY KEY (ID)
) ON COMMIT PRESERVE ROWS;

/* The outcome of every completed check run: which institution, report set and
   period were checked for which institution type, when, how many checks ran and
   how many errors and warnings they found. */
CREATE TABLE CHECKRUNS (
  ID              BIGINT NOT NULL,
  ID_ORGANIZATION BIGINT NOT NULL,
  ID_REPORTSET    BIGINT NOT NULL,
  PERIOD          DATE NOT NULL,
  ORGTYPE         INTEGER DEFAULT 0 NOT NULL,
  RUNTIME         TIMESTAMP NOT NULL,
  CHECKS          INTEGER DEFAULT 0 NOT NULL,
  ERRORS          INTEGER DEFAULT 0 NOT NULL,
  WARNINGS        INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT PK_CHECKRUNS PRIMARY KEY (ID)
);
CREATE INDEX IX_CHECKRUNS_ORG ON CHECKRUNS (ID_ORGANIZATION, PERIOD);
