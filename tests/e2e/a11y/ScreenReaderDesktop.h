#pragma once

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "e2e/Spawn.h"

// A desktop of its own for a test: Xvfb, a D-Bus session bus, the accessibility bus, a window
// manager (so closing a dialog gives the focus back as on a player's desktop) and the Orca screen
// reader, whose speech is read from its debug log. Speech goes to no synthesizer: Orca logs each
// utterance before it would hand it on. Everything is stopped, in reverse order, when it goes.
class ScreenReaderDesktop {
public:
    // Empty when all is running, else what failed. Without the screen reader (and its window
    // manager), programs are told to talk to the accessibility bus all the same.
    QString start(bool withOrca = true)
    {
        if (!m_home.isValid())
            return QStringLiteral("no temporary directory");
        m_runtime = m_home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(m_runtime);
        QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Private runtime and cache folders: the accessibility bus and speech sockets are ours.
        setenv("XDG_RUNTIME_DIR", qPrintable(m_runtime), 1);
        setenv("XDG_CACHE_HOME", qPrintable(m_home.filePath(QStringLiteral("cache"))), 1);
        setenv("XDG_CONFIG_HOME", qPrintable(m_home.filePath(QStringLiteral("config"))), 1);
        // No speech server is started: the utterances are what the test reads.
        setenv("SPEECHD_CMD", "/bin/false", 1);
        const std::string display = e2e::startWithPipe(
            { "Xvfb", "-displayfd", "%fd", "-screen", "0", "1280x1024x24", "-nolisten", "tcp" }, &m_xvfb,
            false, 10000);
        if (display.empty())
            return QStringLiteral("Xvfb did not start");
        const std::string bus = e2e::startWithPipe(
            { "dbus-daemon", "--session", "--nofork", "--print-address=%fd" }, &m_dbus, true, 10000);
        if (bus.empty())
            return QStringLiteral("the D-Bus session bus did not start");
        setenv("DISPLAY", (":" + display).c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        m_launcher = e2e::spawn({ "/usr/libexec/at-spi-bus-launcher", "--launch-immediately" });
        if (m_launcher <= 0
            || !e2e::runsOk({ "dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress" }))
            return QStringLiteral("the accessibility bus did not start (at-spi2-core)");
        if (!withOrca) {
            setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
            return QString();
        }
        m_wm = e2e::spawn({ "openbox", "--sm-disable" });
        if (m_wm <= 0)
            return QStringLiteral("openbox did not start");
        return startOrca();
    }

    ~ScreenReaderDesktop()
    {
        // Orca's whole log, for reading after a failure.
        const QString keep = qEnvironmentVariable("TESSALY_ORCA_LOG");
        if (!keep.isEmpty()) {
            QFile::remove(keep);
            QFile::copy(logPath(), keep);
        }
        for (pid_t pid : { m_orca, m_wm, m_launcher, m_dbus, m_xvfb }) {
            if (pid > 0) {
                kill(-pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    // The log's length now: speech after it is what the next key brings.
    qint64 mark() { return read().size(); }

    // Each utterance logged after `from`, in order.
    QStringList speechSince(qint64 from)
    {
        static const QRegularExpression said(QStringLiteral("SPEECH OUTPUT: '(.*?)'\\s*(?:\\[?\\{|$)"),
            QRegularExpression::DotMatchesEverythingOption | QRegularExpression::MultilineOption);
        QStringList out;
        const QString log = read().mid(from);
        for (auto it = said.globalMatch(log); it.hasNext();) {
            QString text = it.next().captured(1);
            // Lines that go on are logged with the time stamp's width of spaces in front.
            text.replace(QRegularExpression(QStringLiteral("\n {18}")), QStringLiteral("\n"));
            out << text;
        }
        return out;
    }

    // What Orca was told of windows and focus after `from`, for a failure's report.
    QStringList eventsSince(qint64 from)
    {
        static const QRegularExpression told(
            QStringLiteral("EVENT MANAGER: ((?:window:\\w+|focus:) for .*)$"),
            QRegularExpression::MultilineOption);
        QStringList out;
        const QString log = read().mid(from);
        for (auto it = told.globalMatch(log); it.hasNext();)
            out << it.next().captured(1);
        return out;
    }

    // Waits up to `ms` for an utterance after `from` that `pattern` finds; returns it, or empty.
    QString waitForSpeech(qint64 from, const QRegularExpression &pattern, int ms = 15000)
    {
        QDeadlineTimer deadline(ms);
        do {
            for (const QString &s : speechSince(from)) {
                if (pattern.match(s).hasMatch())
                    return s;
            }
            QThread::msleep(50);
        } while (!deadline.hasExpired());
        return QString();
    }

    // Waits up to `ms` for a line of Orca's log after `from` that `pattern` finds: what it was
    // told, where what it says of it may be cut short by what comes next.
    bool waitForLog(qint64 from, const QRegularExpression &pattern, int ms = 15000)
    {
        QDeadlineTimer deadline(ms);
        do {
            if (pattern.match(read().mid(from)).hasMatch())
                return true;
            QThread::msleep(50);
        } while (!deadline.hasExpired());
        return false;
    }

    // Presses keys as xdotool names them ("alt+h", "Return"), one after the other.
    static bool keys(const QStringList &names)
    {
        std::vector<std::string> argv { "xdotool", "key", "--delay", "80" };
        for (const QString &n : names)
            argv.push_back(n.toStdString());
        return e2e::runsOk(argv);
    }
    // Waits until the X input focus is on the window titled `title`. Qt tells of a window's
    // activation as a dialog closes, before the window manager has moved the focus; when that
    // happens, the window is activated and announced a second time, over what comes next.
    static bool waitForFocus(const QString &title, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        do {
            int fds[2];
            if (pipe(fds) != 0)
                return false;
            const pid_t pid = e2e::spawn({ "xdotool", "getwindowfocus", "getwindowname" }, fds[1]);
            close(fds[1]);
            QByteArray name;
            char buffer[256];
            for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
                name.append(buffer, n);
            close(fds[0]);
            waitpid(pid, nullptr, 0);
            if (QString::fromUtf8(name).trimmed() == title)
                return true;
            QThread::msleep(50);
        } while (!deadline.hasExpired());
        return false;
    }
    static bool type(const QString &text)
    {
        return e2e::runsOk({ "xdotool", "type", "--delay", "40", text.toStdString() });
    }

    QString logPath() const { return m_home.filePath(QStringLiteral("orca.log")); }

private:
    QString startOrca()
    {
        const QString prefs = m_home.filePath(QStringLiteral("orca"));
        QDir().mkpath(prefs);
        // Orca writes its debug log through a buffer; this makes it write each line as it comes,
        // so speech can be read while it runs. Orca loads this file from its settings folder.
        QFile custom(prefs + QStringLiteral("/orca-customizations.py"));
        if (!custom.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write Orca's settings");
        custom.write("import orca.debug\n"
                     "if orca.debug.debugFile:\n"
                     "    orca.debug.debugFile.reconfigure(line_buffering=True)\n");
        custom.close();
        m_orca = e2e::spawn({ "orca", "-u", prefs.toStdString(), "--debug-file", logPath().toStdString() });
        if (m_orca <= 0)
            return QStringLiteral("orca is not installed");
        const qint64 from = 0;
        if (waitForSpeech(from, QRegularExpression(QStringLiteral("^Screen reader on")), 20000).isEmpty()) {
            int status = 0;
            if (waitpid(m_orca, &status, WNOHANG) == m_orca) {
                m_orca = -1;
                return QStringLiteral("orca ended at once (is another Orca running for this user?)");
            }
            return QStringLiteral("orca did not say it is on");
        }
        return QString();
    }

    QString read()
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        // Python writes the log in the locale's encoding, UTF-8 in the C locale too.
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir m_home;
    QString m_runtime;
    pid_t m_xvfb = -1;
    pid_t m_dbus = -1;
    pid_t m_launcher = -1;
    pid_t m_wm = -1;
    pid_t m_orca = -1;
};
