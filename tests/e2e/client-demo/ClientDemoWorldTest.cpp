#include <QtTest>

#include <QProcess>

#include "components/media/MediaPlayer.h"
#include "components/statusbar/QtStatusBar.h"
#include "e2e/ClientHarness.h"

// The real client against the bundled demo world: log in, walk, talk, and quit.
class ClientDemoWorldTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ClientHarness::StartDirectory> start;
    QProcess world;

    static QString screen(const frmMain &window) { return ClientHarness::screenText(window); }

    static void typeLine(frmMain &window, const QString &line)
    {
        QWidget *vt = window.terminalWindow()->Vt1;
        QTest::keyClicks(vt, line);
        QTest::keyClick(vt, Qt::Key_Return);
    }

    QString tune(frmMain &window) const
    {
        const QString path = window.terminalWindow()->MMControl2->tag();
        return path.isEmpty() ? QString() : QFileInfo(path).completeBaseName();
    }

private slots:
    void initTestCase()
    {
        const QString binary
            = qEnvironmentVariable("TESSALY_BINARY_DIR") + QStringLiteral("/tessaly-demo-world");
        world.start(binary, { QStringLiteral("--port"), QStringLiteral("0") });
        QVERIFY2(world.waitForStarted(), qPrintable(binary));
        QTRY_VERIFY(world.canReadLine());
        const QByteArray line = world.readLine().trimmed();
        QVERIFY2(line.startsWith("listening on "), line.constData());
        const QByteArray port = line.mid(13);

        start = std::make_unique<ClientHarness::StartDirectory>("Demo World|127.0.0.1:" + port + "\n");
    }

    void cleanupTestCase()
    {
        start.reset();
        world.kill();
        world.waitForFinished();
    }

    void logInWalkTalkAndQuit()
    {
        ClientHarness::Client client;
        frmMain &window = client.window;
        const FakePrompts &prompts = client.prompts;

        QTRY_VERIFY_WITH_TIMEOUT(
            screen(window).contains(QStringLiteral("By what name shall you be known?")), 10000);
        QVERIFY(screen(window).contains(QStringLiteral("E M B E R F A L L")));
        QVERIFY(!window.connectEnabled());
        window.terminalWindow()->Vt1->setFocus();
        typeLine(window, QStringLiteral("Tester"));
        QTRY_VERIFY(screen(window).contains(QStringLiteral("Password")));
        // The world echoes now, and does not echo passwords: nothing typed may show.
        typeLine(window, QStringLiteral("sesame"));
        QTRY_VERIFY(screen(window).contains(QStringLiteral("Emberfall Town Square")));
        QVERIFY(!screen(window).contains(QStringLiteral("sesame")));
        QTRY_COMPARE(tune(window), QStringLiteral("town"));

        typeLine(window, QStringLiteral("east"));
        QTRY_VERIFY(screen(window).contains(QStringLiteral("The Gilded Wyvern")));
        QTRY_COMPARE(tune(window), QStringLiteral("tavern"));
        QVERIFY(!screen(window).contains(QStringLiteral("[{")));

        typeLine(window, QStringLiteral("say well met"));
        QTRY_VERIFY(screen(window).contains(QStringLiteral("You say, \"well met\"")));

        typeLine(window, QStringLiteral("west"));
        QTRY_VERIFY(screen(window).contains(QStringLiteral("Cobblestones ring")));
        typeLine(window, QStringLiteral("north"));
        QTRY_VERIFY(screen(window).contains(QStringLiteral("The Quiet Library")));
        QTRY_COMPARE(tune(window), QString()); // the library turns the music off

        typeLine(window, QStringLiteral("quit"));
        QTRY_VERIFY(window.terminalWindow() && window.terminalWindow()->isHidden());
        QTRY_VERIFY(window.connectEnabled());
        QVERIFY(window.statusLine().statusText().contains(QStringLiteral(" CLOSED at ")));
        QVERIFY(prompts.messages.isEmpty());
    }
};

QTEST_MAIN(ClientDemoWorldTest)
#include "ClientDemoWorldTest.moc"
