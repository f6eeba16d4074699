// A screen reader's view of the terminal: the program runs on a real X server (Xvfb) with a D-Bus
// session and the accessibility bus, and a pyatspi client reads the terminal's text and hears the
// new output announced. Skipped, with the reason, when that desktop cannot be started here.
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "components/vt/VtWidget.h"
#include "e2e/Spawn.h"

namespace {

constexpr int kStartMs = 10000;
constexpr int kReadMs = 30000;
const char *const kPython = "/usr/bin/python3";
const char *const kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

QString g_setupError;

using e2e::runsOk;
using e2e::spawn;

// Xvfb, a D-Bus session bus and the accessibility bus, stopped in reverse order.
class Desktop {
public:
    QString start()
    {
        if (access(kPython, X_OK) != 0 || !runsOk({ kPython, "-c", "import pyatspi" }))
            return QStringLiteral("python3-pyatspi is not installed");
        if (access(kBusLauncher, X_OK) != 0)
            return QStringLiteral("at-spi2-core is not installed");
        const std::string display = e2e::startWithPipe(
            { "Xvfb", "-displayfd", "%fd", "-screen", "0", "1024x768x24", "-nolisten", "tcp" }, &m_xvfb,
            false, kStartMs);
        if (display.empty())
            return QStringLiteral("Xvfb did not start");
        const std::string bus = e2e::startWithPipe(
            { "dbus-daemon", "--session", "--nofork", "--print-address=%fd" }, &m_dbus, true, kStartMs);
        if (bus.empty())
            return QStringLiteral("the D-Bus session bus did not start");
        setenv("DISPLAY", (":" + display).c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        // The accessibility bus first: Qt's bridge looks for it once, as the application starts.
        m_launcher = spawn({ kBusLauncher, "--launch-immediately" });
        if (m_launcher <= 0
            || !runsOk({ "dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress" }))
            return QStringLiteral("the accessibility bus did not start");
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        return QString();
    }
    ~Desktop()
    {
        for (pid_t pid : { m_launcher, m_dbus, m_xvfb }) {
            if (pid > 0) {
                kill(-pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }

private:
    pid_t m_xvfb = -1;
    pid_t m_dbus = -1;
    pid_t m_launcher = -1;
};

QString jsonString(const QString &json)
{
    return QJsonDocument::fromJson("[" + json.toUtf8() + "]").array().at(0).toString();
}

} // namespace

class VtAtspiTest : public QObject {
    Q_OBJECT
private slots:
    void screenReaderReadsTheTerminalAndHearsNewOutput();
};

void VtAtspiTest::screenReaderReadsTheTerminalAndHearsNewOutput()
{
    if (!g_setupError.isEmpty()) {
        // QSKIP itself trips clang's pedantic check on empty variadic arguments.
        QTest::qSkip(qPrintable(g_setupError), __FILE__, __LINE__);
        return;
    }
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *w = new VtWidget(&window);
    layout->addWidget(w);
    window.resize(w->sizeHint() + QSize(20, 20));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The world's prompt, marked as such, and what it wrote after it on the same row.
    QString welcome = QStringLiteral("Welcome to Vellmoor.\r\n\x1b[1;31mA troll\x1b[0m is here.\r\nHP 20> ");
    w->WriteText(welcome);
    w->markPrompt();
    QString after = QStringLiteral("A rat arrives.");
    w->WriteText(after);
    w->flushPending();

    QProcess reader;
    QStringList lines;
    connect(&reader, &QProcess::readyReadStandardOutput, this, [&] {
        while (reader.canReadLine())
            lines << QString::fromUtf8(reader.readLine()).trimmed();
    });
    const QString script
        = qEnvironmentVariable("TESSALY_SOURCE_DIR") + QStringLiteral("/tests/e2e/vt/atspi_reader.py");
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(
        QString::fromLatin1(kPython), { QStringLiteral("-u"), script, QCoreApplication::applicationName() });
    auto lineStarting = [&](const char *word) {
        for (const QString &l : lines) {
            if (l.startsWith(QLatin1String(word)))
                return l.mid(int(qstrlen(word)) + 1);
        }
        return QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!lineStarting("TEXT").isEmpty() || !lineStarting("NOTFOUND").isEmpty()
            || reader.state() == QProcess::NotRunning,
        kReadMs);
    QVERIFY2(!lineStarting("TEXT").isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(jsonString(lineStarting("TEXT")), w->visibleText());
    QVERIFY(w->visibleText().startsWith(
        QLatin1String("Welcome to Vellmoor.\nA troll is here.\nHP 20>\nA rat arrives.")));

    QTRY_VERIFY_WITH_TIMEOUT(lines.contains(QStringLiteral("LISTENING")), kReadMs);
    // The reader's listener reaches the program through the registry at its own pace, so news
    // keeps coming until one item is heard.
    int sent = 0;
    QTimer news;
    connect(&news, &QTimer::timeout, this, [&] {
        QString line = QStringLiteral("news %1\r\n").arg(++sent);
        w->WriteText(line);
    });
    news.start(200);
    QTRY_VERIFY_WITH_TIMEOUT(
        !lineStarting("INSERTED").isEmpty() || reader.state() == QProcess::NotRunning, kReadMs);
    news.stop();
    const QString heard = jsonString(lineStarting("INSERTED"));
    QVERIFY2(heard.contains(QRegularExpression(QStringLiteral("news \\d+"))), qPrintable(heard));
    QTRY_COMPARE_WITH_TIMEOUT(reader.state(), QProcess::NotRunning, kReadMs);
    QCOMPARE(reader.exitCode(), 0);
}

int main(int argc, char **argv)
{
    Desktop desktop;
    g_setupError = desktop.start();
    int rc = 0;
    {
        QApplication app(argc, argv);
        VtAtspiTest test;
        rc = QTest::qExec(&test, argc, argv);
    }
    return rc;
}

#include "tst_vtatspi.moc"
