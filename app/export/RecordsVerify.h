#pragma once
// Records that check themselves: the digest of every institution row and of every specimen result
// is computed again and compared with the one stored beside it. The digests have no key, so this
// finds a row changed by a tool that did not also write its digest, not a deliberate forgery.
#include "Engine.h"

#include <QList>
#include <QString>
#include <functional>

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

// The findings a report keeps and a command lists; any further ones are only counted.
inline constexpr int kMaxListedFindings = 1000;
// The characters of a text field a finding keeps.
inline constexpr int kFindingFieldChars = 100;

struct VerifyReport {
    bool opened = false;
    QString error;
    qint64 institutions = 0, specimens = 0;
    qint64 differing = 0;          // rows whose digest differs or is missing
    QList<VerifyFinding> findings; // the first kMaxListedFindings of them, fields cut to kFindingFieldChars
    bool allAgree() const { return opened && differing == 0; }
};

// Checks the test database (or a backup or export file, locked or not) at path without changing a
// byte of it, and without making a file beside it. Any file but the program's own database is read
// as a foreign file. The rows are read in pieces, each its own short read, so that a save waiting
// for the file gets in between. onFinding (optional) gets each kept finding as it is found.
VerifyReport VerifyDatabaseFile(const QString& path,
                                const std::function<void(const VerifyFinding&)>& onFinding = {});
// The same on what a link names: a file, or a records server (read-only session).
VerifyReport VerifyDatabase(const db::LinkTarget& target,
                            const std::function<void(const VerifyFinding&)>& onFinding = {});
// The same on an open connection (a migration checks the rows it wrote before it commits them).
VerifyReport VerifyConnection(const QString& connection,
                              const std::function<void(const VerifyFinding&)>& onFinding = {});

// One line per finding: table, Id, test number, sample number.
QString FindingLine(const VerifyFinding& f);

} // namespace records
