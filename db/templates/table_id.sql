/* @NAME@: ids from GEN_@NAME@_ID unless the insert gives one (generated from templates/table_id.sql). */
CREATE OR ALTER TRIGGER @NAME@_BI FOR @NAME@ ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_@NAME@_ID, 1);
END^
