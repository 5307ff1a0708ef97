#pragma once
// Shows a saved curve picture of a test; Esc closes it.
#include "TestDatabase.h"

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

// A test saved this long after midnight may have begun the day before.
inline constexpr int kStartedDayBeforeMinutes = 60;

// The curve picture of the specimen saved at playTime (TestNo.PlayTime), named with the day its test
// began: the day of playTime, or the day before when playTime lies shortly after midnight and no
// other specimen row of the same names was saved from the day before to then (its picture would
// carry the same name). Empty when there is none. Reads the other rows on connection (the database
// the row comes from).
QString FindCurvePicture(const QDateTime& playTime, const QString& testNo, const QString& no,
                         const QString& experimentNo, const QString& connection = db::kMainConnection);
// Shows that picture, or says why it cannot.
void ShowCurvePicture(QWidget* parent, const QDateTime& playTime, const QString& testNo,
                      const QString& no, const QString& experimentNo);
