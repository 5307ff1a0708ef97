#pragma once
// TForm2: the driver test console. It binds vux_dll.so at run time and looks every export up by name
// each time it is used, so a library that lacks an export still loads and that button stays silent.
#include <QString>
#include <QWidget>

class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QTimer;
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    // libraryFolder: where vux_dll.so is loaded from; empty means the program's own folder.
    explicit TForm2(const QString& libraryFolder = QString(), QWidget* parent = nullptr);
    ~TForm2() override;

    // The file the console loads.
    QString libraryPath() const;
    bool libraryLoaded() const { return m_lib != nullptr; }
    bool plotting() const { return m_plotting; }
    bool waitingForResults() const { return m_waiting; }

    QPushButton* Btn_Ini = nullptr;
    QPushButton* Btn_setParam = nullptr;
    QPushButton* Btn_Zero = nullptr;
    QPushButton* Btn_Debug = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Btn_ReadFm = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QCheckBox* CB_Speed = nullptr;
    QLineEdit* Et_Load = nullptr;
    QLineEdit* Et_posi = nullptr;
    QLineEdit* Et_Extn = nullptr;
    QLineEdit* Et_SPD = nullptr;
    QLineEdit* Et_FM = nullptr;
    QLineEdit* Et_ReH = nullptr;
    QLineEdit* Et_ReL = nullptr;
    QChartView* CT_1 = nullptr;
    QChart* Chart = nullptr;
    QLineSeries* Series1 = nullptr;
    QValueAxis* BottomAxis = nullptr;
    QValueAxis* LeftAxis = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QTimer* Timer1 = nullptr;

    void Btn_IniClick();
    void Btn_DebugClick();
    void CB_SpeedClick();
    void Btn_ZeroClick();
    void Btn_setParamClick();
    void Button1Click();
    void Button2Click();
    void Btn_ReadFmClick();
    void Button3Click();
    void Button4Click();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* e) override;   // FormShow
    void closeEvent(QCloseEvent* e) override; // FormClose
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void* sym(const char* name) const;
    template <class F> F fn(const char* name) const { return reinterpret_cast<F>(sym(name)); }
    QLineEdit* labelledEdit(const QString& name, const QString& label, int top, const QString& text);
    void showResult(const char* exportName, QLineEdit* edit);
    // The debug button follows the library's monitor window (shown, or closed by its title bar).
    void watchMonitor();
    void followMonitor(const QWidget* monitor);
    void pollResults();
    void placeMemo();

    QString m_folder;
    void* m_lib = nullptr;
    qint64 m_startTick = 0;
    QString m_lastPlotted;
    QString m_lastResultLine;
    bool m_plotting = false;
    bool m_waiting = false;
};

// "%.2f" with a point whatever the locale; a value that rounds to zero shows as "0.00", never "-0.00".
QString Fixed2(double v);
