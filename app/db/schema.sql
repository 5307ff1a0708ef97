-- The test database. Columns in their historical order; text widths as checks, so an over-long entry
-- is refused (the constraint's name says column and width); codes compare without regard to case.
-- Dates are "yyyy-mm-dd", PlayTime "yyyy-mm-dd hh:mm:ss", yes/no columns 1 or 0.

-- Pages freed by a cleanup can be given back to the file system without rewriting the whole file
-- (PRAGMA incremental_vacuum); only possible while the file is still empty.
PRAGMA auto_vacuum = INCREMENTAL;

CREATE TABLE Base_COMPA (
  Id INTEGER CONSTRAINT Id_number CHECK (Id IS NULL OR typeof(Id) = 'integer'),
  UnitNo TEXT COLLATE NOCASE CONSTRAINT UnitNo_width_30 CHECK (length(UnitNo) <= 30),
  UnitName TEXT CONSTRAINT UnitName_width_100 CHECK (length(UnitName) <= 100),
  nLevel INTEGER CONSTRAINT nLevel_number CHECK (nLevel IS NULL OR typeof(nLevel) = 'integer'),
  flag INTEGER CONSTRAINT flag_yesno CHECK (flag IS NULL OR flag IN (0, 1)),
  encryption TEXT CONSTRAINT encryption_width_255 CHECK (length(encryption) <= 255)
);

CREATE TABLE Base_PMItem (
  PMItemNo TEXT COLLATE NOCASE CONSTRAINT PMItemNo_width_8 CHECK (length(PMItemNo) <= 8),
  PMItemName TEXT CONSTRAINT PMItemName_width_50 CHECK (length(PMItemName) <= 50),
  Spec_Length REAL CONSTRAINT Spec_Length_number CHECK (Spec_Length IS NULL OR typeof(Spec_Length) IN ('real', 'integer')),
  Spec_Width REAL CONSTRAINT Spec_Width_number CHECK (Spec_Width IS NULL OR typeof(Spec_Width) IN ('real', 'integer')),
  Spec_High REAL CONSTRAINT Spec_High_number CHECK (Spec_High IS NULL OR typeof(Spec_High) IN ('real', 'integer'))
);

CREATE TABLE JCType (
  JCNo TEXT COLLATE NOCASE CONSTRAINT JCNo_width_6 CHECK (length(JCNo) <= 6),
  JCName TEXT CONSTRAINT JCName_width_50 CHECK (length(JCName) <= 50)
);

CREATE TABLE JCTYPE_PMITem (
  jcno TEXT COLLATE NOCASE CONSTRAINT jcno_width_6 CHECK (length(jcno) <= 6),
  PMItemNo TEXT COLLATE NOCASE CONSTRAINT PMItemNo_width_8 CHECK (length(PMItemNo) <= 8)
);

CREATE TABLE TestMain (
  Id INTEGER PRIMARY KEY AUTOINCREMENT,
  UnitNo TEXT COLLATE NOCASE CONSTRAINT UnitNo_width_30 CHECK (length(UnitNo) <= 30),
  TestNo TEXT COLLATE NOCASE CONSTRAINT TestNo_width_100 CHECK (length(TestNo) <= 100),
  [No] TEXT COLLATE NOCASE CONSTRAINT No_width_100 CHECK (length([No]) <= 100),
  JCNo TEXT COLLATE NOCASE CONSTRAINT JCNo_width_6 CHECK (length(JCNo) <= 6),
  PMItemNo TEXT COLLATE NOCASE CONSTRAINT PMItemNo_width_8 CHECK (length(PMItemNo) <= 8),
  Age_Int INTEGER CONSTRAINT Age_Int_number CHECK (Age_Int IS NULL OR typeof(Age_Int) = 'integer'),
  Dates TEXT CONSTRAINT Dates_date CHECK (Dates IS NULL OR Dates GLOB '[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]')
);

CREATE TABLE TestNo (
  Id INTEGER PRIMARY KEY AUTOINCREMENT,
  TestMain_Id INTEGER CONSTRAINT TestMain_Id_number CHECK (TestMain_Id IS NULL OR typeof(TestMain_Id) = 'integer'),
  ExperimentNo INTEGER CONSTRAINT ExperimentNo_number CHECK (ExperimentNo IS NULL OR typeof(ExperimentNo) = 'integer'),
  PlayTime TEXT CONSTRAINT PlayTime_time CHECK (PlayTime IS NULL OR PlayTime GLOB
    '[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]'),
  TestPreceptName TEXT CONSTRAINT TestPreceptName_width_250 CHECK (length(TestPreceptName) <= 250),
  LoadUnitName TEXT CONSTRAINT LoadUnitName_width_50 CHECK (length(LoadUnitName) <= 50),
  DeformUnitName TEXT CONSTRAINT DeformUnitName_width_50 CHECK (length(DeformUnitName) <= 50),
  PressUnitName TEXT CONSTRAINT PressUnitName_width_50 CHECK (length(PressUnitName) <= 50),
  SaveFileName TEXT CONSTRAINT SaveFileName_width_250 CHECK (length(SaveFileName) <= 250),
  sampleShape INTEGER CONSTRAINT sampleShape_number CHECK (sampleShape IS NULL OR typeof(sampleShape) = 'integer'),
  Area REAL CONSTRAINT Area_number CHECK (Area IS NULL OR typeof(Area) IN ('real', 'integer')),
  GaugeLength REAL CONSTRAINT GaugeLength_number CHECK (GaugeLength IS NULL OR typeof(GaugeLength) IN ('real', 'integer')),
  UpYieldDot REAL CONSTRAINT UpYieldDot_number CHECK (UpYieldDot IS NULL OR typeof(UpYieldDot) IN ('real', 'integer')),
  DownYieldDot REAL CONSTRAINT DownYieldDot_number CHECK (DownYieldDot IS NULL OR typeof(DownYieldDot) IN ('real', 'integer')),
  MaxDot REAL CONSTRAINT MaxDot_number CHECK (MaxDot IS NULL OR typeof(MaxDot) IN ('real', 'integer')),
  SampleWidth REAL CONSTRAINT SampleWidth_number CHECK (SampleWidth IS NULL OR typeof(SampleWidth) IN ('real', 'integer')),
  SampleThick REAL CONSTRAINT SampleThick_number CHECK (SampleThick IS NULL OR typeof(SampleThick) IN ('real', 'integer')),
  SampleDia REAL CONSTRAINT SampleDia_number CHECK (SampleDia IS NULL OR typeof(SampleDia) IN ('real', 'integer')),
  SampleMinDia REAL CONSTRAINT SampleMinDia_number CHECK (SampleMinDia IS NULL OR typeof(SampleMinDia) IN ('real', 'integer')),
  SampleOutDia REAL CONSTRAINT SampleOutDia_number CHECK (SampleOutDia IS NULL OR typeof(SampleOutDia) IN ('real', 'integer')),
  SampleInnerDia REAL CONSTRAINT SampleInnerDia_number CHECK (SampleInnerDia IS NULL OR typeof(SampleInnerDia) IN ('real', 'integer')),
  DeformSensorName TEXT CONSTRAINT DeformSensorName_width_50 CHECK (length(DeformSensorName) <= 50),
  flag INTEGER CONSTRAINT flag_yesno CHECK (flag IS NULL OR flag IN (0, 1)),
  encryption TEXT CONSTRAINT encryption_width_255 CHECK (length(encryption) <= 255)
);

CREATE TABLE OriginalData (
  TestMain_Id INTEGER,
  ExperimentNo INTEGER,
  PlayTime REAL,
  LoadValue REAL,
  PositionValue REAL,
  ExtendValue REAL
);

-- Every lookup of the records windows.
CREATE INDEX TestMain_Sample ON TestMain (TestNo, [No], Age_Int);
CREATE INDEX TestMain_Dates ON TestMain (Dates);
CREATE INDEX TestMain_No ON TestMain ([No]);
CREATE INDEX TestNo_Specimen ON TestNo (TestMain_Id, ExperimentNo);
CREATE INDEX OriginalData_Specimen ON OriginalData (TestMain_Id, ExperimentNo);

-- Tables of ours beside the records' own. A file made before they existed gains them, with their
-- base rows, at its next connect.

-- How the results of an item are evaluated: the rule (CUBE, FLEX, MORTAR, CEMC, CEMF, STEEL) and the
-- nominal dimensions it takes, in mm; for steel bars the rounding step of the strengths (1 or 5 MPa),
-- whether the grade is seismic and its characteristic yield strength ReLk (MPa).
CREATE TABLE PMItem_Rule (
  PMItemNo TEXT COLLATE NOCASE CONSTRAINT PMItemNo_width_8 CHECK (length(PMItemNo) <= 8),
  RuleKind TEXT CONSTRAINT RuleKind_width_10 CHECK (length(RuleKind) <= 10),
  Spec_Length REAL CONSTRAINT Spec_Length_number CHECK (Spec_Length IS NULL OR typeof(Spec_Length) IN ('real', 'integer')),
  Spec_Width REAL CONSTRAINT Spec_Width_number CHECK (Spec_Width IS NULL OR typeof(Spec_Width) IN ('real', 'integer')),
  Spec_High REAL CONSTRAINT Spec_High_number CHECK (Spec_High IS NULL OR typeof(Spec_High) IN ('real', 'integer')),
  Span REAL CONSTRAINT Span_number CHECK (Span IS NULL OR typeof(Span) IN ('real', 'integer')),
  RoundStep INTEGER CONSTRAINT RoundStep_step CHECK (RoundStep IS NULL OR RoundStep IN (1, 5)),
  Seismic INTEGER CONSTRAINT Seismic_yesno CHECK (Seismic IS NULL OR Seismic IN (0, 1)),
  ReLk REAL CONSTRAINT ReLk_number CHECK (ReLk IS NULL OR typeof(ReLk) IN ('real', 'integer'))
);
CREATE UNIQUE INDEX PMItem_Rule_Item ON PMItem_Rule (PMItemNo);

-- Settings of the lab's reports: LabUnitNo names the institution (Base_COMPA.UnitNo) that is this lab.
CREATE TABLE Lab_Setting (
  Name TEXT COLLATE NOCASE CONSTRAINT Name_width_30 CHECK (length(Name) <= 30),
  Value TEXT CONSTRAINT Value_width_100 CHECK (length(Value) <= 100)
);
CREATE UNIQUE INDEX Lab_Setting_Name ON Lab_Setting (Name);
