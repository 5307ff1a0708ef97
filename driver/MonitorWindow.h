#pragma once
// The driver's hidden window: when shown, the communication monitor (history of every command and
// answer, USB counters, pause and save). The links, timers and supervision belong to the session; the
// monitor shows what the session reports and hands its buttons' wishes to it.
#include <QColor>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace vux {

class LinkSession;

class TFrm_dll : public QWidget {
    Q_OBJECT
public:
    explicit TFrm_dll(LinkSession* session, QWidget* parent = nullptr);
    ~TFrm_dll() override;

    // The window of the running driver, or null.
    static TFrm_dll* current();

    // The one routine through which lines reach the history (and, with IsLog = 1, LogInfo.ini).
    // Whether AddToHistory would show or log a line now: the one test for both.
    bool HistoryWanted() const;
    void AddToHistory(const QString& line);
    // Shows or hides the monitor (SetDebug); both clear the history.
    void SetDebugMode(bool on);
    // Places the window as the start wants it: shown at (1, 1) with IsShow = 1, else never shown.
    void PlaceOnStart();
    // Hides the window and makes it inert.
    void StopAll();
    bool inert() const { return m_inert; }

    // The newest lines the history keeps.
    static constexpr int kHistoryLimit = 10000;

    void BitBtn1Click();
    void SaveBtnClick();
    void ClearBtnClick();
    void SpeedButton1Click();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // A line of a USB scan: into the list whatever the switches say.
    void addDirect(const QString& line);
    void appendLine(const QString& line);
    void showCounters();

    QPointer<LinkSession> m_session;
    bool m_inert = false;

    QGroupBox* GroupBox2;
    QListWidget* HistoryListBox;
    QWidget* Panel1;
    QLineEdit* Et_Send;
    QLineEdit* Et_Rev;
    QLineEdit* Et_01;
    QLineEdit* Et_12;
    QLineEdit* Et_99;
    QCheckBox* CB_Show;
    QCheckBox* CB_Charge;
    QPushButton* BitBtn1;
    QToolButton* SaveBtn;
    QToolButton* ClearBtn;
    QLabel* Pnl_state;
    QToolButton* SpeedButton1;
};

// Colour of a history line: USB output red, USB input blue, the rest black.
QColor HistoryLineColor(const QString& line);

} // namespace vux
