#include <QtTest>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include "FakeUi.h"
#include "app/DesktopParts.h"
#include "components/media/MediaPlayer.h"
#include "components/statusbar/QtStatusBar.h"
#include "components/ui/QtUi.h"
#include "components/vt/VtWidget.h"
#include "connect/frmConnect.h"

// The whole client with its real components against a scripted world on loopback; only the
// dialogs are answered by the test.
class SessionEndToEndTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString previous;
    QTcpServer server;
    QPointer<QTcpSocket> peer;
    QByteArray received;

    static void copySounds(const QString &to)
    {
        const QDir from(qEnvironmentVariable("TESSALY_SOURCE_DIR") + QStringLiteral("/start/sounds"));
        QDir().mkpath(to);
        for (const QString &name : from.entryList(QDir::Files))
            QFile::copy(from.filePath(name), to + QLatin1Char('/') + name);
    }

    static QString screenText(frmMain &window)
    {
        auto *vt = window.terminalWindow() ? qobject_cast<VtWidget *>(window.terminalWindow()->Vt1) : nullptr;
        return vt ? vt->visibleText() : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            peer = server.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, this, [this] { received += peer->readAll(); });
        });
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QFile worlds(QStringLiteral("worlds.txt"));
        QVERIFY(worlds.open(QIODevice::WriteOnly));
        worlds.write("Scripted World|127.0.0.1:" + QByteArray::number(server.serverPort()) + "\n");
        worlds.close();
        copySounds(dir.filePath(QStringLiteral("sounds")));
    }

    void cleanupTestCase() { QDir::setCurrent(previous); }

    void aSessionFromDialogToTheServersClose()
    {
        FakePrompts prompts;
        prompts.dialogScript = [](QDialog &dialog) {
            auto &connect = static_cast<frmConnect &>(dialog);
            connect.List1->setCurrentRow(0);
            connect.Command1->click();
            return dialog.result();
        };
        QtEventPump pump;
        QtMousePointer pointer;
        frmMain window(desktopParts(prompts, pump, pointer));
        window.show();

        QTRY_VERIFY(peer);
        QVERIFY(window.terminalWindow());
        QTRY_VERIFY(window.StatusBar1->statusText().contains(QStringLiteral(" CONNECTED at ")));
        QVERIFY(window.StatusBar1->statusText().startsWith(QStringLiteral("127.0.0.1 (127.0.0.1) #")));
        QVERIFY(!window.mnuConnect->isEnabled());
        QVERIFY(window.terminalWindow()->Vt1->isEnabled());

        peer->write("Hello \x1b[{town;0}World\x1b[[bell;1]\r\nSecond line\r\n");
        QTRY_VERIFY(screenText(window).contains(QStringLiteral("Hello World")));
        QVERIFY(screenText(window).contains(QStringLiteral("Second line")));
        QVERIFY(!screenText(window).contains(QStringLiteral("town")));
        QTRY_COMPARE(
            window.terminalWindow()->MMControl2->tag(), dir.filePath(QStringLiteral("sounds/town.mid")));

        // The server does not echo: the terminal echoes and sends the line on Enter.
        QWidget *vt = window.terminalWindow()->Vt1;
        vt->setFocus();
        QTest::keyClicks(vt, QStringLiteral("look"));
        QTest::keyClick(vt, Qt::Key_Return);
        QTRY_VERIFY(received.contains("look\r\n"));
        QTRY_VERIFY(screenText(window).contains(QStringLiteral("look")));

        peer->disconnectFromHost();
        QTRY_VERIFY(window.terminalWindow() && window.terminalWindow()->isHidden());
        QTRY_VERIFY(window.mnuConnect->isEnabled());
        QVERIFY(window.StatusBar1->statusText().contains(QStringLiteral(" CLOSED at ")));
        QVERIFY(screenText(window).trimmed().isEmpty());

        // Nothing is connected any more: leaving asks no question.
        QVERIFY(window.close());
        QVERIFY(prompts.messages.isEmpty());
    }
};

QTEST_MAIN(SessionEndToEndTest)
#include "SessionEndToEndTest.moc"
