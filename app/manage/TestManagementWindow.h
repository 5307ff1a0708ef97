#pragma once
// Test management ("试验管理"): the operator identifies a specimen (institution, record type, item,
// date, test, sample and specimen number, age), starts a compression/flexural (F12) or tensile
// (F11) test, and the result lands here: the specimen row and its curve points are stored in one
// transaction. The detail list shows the specimens of the test number; a double click shows a curve.
#include "RecordNavigator.h"
#include "TestWorkflow.h"

#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QSqlRecord>
#include <functional>

class DateField;
class DetailListModel;
class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableView;
class QToolButton;

// A read-only text with a button at its right end that opens a picker (also Alt+Down).
class ButtonEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ButtonEdit(QWidget* parent = nullptr);
    QToolButton* button() const { return m_button; }

signals:
    void buttonClicked();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QToolButton* m_button;
};

// The specimen number: 1 to 100, at most two characters typed; the up arrow reaches 100.
class SpecimenNumberEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit SpecimenNumberEdit(QWidget* parent = nullptr);
    using QSpinBox::lineEdit;

protected:
    QValidator::State validate(QString& text, int& pos) const override;
};

class TfrmchooseItem : public QDialog {
    Q_OBJECT
public:
    explicit TfrmchooseItem(QWidget* parent = nullptr);
    ~TfrmchooseItem() override;

    // Shows the acquisition window of the run's kind and acsType modally, which fills the run, and
    // releases it; false when there is none for the acquisition type. Tests put in one of their own.
    using AcquisitionRunner = std::function<bool(QWidget* parent, TestRun& run)>;
    void setAcquisitionRunner(AcquisitionRunner runner) { m_runAcquisition = std::move(runner); }

    // Upper panel.
    QFrame* Panel1;
    QGroupBox* GroupBox1; // 检测机构与项目
    QLabel *Label1, *Label3, *Label2;
    ButtonEdit* RzButtonEdit1; // UnitName
    ButtonEdit* RzButtonEdit3; // JCName
    ButtonEdit* RzButtonEdit2; // PMItemName
    QLineEdit *UnitNo, *JCNo, *PMItemNo;
    QGroupBox* GroupBox2; // 试样
    QLabel *Label4, *Label5, *Label6, *Label7, *Label8;
    DateField* testdate;
    QLineEdit* TestNo;
    QLineEdit* No;
    SpecimenNumberEdit* ExperimentNo;
    QLineEdit* Age_Int;
    QPushButton *Button1, *Button2, *btnJk;
    QAction *actMaxLz, *actQF, *actjk;
    QPushButton* btnReport; // 试验报告(F9): the PDF report of the current row's sample
    QAction* actReport;
    // Lower panel.
    QFrame* Panel2;
    QLabel* Label9; // 样品试验明细记录
    RecordNavigator* RzDBNavigator1;
    QTableView* DBGrid1;
    DetailListModel* adsTest;

    // The current rows of the window's data sets (empty when closed or without a row).
    QSqlRecord AdsBase_COMPA, adsJCType, adsBase_PMItem;

    // The test of the last accepted input (its sample row, and after the test its peak and points,
    // kept until the next accepted input); nullptr before the first.
    TestRun* currentRun() const { return m_run.get(); }
    // Shown while tests wait to be stored; a click stores them.
    QPushButton* btnUnsaved;
    TestWorkflow& workflow() { return m_workflow; }

    void RzButtonEdit1ButtonClick();
    void RzButtonEdit3ButtonClick();
    void RzButtonEdit2ButtonClick();
    void TestNoExit();
    bool CheckTestInput();
    void actMaxLzExecute();
    void actQFExecute();
    void actjkExecute();
    void actReportExecute();
    // Stores the current run (tensile or not, as it was started). A save that fails offers "重试" and
    // "稍后保存"; the test is never dropped.
    bool SaveTestResult();
    // Stores the tests that wait (btnUnsaved) and says how it went.
    void StoreWaitingTests();
    void DBGrid1DblClick();

    // The detail list's current row (-1 when it has none) and its navigator actions.
    int currentRow() const;
    bool MoveTo(int row);
    bool PostEdit();
    void CancelEdit();
    void DeleteCurrent();
    void EditCurrent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildControls();
    void showBaseRows();
    // Runs a select of the main connection and keeps its first row; false after the error box.
    bool firstRow(int statement, const QStringList& values, QSqlRecord& out);
    void runTest(int kind);
    void showMessage(const WorkflowMessage& m);
    void updateUnsaved();
    void openDetailList(int statement, const QStringList& values);
    void showRow(int row);
    void updateNavigator();
    void RzDBNavigator1Click(RecordNavigator::Button b);
    void fieldLeft(QWidget* field);

    AcquisitionRunner m_runAcquisition;
    TestWorkflow m_workflow;
    std::shared_ptr<TestRun> m_run;
    bool m_inFieldExit = false;
    bool m_moving = false;
    bool m_editOpen = false; // the detail list's row is in edit (编辑, or a key typed into a cell)
};

// Texts of the window.
inline const QString kChooseItemCaption = QStringLiteral("试验管理");
inline const QString kDeleteRowText = QStringLiteral("删除这条记录吗？");
inline const QString kRetryButtonText = QStringLiteral("重试");
inline const QString kSaveLaterButtonText = QStringLiteral("稍后保存");
inline const QString kCloseAnywayButtonText = QStringLiteral("仍然关闭");
inline const QString kStoreWaitingButtonText = QStringLiteral("保存等待的试验结果(%1)");
inline const QString kHeldInMemoryText =
    QStringLiteral("有%1个试验结果没有保存，也没能写入恢复文件，关闭本窗口后将丢失。\r\n请腾出磁盘空间后重试。");
