#pragma once
// The cleanup window: the tests of a range of test dates, test numbers or sample numbers are
// deleted behind the administrator password, after the day's backup; the window stays open for the
// next range.
#include <QDialog>

class DateField;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RadioGroup;

class TfrmDataDel : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDataDel(QWidget* parent = nullptr);

    QGroupBox* GroupBox1; // "清理数据"
    RadioGroup* Rdgp;     // item 0 test date, 1 test number, 2 sample number
    DateField *testdate, *testdate1;
    QLineEdit *TestNo, *TestNo1;
    QLineEdit *No, *No1;
    QLabel *Label1, *Label2, *Label3;
    QPushButton* Button1; // 清除
    QPushButton* Button2; // 退出

    void Button1Click();
    void Button2Click();
};
