-- The driver's test-point database, delivered with the system: one row per recorded point of an MX8
-- tensile test. The driver only opens it, never creates it.
CREATE TABLE DataList (
  ID INTEGER PRIMARY KEY,
  SampleID TEXT,
  DataNo INTEGER,
  TickCount REAL,
  PosiValue REAL,
  LoadValue REAL,
  ExtnValue REAL,
  ExpdValue REAL,
  ExpdValue1 REAL,
  ExpdValue2 REAL,
  PressValue REAL,
  PressValue1 REAL,
  PressValue2 REAL
);
CREATE INDEX DataList_Sample ON DataList (SampleID, DataNo);
