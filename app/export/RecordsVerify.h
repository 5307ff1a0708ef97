#pragma once
// Records that check themselves: the digest of every institution row and of every specimen result
// is computed again and compared with the one stored beside it. The digests have no key, so this
// finds a row changed by a tool that did not also write its digest, not a deliberate forgery.
#include "Engine.h"

#include <QList>
#include <QString>

namespace records {

struct VerifyFinding {
    QString table; // "Base_COMPA" or "TestNo"
    qint64 id = 0;
    QString unitNo;   // Base_COMPA
    QString testNo;   // TestNo: its sample's test number
    QString sampleNo; // TestNo: its sample's sample number
    qint64 experimentNo = 0;
    bool noDigest = false; // the row has no digest at all
};

struct VerifyReport {
    bool opened = false;
    QString error;
    qint64 institutions = 0, specimens = 0;
    QList<VerifyFinding> findings;
    bool allAgree() const { return opened && findings.isEmpty(); }
};

// Checks the test database (or a backup or export file, locked or not) at path without changing a
// byte of it.
VerifyReport VerifyDatabaseFile(const QString& path);
// The same on what a link names: a file, or a records server (read-only session).
VerifyReport VerifyDatabase(const db::LinkTarget& target);
// The same on an open connection (a migration checks the rows it wrote before it commits them).
VerifyReport VerifyConnection(const QString& connection);

// One line per finding: table, Id, test number, sample number.
QString FindingLine(const VerifyFinding& f);

} // namespace records
