#include <QtTest>

#include <QMenu>
#include <QMenuBar>
#include <QTcpServer>
#include <QTcpSocket>

#include "components/media/MediaPlayer.h"
#include "components/statusbar/QtStatusBar.h"
#include "e2e/ClientHarness.h"

// The whole client with its real components against a scripted world on loopback; only the
// dialogs are answered by the test.
class SessionEndToEndTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ClientHarness::StartDirectory> start;
    QTcpServer server;
    QPointer<QTcpSocket> peer;
    QByteArray received; // what the player's keys sent, without the client's telnet negotiation
    enum class Iac { Text, Command, Option, Sub, SubIac } iac = Iac::Text;

    // The client's negotiation (window size and the like) may reach the world at any point of
    // the test, even after a check has cleared what came before.
    void takeTyped(const QByteArray &bytes)
    {
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            switch (iac) {
            case Iac::Text:
                if (b == 0xff)
                    iac = Iac::Command;
                else
                    received += c;
                break;
            case Iac::Command:
                iac = b == 0xff ? (received += c, Iac::Text)
                    : b == 0xfa ? Iac::Sub
                    : b >= 0xfb ? Iac::Option
                                : Iac::Text;
                break;
            case Iac::Option:
                iac = Iac::Text;
                break;
            case Iac::Sub:
                iac = b == 0xff ? Iac::SubIac : Iac::Sub;
                break;
            case Iac::SubIac:
                iac = b == 0xf0 ? Iac::Text : Iac::Sub;
                break;
            }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            peer = server.nextPendingConnection();
            iac = Iac::Text;
            connect(peer, &QTcpSocket::readyRead, this, [this] { takeTyped(peer->readAll()); });
        });
        start = std::make_unique<ClientHarness::StartDirectory>(
            "Scripted World|127.0.0.1:" + QByteArray::number(server.serverPort()) + "\n");
    }

    void cleanupTestCase() { start.reset(); }

    void aSessionFromDialogToTheServersClose()
    {
        ClientHarness::Client client;
        frmMain &window = client.window;
        const FakePrompts &prompts = client.prompts;

        QTRY_VERIFY(peer);
        QVERIFY(window.terminalWindow());
        QTRY_VERIFY(window.statusLine().statusText().contains(QStringLiteral(" CONNECTED at ")));
        QVERIFY(window.statusLine().statusText().startsWith(QStringLiteral("127.0.0.1 (127.0.0.1) #")));
        QVERIFY(!window.connectEnabled());
        QVERIFY(window.terminalWindow()->Vt1->isEnabled());

        peer->write("Hello \x1b[{town;0}World\x1b[[bell;1]\r\nSecond line\r\n");
        QTRY_VERIFY(ClientHarness::screenText(window).contains(QStringLiteral("Hello World")));
        QVERIFY(ClientHarness::screenText(window).contains(QStringLiteral("Second line")));
        QVERIFY(!ClientHarness::screenText(window).contains(QStringLiteral("town")));
        QTRY_COMPARE(
            window.terminalWindow()->MMControl2->tag(), start->filePath(QStringLiteral("sounds/town.mid")));

        // The server does not echo: the terminal echoes and sends the line on Enter.
        QWidget *vt = window.terminalWindow()->Vt1;
        vt->setFocus();
        QTest::keyClicks(vt, QStringLiteral("look"));
        QTest::keyClick(vt, Qt::Key_Return);
        QTRY_VERIFY(received.contains("look\r\n"));
        QTRY_VERIFY(ClientHarness::screenText(window).contains(QStringLiteral("look")));

        peer->disconnectFromHost();
        QTRY_VERIFY(window.terminalWindow() && window.terminalWindow()->isHidden());
        QTRY_VERIFY(window.connectEnabled());
        QVERIFY(window.statusLine().statusText().contains(QStringLiteral(" CLOSED at ")));
        QVERIFY(ClientHarness::screenText(window).trimmed().isEmpty());

        // Nothing is connected any more: leaving asks no question.
        QVERIFY(window.close());
        QVERIFY(prompts.messages.isEmpty());
    }

    void lineHistoryWhileTheClientEditsAndNeverForTheWorldsEcho()
    {
        ClientHarness::Client client;
        frmMain &window = client.window;
        QTRY_VERIFY(peer);
        QTRY_VERIFY(window.statusLine().statusText().contains(QStringLiteral(" CONNECTED at ")));
        QWidget *vt = window.terminalWindow()->Vt1;
        vt->setFocus();
        auto type = [vt](const QString &text) { QTest::keyClicks(vt, text); };
        auto key = [vt](Qt::Key k) { QTest::keyClick(vt, k); };
        received.clear();

        type(QStringLiteral("look"));
        key(Qt::Key_Return);
        type(QStringLiteral("nrth"));
        key(Qt::Key_Left);
        key(Qt::Key_Left);
        key(Qt::Key_Left);
        type(QStringLiteral("o"));
        key(Qt::Key_End);
        key(Qt::Key_Return);
        QTRY_COMPARE(received, QByteArray("look\r\nnorth\r\n"));

        // Up twice recalls "look"; Home, Delete and typing make it "cook".
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        key(Qt::Key_Home);
        key(Qt::Key_Delete);
        type(QStringLiteral("c"));
        key(Qt::Key_Return);
        QTRY_COMPARE(received, QByteArray("look\r\nnorth\r\ncook\r\n"));
        QTRY_VERIFY(ClientHarness::screenText(window).contains(QStringLiteral("cook")));

        // The world echoes (a password): keys go to it as typed, arrows too, and nothing is kept.
        peer->write("Password: \xff\xfb\x01");
        QTRY_VERIFY(window.telnet().serverEchoes());
        received.clear();
        type(QStringLiteral("secret"));
        key(Qt::Key_Up);
        key(Qt::Key_Return);
        QTRY_VERIFY2(received.endsWith("secret\x1b[A\r\n"), received.toPercentEncoding().constData());
        peer->write("\r\n\xff\xfc\x01");
        QTRY_VERIFY(!window.telnet().serverEchoes());
        received.clear();
        key(Qt::Key_Up);
        key(Qt::Key_Return);
        QTRY_COMPARE(received, QByteArray("cook\r\n"));
        QVERIFY(!ClientHarness::screenText(window).contains(QStringLiteral("secret")));
        auto *terminal = qobject_cast<VtWidget *>(vt);
        QVERIFY(terminal);
        QCOMPARE(terminal->lineHistory(), (QStringList { "look", "north", "cook" }));

        peer->disconnectFromHost();
        QTRY_VERIFY(window.connectEnabled());
    }

    // Host > Start Log... (Stop Log) chosen in the open Host menu with its mnemonic key.
    static void pressLogEntry(frmMain &window)
    {
        auto *log = window.findChild<QAction *>(QStringLiteral("mnuLog"));
        QVERIFY(log);
        QSignalSpy triggered(log, &QAction::triggered);
        window.menuBar()->setActiveAction(window.menuBar()->actions().first());
        QMenu *host = window.menuBar()->actions().first()->menu();
        QTRY_VERIFY(host->isVisible());
        QTest::keyClick(host, Qt::Key_L);
        QTRY_COMPARE(triggered.size(), 1);
        QTRY_VERIFY(!host->isVisible());
    }

    void aLogOfTheSessionInPlainText()
    {
        ClientHarness::Client client;
        frmMain &window = client.window;
        QTRY_VERIFY(peer);
        QTRY_VERIFY(window.statusLine().statusText().contains(QStringLiteral(" CONNECTED at ")));
        const QString path = start->filePath(QStringLiteral("session.log"));

        // A file that cannot be written is said so, and the session goes on.
        client.prompts.fileNames = { QStringLiteral("/nonexistent-folder/x.log"), path };
        pressLogEntry(window);
        QTRY_VERIFY(window.statusLine().statusText().startsWith(
            QStringLiteral("Cannot log to /nonexistent-folder/x.log: ")));
        QVERIFY(!window.sessionLog().isOpen());

        pressLogEntry(window);
        QTRY_COMPARE(window.statusLine().statusText(), QStringLiteral("Logging to ") + path);
        QCOMPARE(client.prompts.fileQuestions.size(), 2);
        QCOMPARE(window.findChild<QAction *>(QStringLiteral("mnuLog"))->text(), QStringLiteral("Stop &Log"));
        peer->write("\x1b[1;32mGreen \x1b[{town;0}room\x1b[0m\x1b[[bell;1]\r\n\x1b]0;a title\x07"
                    "Caf\xc3\xa9\r\n");
        QTRY_VERIFY(ClientHarness::screenText(window).contains(QStringLiteral("Café")));
        pressLogEntry(window);
        QTRY_COMPARE(window.statusLine().statusText(), QStringLiteral("Log stopped: ") + path);
        QCOMPARE(client.prompts.fileQuestions.size(), 2);
        peer->write("after the log\r\n");
        QTRY_VERIFY(ClientHarness::screenText(window).contains(QStringLiteral("after the log")));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines[0].startsWith(QStringLiteral("--- Log started ")));
        QCOMPARE(lines[1], QStringLiteral("Green room"));
        QCOMPARE(lines[2], QStringLiteral("Café"));
        QVERIFY(lines[4].startsWith(QStringLiteral("--- Log stopped ")));
        QCOMPARE(window.terminalWindow()->isVisible(), true);

        peer->disconnectFromHost();
        QTRY_VERIFY(window.connectEnabled());
    }
};

QTEST_MAIN(SessionEndToEndTest)
#include "SessionEndToEndTest.moc"
