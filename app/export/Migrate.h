#pragma once
// Moving a workstation's records file onto the lab's records server: every table, Ids kept where the
// server has them free, the digests checked before (the file) and after (the server, before the
// commit); one transaction, so nothing is written when any check fails. Run again with a second
// workstation's file, samples are merged by test number + sample number + age (without regard to
// case, as everywhere); a specimen that the server holds already is left alone: with the same values
// it is counted as there, with other values it is reported, never overwritten.
#include "Engine.h"

#include <QString>
#include <QStringList>

namespace records {

struct MigrateReport {
    bool ok = false;
    QString error;
    QStringList conflicts; // one line per specimen or base row that differs and was left as the server has it
    qint64 samplesCopied = 0, samplesMerged = 0;
    qint64 specimensCopied = 0, specimensThere = 0, specimensSkipped = 0;
    qint64 pointsCopied = 0;
    qint64 idsRenumbered = 0; // rows whose Id was taken on the server and got a new one
    qint64 milliseconds = 0;
};

MigrateReport MigrateToServer(const QString& file, const db::ServerAddress& server);

} // namespace records
