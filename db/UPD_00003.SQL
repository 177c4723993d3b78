/* Structure version 3.
   - IX_ORGANIZATIONS_NAME: the index the filter of the report management list by
     institution name uses (an equality or a prefix). A new database gets it
     from DBO_Tables.SQL; an older one here. It checks the system tables first,
     so the script may run again (a full update). */
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_ORGANIZATIONS_NAME')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IX_ORGANIZATIONS_NAME ON ORGANIZATIONS (ORGNAME)';
END^
SET TERM ; ^
