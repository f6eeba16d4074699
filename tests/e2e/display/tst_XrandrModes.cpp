#include <QProcess>
#include <QRegularExpression>
#include <QWidget>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "components/system/XrandrBackend.h"
#include "display/clsScrRes.h"

namespace {

// The X server of this test run, asked to pick a free display number itself.
class OwnXvfb {
public:
    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            // Gone with the test, even when the test itself crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const std::string fd = std::to_string(fds[1]);
            // No reset when the last client leaves, so that modes added by xrandr stay.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten",
                "tcp", "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0)
            return false;
        std::string number;
        pollfd wait { fds[0], POLLIN, 0 };
        char c = 0;
        while (poll(&wait, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return false;
        m_display = ":" + number;
        return true;
    }
    ~OwnXvfb()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string &display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// Runs xrandr on the test's display; false when it fails. Its output goes to *output.
bool xrandr(const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("xrandr"), arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return true;
}

// The sizes xrandr lists for the screen's output, in its order; the modes are named by size.
QList<QSize> listedSizes()
{
    QList<QSize> sizes;
    static const QRegularExpression line(
        QStringLiteral("^\\s+(\\d+)x(\\d+)\\s"), QRegularExpression::MultilineOption);
    QString output;
    if (!xrandr({}, &output))
        return sizes;
    auto it = line.globalMatch(output);
    while (it.hasNext()) {
        const auto match = it.next();
        sizes << QSize(match.captured(1).toInt(), match.captured(2).toInt());
    }
    return sizes;
}

} // namespace

class tst_XrandrModes : public QObject {
    Q_OBJECT
private slots:
    void reportsTheModesXrandrLists();
    void modeZeroTakesAFreshLook();
};

void tst_XrandrModes::reportsTheModesXrandrLists()
{
    // The server refuses modes larger than its screen, so the added ones are smaller.
    const QStringList modes[] = {
        { "800x600", "40.00", "800", "840", "968", "1056", "600", "601", "605", "628", "+hsync", "+vsync" },
        { "1024x768", "65.00", "1024", "1048", "1184", "1344", "768", "771", "777", "806", "-hsync",
            "-vsync" },
    };
    for (const QStringList &mode : modes) {
        QVERIFY(xrandr(QStringList { "--newmode" } + mode));
        QVERIFY(xrandr({ "--addmode", "screen", mode.first() }));
    }
    const QList<QSize> listed = listedSizes();
    QCOMPARE(listed.size(), 3);

    clsScrRes res;
    QCOMPARE(res.AvailableDisplayModes(), qint16(listed.size()));
    for (int i = 0; i < listed.size(); ++i) {
        const display::DEVMODE &mode = res.displayModes()[i];
        QCOMPARE(QSize(int(mode.dmPelsWidth), int(mode.dmPelsHeight)), listed[i]);
        QCOMPARE(mode.dmBitsPerPel, 24u);
    }
    QCOMPARE(res.displayModes()[1].dmDisplayFrequency, 60u);
    QCOMPARE(res.MaxHRes(), 1600);
    QCOMPARE(res.MaxVRes(), 1200);
    QCOMPARE(res.MaxColorResolutionString(), QStringLiteral("True Color"));

    QWidget window;
    window.setProperty("hdc", display::hdcFor(&window));
    QCOMPARE(res.CurrentHRes(&window), 1600);
    QCOMPARE(res.CurrentColorResolution(&window), 24);
}

void tst_XrandrModes::modeZeroTakesAFreshLook()
{
    display::XrandrBackend backend;
    display::DEVMODE mode {};
    int before = 0;
    while (backend.EnumDisplaySettingsA(nullptr, quint32(before), &mode))
        ++before;
    QVERIFY(xrandr({ "--newmode", "640x480", "25.18", "640", "656", "752", "800", "480", "490", "492", "525",
        "-hsync", "-vsync" }));
    QVERIFY(xrandr({ "--addmode", "screen", "640x480" }));
    // Later numbers read the snapshot of the last mode 0.
    QCOMPARE(backend.EnumDisplaySettingsA(nullptr, quint32(before), &mode), 0);
    QVERIFY(backend.EnumDisplaySettingsA(nullptr, 0, &mode) != 0);
    QVERIFY(backend.EnumDisplaySettingsA(nullptr, quint32(before), &mode) != 0);
    QCOMPARE(mode.dmPelsWidth, 640u);
    QCOMPARE(backend.EnumDisplaySettingsA("other", 0, &mode), 0);
}

int main(int argc, char **argv)
{
    OwnXvfb server;
    if (!server.start()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return EXIT_FAILURE;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    tst_XrandrModes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_XrandrModes.moc"
