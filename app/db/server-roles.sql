-- Who may do what, enforced by the server. The program's window passwords stay in front of the
-- windows; these hold even against a changed program or another tool.
--
-- quarnel_admin owns the tables: institutions, base data, the items' rules and the lab's settings,
-- cleanup and VACUUM. quarnel_operator reads, stores tests (samples, specimens, curve points), edits the
-- detail list's specimen columns and deletes a specimen with its points from the list; it cannot delete
-- a sample (so no cleanup) nor change an institution or a rule. The lab's login roles are members of
-- one of the two (see the README).
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quarnel_admin') THEN
    CREATE ROLE quarnel_admin NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quarnel_operator') THEN
    CREATE ROLE quarnel_operator NOLOGIN;
  END IF;
  -- The administrator may do whatever an operator may.
  IF NOT pg_has_role('quarnel_admin', 'quarnel_operator', 'MEMBER') THEN
    GRANT quarnel_operator TO quarnel_admin;
  END IF;
END
$$;

ALTER TABLE Base_COMPA OWNER TO quarnel_admin;
ALTER TABLE Base_PMItem OWNER TO quarnel_admin;
ALTER TABLE JCType OWNER TO quarnel_admin;
ALTER TABLE JCTYPE_PMITem OWNER TO quarnel_admin;
ALTER TABLE TestMain OWNER TO quarnel_admin;
ALTER TABLE TestNo OWNER TO quarnel_admin;
ALTER TABLE OriginalData OWNER TO quarnel_admin;
ALTER TABLE SchemaVersion OWNER TO quarnel_admin;
ALTER TABLE PMItem_Rule OWNER TO quarnel_admin;
ALTER TABLE Lab_Setting OWNER TO quarnel_admin;

REVOKE ALL ON Base_COMPA, Base_PMItem, JCType, JCTYPE_PMITem, TestMain, TestNo, OriginalData, SchemaVersion,
  PMItem_Rule, Lab_Setting FROM PUBLIC;
GRANT SELECT ON Base_COMPA, Base_PMItem, JCType, JCTYPE_PMITem, TestMain, TestNo, OriginalData, SchemaVersion,
  PMItem_Rule, Lab_Setting TO quarnel_operator;
GRANT INSERT ON TestMain, TestNo, OriginalData TO quarnel_operator;
GRANT UPDATE (sampleShape, Area, GaugeLength, SampleWidth, SampleThick, SampleDia, SampleMinDia,
              SampleOutDia, SampleInnerDia) ON TestNo TO quarnel_operator;
GRANT DELETE ON TestNo, OriginalData TO quarnel_operator;
-- The day's backup (pg_dump) is everyone's: it reads the identity sequences too.
GRANT SELECT ON ALL SEQUENCES IN SCHEMA public TO quarnel_operator;
-- The administrator puts a backup back (pg_restore drops and makes the tables again).
GRANT CREATE ON SCHEMA public TO quarnel_admin;
