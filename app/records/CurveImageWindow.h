#pragma once
// Shows a saved curve picture of a test; Esc closes it.
#include <QDialog>
#include <QString>

class QDateTime;

class QLabel;
class QScrollArea;

class TfrmImg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImg(QWidget* parent = nullptr);
    // Loads the picture into Image1 and sizes the image to it; false when the file is no picture.
    bool LoadPicture(const QString& file);

    QScrollArea* ScrollBox1;
    QLabel* Image1;
};

inline const QString kCurveMissingText = QStringLiteral("曲线文件不存在！");
inline const QString kCurveUnreadableText = QStringLiteral("曲线文件无法打开：");

// The curve picture of a specimen tested at playTime, as the acquisition window saved it: named with
// the day the test started (a test saved after midnight started the day before). Empty when there is
// none.
QString FindCurvePicture(const QDateTime& playTime, const QString& testNo, const QString& no,
                         const QString& experimentNo);

// Shows the curve picture of a specimen tested at playTime, or says why it cannot. The picture is
// named with the day the test started; a test saved after midnight started the day before.
void ShowCurvePicture(QWidget* parent, const QDateTime& playTime, const QString& testNo,
                      const QString& no, const QString& experimentNo);
