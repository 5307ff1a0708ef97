#pragma once
// The program's entry window and menu: a column of buttons that open test management, backup,
// cleanup, export, the parameter setup and the institutions window.
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    // programDir: the folder of the program file (appDir).
    explicit TfrmMain(const QString& programDir, QWidget* parent = nullptr);

    QPushButton* Button3; // 自动采集
    QPushButton* Button5; // 数据备份
    QPushButton* Button6; // 数据清理
    QPushButton* Button7; // 数据导出
    QPushButton* Button1; // 参数设置
    QPushButton* Button8; // 单位设置
    QPushButton* Button2; // 校准标定 (hidden and disabled unless the service switch offers it)
    QLabel* Label1;
    QPlainTextEdit* JsMem; // receives sha.js

    // Start-up: application folder, digest script, acquisition parameters, caption.
    void FormCreate(const QString& programDir);
    // Checks that sha.js is there and loads its text into JsMem.
    bool LoadDigestScript();
    // Tests left unsaved by an earlier run (a busy database, a crash) are offered for storing; a
    // recovery file that cannot be read is moved aside with a message. Runs once the window shows.
    void OfferUnsavedTests();

    void Button3Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button1Click();
    void Button8Click();
    void Button2Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Puts Label1 below the last button shown, sized so that each of its lines stays whole.
    void placeNotice();
    // Where each button's window is opened.
    void ShowTestManagement(); // TfrmchooseItem
    void RunBackup();          // backup into bak/
    void ShowDataCleanup();    // TfrmDataDel
    void ShowDataExport();     // TfrmDataEpt
    void ShowSetup();          // TsetupForm
    void ShowCalibration();    // TbdForm
    void ShowUnits();          // TUnitForm
};

inline const QString kAppTitle = QStringLiteral("Corvena试验机自动采集系统");
// The notice under the buttons; the old form's two carriage returns were a line break and an empty line.
inline const QString kNoticeText =
    QStringLiteral("特别说明：后台数据的单位信息及试验数据已做\n\n加密处理，请勿对后台数据库做任何编辑操作。");
inline const QString kMissingScriptText = QStringLiteral("缺少加密算法文件，请检查！");
inline const QString kUnsavedFoundText = QStringLiteral("发现%1个未保存的试验结果，是否现在保存？");
inline const QString kRecoveryMovedAsideText = QStringLiteral("下列恢复文件无法读取，已移开保存（没有删除）：");
