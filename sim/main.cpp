// vuxsim: simulated controllers and force display for the bench, the demo and the integration tests.
#include "SimHost.h"
#include "SimOptions.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

void say(const QString& line) {
    if (line.isEmpty()) return;
    std::fputs(line.toLocal8Bit().append('\n').constData(), stdout);
    std::fflush(stdout);
}

// Reads command lines from standard input; a line longer than the bound is dropped whole.
class CommandReader : public QObject {
public:
    static constexpr qsizetype kMaxLine = 1024;

    CommandReader(vuxsim::SimHost* host, bool quitAtEnd) : m_host(host), m_quitAtEnd(quitAtEnd) {
        // Standard input stays blocking (it may be the shell's terminal): one read per notification.
        m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &CommandReader::onReadable);
    }

private:
    void onReadable() {
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i)
                take(buf[i]);
            return;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // End of input (or a terminal we may not read from, in the background).
        m_notifier->setEnabled(false);
        if (!m_line.isEmpty() && !m_tooLong) say(m_host->command(QString::fromLocal8Bit(m_line)));
        m_line.clear();
        if (m_quitAtEnd) QCoreApplication::quit();
    }

    void take(char c) {
        if (c == '\n') {
            if (!m_tooLong) say(m_host->command(QString::fromLocal8Bit(m_line)));
            m_line.clear();
            m_tooLong = false;
        } else if (m_line.size() >= kMaxLine) {
            m_tooLong = true;
            m_line.clear();
        } else if (!m_tooLong) {
            m_line.append(c);
        }
    }

    vuxsim::SimHost* m_host;
    bool m_quitAtEnd;
    QSocketNotifier* m_notifier;
    QByteArray m_line;
    bool m_tooLong = false;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vuxsim"));

    vuxsim::SimOptions options;
    const QString error = vuxsim::parseOptions(app.arguments().mid(1), &options);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "vuxsim: %s\nTry \"vuxsim --help\".\n", error.toLocal8Bit().constData());
        return 2;
    }
    if (options.help) {
        std::fputs(vuxsim::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }

    // SIGINT and SIGTERM end the event loop, so the link is removed on the way out.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("vuxsim: pipe");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTTIN, SIG_IGN); // run in the background, reading the terminal gives EIO, not a stop
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char c;
        while (::read(g_signalPipe[0], &c, 1) > 0) {
        }
        QCoreApplication::quit();
    });

    vuxsim::SimHost host(options);
    QObject::connect(&host, &vuxsim::SimHost::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QString openError;
    if (!host.open(&openError)) {
        std::fprintf(stderr, "vuxsim: %s\n", openError.toLocal8Bit().constData());
        return 1;
    }
    say(host.readyText());
    CommandReader reader(&host, options.stdinQuit);
    return app.exec();
}
