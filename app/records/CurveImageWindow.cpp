#include "CurveImageWindow.h"

#include "AppFiles.h"
#include "Dialogs.h"
#include "WindowFonts.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

TfrmImg::TfrmImg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmImg"));
    setWindowTitle(QStringLiteral("采集曲线图"));
    setFont(SongtiFont(12));
    resize(800, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1 = new QLabel;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox1->setWidget(Image1);
    layout->addWidget(ScrollBox1);
    const QWidget* anchor = parent ? parent->window() : nullptr;
    const QRect area =
        anchor ? anchor->geometry()
               : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                   : QRect(0, 0, 800, 600));
    move(area.center() - rect().center());
}

bool TfrmImg::LoadPicture(const QString& file) {
    QPixmap p;
    if (!p.load(file)) return false;
    Image1->setPixmap(p);
    Image1->resize(p.size());
    return true;
}

QString FindCurvePicture(const QDateTime& playTime, const QString& testNo, const QString& no,
                         const QString& experimentNo) {
    if (!playTime.isValid()) return QString();
    QString file = appfiles::CurvePicturePath(playTime.date(), testNo, no, experimentNo);
    if (!QFileInfo(file).isFile())
        file = appfiles::CurvePicturePath(playTime.date().addDays(-1), testNo, no, experimentNo);
    return QFileInfo(file).isFile() ? file : QString();
}

void ShowCurvePicture(QWidget* parent, const QDateTime& playTime, const QString& testNo,
                      const QString& no, const QString& experimentNo) {
    const QString file = FindCurvePicture(playTime, testNo, no, experimentNo);
    if (file.isEmpty()) {
        platform::dialogs().info(parent, kCurveMissingText);
        return;
    }
    TfrmImg img(parent);
    if (!img.LoadPicture(file)) {
        platform::dialogs().error(parent, kCurveUnreadableText + file);
        return;
    }
    img.exec();
}
