// The lock-key panels against a real X server: Xvfb started here, keys pressed with xdotool.
#include <QtTest>

#include <QLabel>

#include <cstdio>
#include <cstdlib>

#include "components/statusbar/QtStatusBar.h"
#include "e2e/Spawn.h"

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

// Runs the test on the xcb platform against an Xvfb of its own.
int main(int argc, char **argv)
{
    const pid_t xvfb = e2e::startPrivateXvfb("800x600x24");
    if (xvfb < 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    int status;
    {
        QApplication app(argc, argv);
        LockKeysTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    e2e::stopGroup(xvfb);
    return status;
}

#include "LockKeysTest.moc"
