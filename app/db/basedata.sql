-- Base data of the delivered database: institutions (one offered at the start of test management),
-- record types, items with their nominal dimensions, and which items belong to which type. No tests.
-- The institutions' digests are filled in by the program that makes the file.
INSERT INTO Base_COMPA (Id, UnitNo, UnitName, nLevel, flag) VALUES
  (1, '01', '本实验室', 1, 1),
  (2, '02', '城东建设工程质量检测中心', 1, 0),
  (3, '03', '滨江建材检测有限公司', 2, 0);

INSERT INTO JCType (JCNo, JCName) VALUES
  ('01', '混凝土抗压强度'),
  ('02', '水泥胶砂强度'),
  ('03', '钢筋拉伸'),
  ('04', '砂浆抗压强度');

INSERT INTO Base_PMItem (PMItemNo, PMItemName, Spec_Length, Spec_Width, Spec_High) VALUES
  ('HNT150', '混凝土立方体150', 150, 150, 150),
  ('HNT100', '混凝土立方体100', 100, 100, 100),
  ('SNKY', '水泥胶砂抗压', 40, 40, 40),
  ('SNKZ', '水泥胶砂抗折', 160, 40, 40),
  ('SJ707', '砂浆立方体70.7', 70.7, 70.7, 70.7),
  ('GJ16', '钢筋Φ16', 16, 12.566, 0),
  ('GJ20', '钢筋Φ20', 20, 15.708, 0);

INSERT INTO JCTYPE_PMITem (jcno, PMItemNo) VALUES
  ('01', 'HNT150'),
  ('01', 'HNT100'),
  ('02', 'SNKY'),
  ('02', 'SNKZ'),
  ('03', 'GJ16'),
  ('03', 'GJ20'),
  ('04', 'SJ707');

-- The rules of the delivered items (dimensions in mm). Cement prisms are 40 × 40 × 160, flexural span
-- 100 mm; the bars' strengths to 1 MPa, not seismic, ReLk 400 MPa.
INSERT INTO PMItem_Rule (PMItemNo, RuleKind, Spec_Length, Spec_Width, Spec_High, Span, RoundStep, Seismic, ReLk) VALUES
  ('HNT150', 'CUBE', 150, 150, 150, NULL, NULL, 0, NULL),
  ('HNT100', 'CUBE', 100, 100, 100, NULL, NULL, 0, NULL),
  ('SNKY', 'CEMC', 40, 40, 40, NULL, NULL, 0, NULL),
  ('SNKZ', 'CEMF', 160, 40, 40, 100, NULL, 0, NULL),
  ('SJ707', 'MORTAR', 70.7, 70.7, 70.7, NULL, NULL, 0, NULL),
  ('GJ16', 'STEEL', 16, NULL, NULL, NULL, 1, 0, 400),
  ('GJ20', 'STEEL', 20, NULL, NULL, NULL, 1, 0, 400);

INSERT INTO Lab_Setting (Name, Value) VALUES ('LabUnitNo', '01');
