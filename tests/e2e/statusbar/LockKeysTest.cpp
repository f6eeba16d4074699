// The lock-key panels against a real X server: Xvfb started here, keys pressed with xdotool.
#include <QtTest>

#include <QLabel>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "components/statusbar/QtStatusBar.h"

class LockKeysTest : public QObject {
    Q_OBJECT

private:
    static void press(const char *key)
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), { QStringLiteral("key"), QString::fromLatin1(key) });
        QVERIFY(xdotool.waitForFinished(10000));
        QCOMPARE(xdotool.exitCode(), 0);
    }

private slots:
    void panelsFollowTheLocks()
    {
        QtStatusBar bar;
        bar.show();
        // The locks are read on the keys that reach the client, so the keys must come to it.
        bar.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&bar));
        QLabel *caps = bar.panel(2);
        QLabel *num = bar.panel(3);
        const bool capsBefore = caps->isEnabled();
        const bool numBefore = num->isEnabled();
        press("Caps_Lock");
        QTRY_COMPARE(caps->isEnabled(), !capsBefore);
        QCOMPARE(num->isEnabled(), numBefore);
        press("Num_Lock");
        QTRY_COMPARE(num->isEnabled(), !numBefore);
        // Other keys carry the locks in their own state; what they say must agree with the server.
        press("a");
        QTest::qWait(200);
        QCOMPARE(caps->isEnabled(), !capsBefore);
        QCOMPARE(num->isEnabled(), !numBefore);
        press("Caps_Lock");
        QTRY_COMPARE(caps->isEnabled(), capsBefore);
        press("Num_Lock");
        QTRY_COMPARE(num->isEnabled(), numBefore);
        press("a");
        QTest::qWait(200);
        QCOMPARE(caps->isEnabled(), capsBefore);
        QCOMPARE(num->isEnabled(), numBefore);
        // The text stays; only its look says whether the lock is on.
        QCOMPARE(caps->text(), QStringLiteral("CAPS"));
    }
};

// Starts a private Xvfb and runs the test on the xcb platform against it.
int main(int argc, char **argv)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    const pid_t xvfb = fork();
    if (xvfb == 0) {
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
            static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char number[16] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (n <= 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::string display = ":" + std::string(number, static_cast<size_t>(n - (number[n - 1] == '\n')));
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int status;
    {
        QApplication app(argc, argv);
        LockKeysTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return status;
}

#include "LockKeysTest.moc"
