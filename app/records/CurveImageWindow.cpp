#include "CurveImageWindow.h"

#include "WindowFonts.h"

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
