#pragma once
// Shared pieces of the tests: a temporary runtime folder, a recording driver host, a running vuxsim,
// and waiting on the event loop for a condition.
#include "core/DriverHost.h"
#include "MonitorWindow.h"
#include "WaitUntil.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace testsupport {

// A temporary folder that plays the runtime folder: the driver's and the host's files live there.
class TempRuntime {
public:
    TempRuntime();
    ~TempRuntime();
    QString path() const; // with trailing "/"
    QString file(const QString& name) const { return path() + name; }
    void writeFile(const QString& name, const QByteArray& content) const;
    QByteArray readFile(const QString& name) const;
    // Writes vuxsetup.ini from "section|key|value" triples.
    void writeSetup(const QList<QStringList>& entries) const;

private:
    QTemporaryDir m_dir;
};

// A driver host that records what the protocol code does.
class RecordingHost : public vux::DriverHost {
public:
    QList<QPair<int, QByteArray>> serialWrites, socketWrites;
    QStringList usbSends, history;
    QString stateText;
    bool charge = true;
    bool acceptWrites = true;
    int socketCloses = 0;

    // Writes to the open link, kept by the link the state block names (TCP or serial).
    bool Write(const QByteArray& bytes) override;
    void SendUsb(const vux::Command& cmd) override { usbSends << cmd.text(); }
    void AddToHistory(const QString& line) override { history << line; }
    bool ChargeChecked() const override { return charge; }
    void SetStateText(const QString& t) override { stateText = t; }
    void CloseLink() override { ++socketCloses; }
    bool lineBusy = false;
    bool LineBusy() const override { return lineBusy; }
};

// A control of the running driver's monitor window, by its objectName; null without a window.
template <class T> T* monitorControl(const char* name) {
    vux::TFrm_dll* w = vux::TFrm_dll::current();
    return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Bytes of a hex text ("FD 07 ..." or without blanks).
QByteArray hex(const QString& text);

// vuxsim as a child process. Lines it prints are collected; commands go to its standard input.
class SimProcess {
public:
    explicit SimProcess(const QStringList& args);
    ~SimProcess();
    bool ready() const { return m_ready; }
    QString endpoint() const { return m_endpoint; } // Com path or TCP port
    void command(const QString& line);
    // Sends "status" and returns the reply line.
    QString status(int timeoutMs = 5000);
    QStringList output() const { return m_lines; }
    static QString program(); // the vuxsim next to the test programs' runtime folder

private:
    std::unique_ptr<QProcess> m_proc;
    QStringList m_lines;
    QByteArray m_partial;
    bool m_ready = false;
    QString m_endpoint;
};

} // namespace testsupport
