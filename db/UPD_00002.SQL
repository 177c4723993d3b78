/* Structure version 2.
   - FORMHEADERS.ISSVOD marks the consolidations a superior body saved, so that
     saving a consolidation again replaces only them and the counting of
     figures higher up leaves them out; FORMHEADERS.DATELIST keeps the listing
     time of the exchange file a report was imported from.
   - TEMPFORMMETA and TEMPFORMSTRS become temporary tables private to each
     connection: dropped here (the update has already dropped the foreign keys,
     procedures and triggers that use them) and created again from
     DBO_Tables.SQL.
   Each step checks the system tables first, so the script may run again (a
   full update). */
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'FORMHEADERS'
                  AND RDB$FIELD_NAME = 'ISSVOD')) THEN
    EXECUTE STATEMENT 'ALTER TABLE FORMHEADERS ADD ISSVOD SMALLINT DEFAULT 0 NOT NULL';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'FORMHEADERS'
                  AND RDB$FIELD_NAME = 'DATELIST')) THEN
    EXECUTE STATEMENT 'ALTER TABLE FORMHEADERS ADD DATELIST TIMESTAMP';
  IF (EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TEMPFORMMETA'
              AND COALESCE(RDB$RELATION_TYPE, 0) NOT IN (4, 5))) THEN
    EXECUTE STATEMENT 'DROP TABLE TEMPFORMMETA';
  IF (EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TEMPFORMSTRS'
              AND COALESCE(RDB$RELATION_TYPE, 0) NOT IN (4, 5))) THEN
    EXECUTE STATEMENT 'DROP TABLE TEMPFORMSTRS';
END^
SET TERM ; ^
