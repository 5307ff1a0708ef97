/*
 * Finds and shows the curve picture saved for a specimen. FindCurvePicture looks first for the
 * picture named with the day of the save. Only for a save shortly after midnight does it fall back
 * to the day before's name, and then only when the database shows this specimen's row as the only
 * one of those names in that span. ShowCurvePicture turns a missing or unreadable file into a
 * message; otherwise it opens TfrmImg modally with the picture in a scroll area.
 */
#include "CurveImageWindow.h"

#include "AppFiles.h"
#include "Dialogs.h"
#include "Engine.h"
#include "TestDatabase.h"
#include "WindowFonts.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QSqlQuery>
#include <QVBoxLayout>

TfrmImg::TfrmImg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmImg"));
    setWindowTitle(QStringLiteral("采集曲线图"));
    setFont(SongtiFont(12));
    resize(800, 600);
    // Zero margins let the scroll area fill the whole dialog.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label is created without a parent because setWidget reparents it into the scroll area,
    // which then owns it.
    Image1 = new QLabel;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox1->setWidget(Image1);
    layout->addWidget(ScrollBox1);
    // Centres on the parent's top-level window, or on the primary screen's free area when there is
    // no parent. The fixed 800×600 rectangle covers only the case of no screen at all.
    const QWidget* anchor = parent ? parent->window() : nullptr;
    const QRect area =
        anchor ? anchor->geometry()
               : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                   : QRect(0, 0, 800, 600));
    // rect() is already the resized 800×600 here, so the dialog's centre lands on the centre of
    // the chosen area.
    move(area.center() - rect().center());
}

bool TfrmImg::LoadPicture(const QString& file) {
    QPixmap p;
    if (!p.load(file)) return false;
    Image1->setPixmap(p);
    // The label takes the picture's size, so the scroll area scrolls over the whole picture
    // instead of squeezing it.
    Image1->resize(p.size());
    return true;
}

namespace {

// Specimen rows of these names saved between the start of the day before and the end of the window
// after midnight: ours alone, or also one whose own picture has the day before's name.
int RowsSavedAroundMidnight(const QDateTime& playTime, const QString& testNo, const QString& no,
                            const QString& experimentNo, const QString& connection) {
    QString error;
    // Returns -1 when the database cannot open or the query fails. The caller treats that like any
    // count other than 1.
    if (!db::EnsureOpen(connection, &error)) return -1;
    const QSqlDatabase d = db::Database(connection);
    QSqlQuery q(d);
    q.prepare(db::EngineFor(db::EngineOf(d)).translate(
        QStringLiteral("select count(*) from TestNo n join TestMain m on m.Id = n.TestMain_Id where "
                       "m.TestNo = ? and m.[No] = ? and n.ExperimentNo = ? and n.PlayTime >= ? and "
                       "n.PlayTime < ?")));
    const QDate day = playTime.date();
    q.addBindValue(testNo);
    q.addBindValue(no);
    // ExperimentNo is bound as a number; a text that is not a number binds 0.
    q.addBindValue(experimentNo.toInt());
    // The span runs from midnight at the start of the day before to kStartedDayBeforeMinutes after
    // this day's midnight. For example, a save at 00:40 on day D with 60 minutes gives 00:00 on
    // D-1 up to 01:00 on D.
    q.addBindValue(db::PlayTimeText(QDateTime(day.addDays(-1), QTime(0, 0))));
    q.addBindValue(db::PlayTimeText(QDateTime(day, QTime(0, 0)).addSecs(kStartedDayBeforeMinutes * 60)));
    if (!q.exec() || !q.next()) return -1;
    return q.value(0).toInt();
}

} // namespace

QString FindCurvePicture(const QDateTime& playTime, const QString& testNo, const QString& no,
                         const QString& experimentNo, const QString& connection) {
    // An invalid save time gives no picture at all.
    if (!playTime.isValid()) return QString();
    const QString sameDay = appfiles::CurvePicturePath(playTime.date(), testNo, no, experimentNo);
    if (QFileInfo(sameDay).isFile()) return sameDay;
    // A test saved at 10:00 began that day: a picture of the day before is another test's (a specimen
    // deleted and tested again, a sample that differs only by its age).
    if (playTime.time() >= QTime(0, 0).addSecs(kStartedDayBeforeMinutes * 60)) return QString();
    // Only saves before kStartedDayBeforeMinutes past midnight reach this point, such as 00:40
    // with 60 minutes.
    const QString dayBefore = appfiles::CurvePicturePath(playTime.date().addDays(-1), testNo, no, experimentNo);
    if (!QFileInfo(dayBefore).isFile()) return QString();
    // Exactly one row means this specimen alone was saved in the span. A count of none, two or
    // more (another test could own the day before's picture), or an error rejects the file.
    if (RowsSavedAroundMidnight(playTime, testNo, no, experimentNo, connection) != 1) return QString();
    return dayBefore;
}

void ShowCurvePicture(QWidget* parent, const QDateTime& playTime, const QString& testNo,
                      const QString& no, const QString& experimentNo) {
    // Uses the main connection, which is FindCurvePicture's default.
    const QString file = FindCurvePicture(playTime, testNo, no, experimentNo);
    if (file.isEmpty()) {
        platform::dialogs().info(parent, kCurveMissingText);
        return;
    }
    TfrmImg img(parent);
    if (!img.LoadPicture(file)) {
        // The path is appended to the message so the unreadable file can be located.
        platform::dialogs().error(parent, kCurveUnreadableText + file);
        return;
    }
    img.exec();
}
