/* Tables of the RDX database. Each statement creates one table; the structure
   update creates the ones a database lacks, statement by statement. */

/* System parameters: MINPRGVERSION (lowest program version allowed to open the
   database), DBVERSION (structure version, kept by DBVERSION_SET). */
CREATE TABLE SYSPARAMS (
  PARAMNAME  VARCHAR(64) NOT NULL,
  PARAMVALUE VARCHAR(1024),
  CONSTRAINT PK_SYSPARAMS PRIMARY KEY (PARAMNAME)
);
