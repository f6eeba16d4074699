#include <QtTest>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>

#include "FakeUi.h"
#include "FaultWorld.h"
#include "app/DesktopParts.h"
#include "components/statusbar/QtStatusBar.h"
#include "components/telnet/TelnetSession.h"
#include "components/ui/QtUi.h"
#include "components/vt/VtWidget.h"
#include "connect/WorldList.h"
#include "connect/frmConnect.h"
#include "terminal/frmTelnet.h"

namespace {

constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa',
               SE = '\xf0';
constexpr char TTYPE = 24, NAWS = 31, ECHO = 1, SGA = 3, COMPRESS2 = 86;

// Memory may grow this much over a test, whatever the world did: far above what the client
// needs, far below what keeping a flood would take.
constexpr qint64 kGrowthBoundKb = 150 * 1024;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out += static_cast<char>(value);
    return out;
}

QByteArray negotiationFlood(int commands)
{
    const char verbs[] = { DO, DONT, WILL, WONT };
    QByteArray flood;
    QRandomGenerator random(9);
    for (int i = 0; i < commands; ++i) {
        flood += IAC;
        flood += verbs[random.bounded(4)];
        flood += static_cast<char>(random.bounded(256));
        if (i % 97 == 0)
            flood += bytes({ IAC, SB, TTYPE, 1, IAC, SE });
        if (i % 101 == 0)
            flood += bytes({ IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE });
    }
    return flood;
}

} // namespace

// The whole client with its real session, terminal and players against worlds that misbehave.
// Every test ends by showing that the client still works and that memory stayed bounded.
class FaultsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString previous;
    FakePrompts *prompts = nullptr;
    QtEventPump pump;
    QtMousePointer pointer;
    frmMain *window = nullptr;
    qint64 startKb = 0;

    QString screen() const
    {
        auto *vt
            = window->terminalWindow() ? qobject_cast<VtWidget *>(window->terminalWindow()->Vt1) : nullptr;
        return vt ? vt->visibleText() : QString();
    }
    QString status() const { return window->statusLine().statusText(); }
    QStringList messageTexts() const
    {
        QStringList texts;
        for (const FakePrompts::Shown &shown : prompts->messages)
            texts << shown.text;
        return texts;
    }

    // Opens the connect dialog and connects with the host and port typed in.
    void connectTo(const QString &host, quint16 port)
    {
        prompts->dialogScript = [host, port](QDialog &dialog) {
            auto &connect = static_cast<frmConnect &>(dialog);
            connect.txtHost->setText(host);
            connect.txtPort->setText(QString::number(port));
            connect.Command1->click();
            return dialog.result();
        };
        window->mnuConnect_Click();
    }

    void type(const QString &keys)
    {
        QWidget *vt = window->terminalWindow()->Vt1;
        vt->setFocus();
        QTest::keyClicks(vt, keys);
        QTest::keyClick(vt, Qt::Key_Return);
    }

    void writeWorlds(const QByteArray &bytes)
    {
        QFile worlds(dir.filePath(QStringLiteral("worlds.txt")));
        QVERIFY(worlds.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(worlds.write(bytes), bytes.size());
    }

    // Once the faulty session is over, a well-behaved world works as the first one would have.
    void expectUsableAfterClose()
    {
        QTRY_VERIFY_WITH_TIMEOUT(window->connectEnabled(), 30000);
        FaultWorld good([](QTcpSocket &peer) { peer.write("Still here\r\n"); });
        connectTo(QStringLiteral("127.0.0.1"), good.port());
        QTRY_VERIFY_WITH_TIMEOUT(screen().contains(QStringLiteral("Still here")), 20000);
        type(QStringLiteral("look"));
        QTRY_VERIFY(good.received.contains("look\r\n"));
        expectBoundedMemory();
    }

    void expectBoundedMemory()
    {
        const qint64 nowKb = residentKb();
        QVERIFY2(nowKb - startKb < kGrowthBoundKb,
            qPrintable(QStringLiteral("resident memory grew from %1 kB to %2 kB").arg(startKb).arg(nowKb)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const QDir from(qEnvironmentVariable("TESSALY_SOURCE_DIR") + QStringLiteral("/start/sounds"));
        QDir().mkpath(dir.filePath(QStringLiteral("sounds")));
        for (const QString &name : from.entryList(QDir::Files))
            QFile::copy(from.filePath(name), dir.filePath(QStringLiteral("sounds/") + name));
    }

    void cleanupTestCase() { QDir::setCurrent(previous); }

    void init()
    {
        writeWorlds("Nowhere|127.0.0.1:1\n");
        prompts = new FakePrompts;
        window = new frmMain(desktopParts(*prompts, pump, pointer));
        // The tests open the connect dialog themselves.
        window->setShowConnectOnActivate(false);
        window->show();
        startKb = residentKb();
    }

    void cleanup()
    {
        window->telnet().close();
        delete window;
        window = nullptr;
        delete prompts;
        prompts = nullptr;
    }

    void aResetInTheMiddleOfAChunkEndsTheSession()
    {
        FaultWorld world([](QTcpSocket &peer) { peer.write("Before the break\r\nhalf a line \xc3"); });
        connectTo(QStringLiteral("127.0.0.1"), world.port());
        QTRY_VERIFY(screen().contains(QStringLiteral("Before the break")));
        // The reset lands between the halves of a character and inside a sound request.
        world.peer()->write("\x1b[{for");
        QTRY_COMPARE(world.peer()->bytesToWrite(), qint64(0));
        world.reset();
        expectUsableAfterClose();
    }

    void tenMegabytesWithoutALineEndAreShownAndForgotten()
    {
        FaultWorld world([](QTcpSocket &) {});
        connectTo(QStringLiteral("127.0.0.1"), world.port());
        QTRY_VERIFY(world.peer());
        world.stream("abcdefghijklmnopqrstuvwxyz0123456789", 10 * 1024 * 1024, "\r\nThe end of it\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(screen().contains(QStringLiteral("The end of it")), 120000);
        expectBoundedMemory();
        type(QStringLiteral("still typing"));
        QTRY_VERIFY(world.received.contains("still typing\r\n"));
        world.peer()->disconnectFromHost();
        expectUsableAfterClose();
    }

    void oneByteEveryFewMillisecondsMakesWholeText()
    {
        // Split characters and a line end split in two must come out whole.
        const QByteArray line = "Slowly: \xc3\xa9t\xc3\xa9 \xe2\x82\xac\r\n";
        FaultWorld world([](QTcpSocket &) {});
        connectTo(QStringLiteral("127.0.0.1"), world.port());
        QTRY_VERIFY(world.peer());
        QTimer drip;
        int sent = 0;
        connect(&drip, &QTimer::timeout, &world, [&] {
            if (sent < line.size())
                world.peer()->write(line.mid(sent++, 1));
        });
        drip.start(3);
        type(QStringLiteral("typed meanwhile"));
        QTRY_VERIFY_WITH_TIMEOUT(screen().contains(QString::fromUtf8("Slowly: été €")), 20000);
        QTRY_VERIFY(world.received.contains("typed meanwhile\r\n"));
        QCOMPARE(window->telnet().state(), int(TelnetSession::Connected));
        world.peer()->disconnectFromHost();
        expectUsableAfterClose();
    }

    void aWorldThatNeverReadsWhileTheUserTypesAndPastes()
    {
        FaultWorld world([](QTcpSocket &) {});
        connectTo(QStringLiteral("127.0.0.1"), world.port());
        QTRY_VERIFY(world.peer());
        QTRY_COMPARE(window->telnet().state(), int(TelnetSession::Connected));
        world.stopReading();

        // Paste until the client says its send buffer is full; the kernel buffers take a few
        // megabytes first.
        const QString block
            = QString(QStringLiteral("pasted text that the world never reads ")).repeated(1600)
            + QLatin1Char('\n');
        QGuiApplication::clipboard()->setText(block.repeated(8));
        QWidget *vt = window->terminalWindow()->Vt1;
        bool warned = false;
        for (int round = 0; round < 60 && !warned; ++round) {
            vt->setFocus();
            QTest::keyClick(vt, Qt::Key_Insert, Qt::ShiftModifier);
            type(QStringLiteral("typed"));
            QCoreApplication::processEvents();
            warned = !messageTexts().filter(QRegularExpression(QStringLiteral("^0 - "))).isEmpty();
        }
        QVERIFY2(warned, qPrintable(messageTexts().join(QLatin1Char('|'))));
        QCOMPARE(window->telnet().state(), int(TelnetSession::Connected));
        expectBoundedMemory();

        // Once the world reads again, what was kept goes out and new typing follows it.
        world.startReading();
        type(QStringLiteral("after the jam"));
        QTRY_VERIFY_WITH_TIMEOUT(world.received.contains("after the jam\r\n"), 60000);
        world.peer()->disconnectFromHost();
        expectUsableAfterClose();
    }

    void aWorldFloodingQueriesWhileReadingInBurstsRaisesNoBox()
    {
        // The world echoes, so the keys typed during the flood go out one at a time.
        FaultWorld world([](QTcpSocket &peer) { peer.write(bytes({ IAC, WILL, ECHO })); });
        connectTo(QStringLiteral("127.0.0.1"), world.port());
        QTRY_VERIFY(world.peer());
        QTRY_VERIFY(window->telnet().serverEchoes());
        // The world reads a little now and then; a box stays open a while, as it would until the
        // player gets to it.
        world.readInBursts(256 * 1024, 250);
        prompts->whileMessageOpen = [] { QTest::qWait(300); };
        const QByteArray queries = "\x1b[6n\x1b[c";
        world.stream(queries, queries.size() * 1024 * 1024, "\r\nAfter the queries\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(world.streamed > 4 * 1024 * 1024, 60000);
        type(QStringLiteral("typed meanwhile"));
        QTRY_VERIFY_WITH_TIMEOUT(screen().contains(QStringLiteral("After the queries")), 120000);
        world.startReading();
        QTRY_VERIFY_WITH_TIMEOUT(world.received.contains("typed meanwhile\r\n"), 30000);
        // The answers never read were dropped unannounced; no typed text was lost to them.
        QVERIFY2(prompts->messages.isEmpty(), qPrintable(messageTexts().join('|')));
        QCOMPARE(window->telnet().state(), int(TelnetSession::Connected));
        expectBoundedMemory();
        type(QStringLiteral("look"));
        QTRY_VERIFY(world.received.contains("look\r\n"));
        world.peer()->disconnectFromHost();
        expectUsableAfterClose();
    }

    void aFloodOfNegotiationsLeavesTheSessionWorking()
    {
        FaultWorld world(
            [](QTcpSocket &peer) { peer.write(negotiationFlood(200000) + "After the storm\r\n"); });
        connectTo(QStringLiteral("127.0.0.1"), world.port());
        QTRY_VERIFY_WITH_TIMEOUT(screen().contains(QStringLiteral("After the storm")), 60000);
        QVERIFY(!screen().contains(QChar(0xFF)));
        QCOMPARE(window->telnet().state(), int(TelnetSession::Connected));
        type(QStringLiteral("look"));
        QTRY_VERIFY(world.received.contains("look"));
        expectBoundedMemory();
        world.peer()->disconnectFromHost();
        expectUsableAfterClose();
    }

    void aCloseDuringNegotiationEndsTheSession_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("questions unanswered") << bytes({ IAC, DO, TTYPE, IAC, WILL, ECHO, IAC, DO, NAWS });
        QTest::newRow("inside a subnegotiation") << bytes({ IAC, WILL, SGA, IAC, SB, TTYPE, 1, 'x' });
        QTest::newRow("after a lone IAC") << QByteArray("text then ") + IAC;
        QTest::newRow("compression started, then junk")
            << bytes({ IAC, WILL, COMPRESS2, IAC, SB, COMPRESS2, IAC, SE }) + QByteArray(64, '\x5a');
    }

    void aCloseDuringNegotiationEndsTheSession()
    {
        QFETCH(QByteArray, sent);
        FaultWorld world([sent](QTcpSocket &peer) {
            peer.write(sent);
            peer.disconnectFromHost();
        });
        connectTo(QStringLiteral("127.0.0.1"), world.port());
        QTRY_VERIFY(world.peer());
        expectUsableAfterClose();
    }

    void aPortWhereNothingListensIsRefused()
    {
        connectTo(QStringLiteral("127.0.0.1"), closedPort());
        QTRY_VERIFY(!messageTexts().isEmpty());
        QVERIFY2(messageTexts().constFirst().startsWith(QStringLiteral("1 - ")),
            qPrintable(messageTexts().join('|')));
        expectUsableAfterClose();
    }

    void aHostNameThatDoesNotResolve()
    {
        connectTo(QStringLiteral("no-such-world.invalid"), 4000);
        QTRY_VERIFY_WITH_TIMEOUT(!messageTexts().isEmpty(), 40000);
        QVERIFY2(messageTexts().constFirst().startsWith(QStringLiteral("2 - ")),
            qPrintable(messageTexts().join('|')));
        expectUsableAfterClose();
    }

    void aWorldListOfAMillionLines()
    {
        QByteArray lines;
        lines.reserve(30 * 1000 * 1000);
        for (int i = 0; i < 1000 * 1000; ++i)
            lines += "World number " + QByteArray::number(i)
                + "|127.0.0.1:" + QByteArray::number(1000 + i % 60000) + '\n';
        writeWorlds(lines);
        lines.clear();
        lines.squeeze();
        int listed = -1;
        prompts->dialogScript = [&listed](QDialog &dialog) {
            listed = static_cast<frmConnect &>(dialog).List1->count();
            dialog.reject();
            return int(QDialog::Rejected);
        };
        window->mnuConnect_Click();
        QCOMPARE(listed, 100);
        expectBoundedMemory();
    }

    void aWorldListOfHugeNamesShowsTheDialogAtOnce()
    {
        FaultWorld good([](QTcpSocket &peer) { peer.write("Behind the long names\r\n"); });
        const char32_t noGlyph = 0x10FFFD;
        const QByteArray unrenderable = QString::fromUcs4(&noGlyph, 1).toUtf8();
        const qsizetype about1MiB = (1 << 20) - 64;
        writeWorlds(QByteArray(about1MiB, 'a') + '\n' + unrenderable.repeated(about1MiB / 4) + '\n'
            + QByteArray(3 * 1024 * 1024, 'b') + "\nGood|127.0.0.1:" + QByteArray::number(good.port())
            + '\n');
        prompts->dialogScript = [this](QDialog &dialog) {
            auto &connect = static_cast<frmConnect &>(dialog);
            dialog.show();
            [&] { QVERIFY(QTest::qWaitForWindowExposed(&dialog)); }();
            connect.List1->viewport()->repaint();
            [&] {
                QCOMPARE(connect.List1->count(), 4);
                for (int row = 0; row < 3; ++row) {
                    const QString shown = connect.List1->item(row)->text();
                    QVERIFY2(
                        shown.size() <= WorldList::kMaxShownNameChars + 1 && shown.endsWith(QChar(0x2026)),
                        qPrintable(shown.left(120)));
                }
                QCOMPARE(connect.List1->item(0)->data(frmConnect::FullNameRole).toString(),
                    QString(about1MiB, QLatin1Char('a')));
                QCOMPARE(connect.List1->item(3)->text(), QStringLiteral("Good"));
                // The dialog answers keys at once: the world at the end fills the fields.
                connect.List1->setFocus();
                QTest::keyClick(connect.List1, Qt::Key_End);
                QCOMPARE(connect.txtHost->text(), QStringLiteral("127.0.0.1"));
            }();
            connect.Command1->click();
            return dialog.result();
        };
        window->mnuConnect_Click();
        QTRY_VERIFY_WITH_TIMEOUT(screen().contains(QStringLiteral("Behind the long names")), 20000);
        expectBoundedMemory();
    }

    void aWorldListOfBinaryGarbage()
    {
        QByteArray garbage(4 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator random(17);
        random.fillRange(reinterpret_cast<quint32 *>(garbage.data()), garbage.size() / 4);
        writeWorlds(garbage);
        int listed = -1;
        prompts->dialogScript = [&listed](QDialog &dialog) {
            listed = static_cast<frmConnect &>(dialog).List1->count();
            dialog.reject();
            return int(QDialog::Rejected);
        };
        window->mnuConnect_Click();
        QVERIFY(listed >= 0 && listed <= 100);
        expectBoundedMemory();
        // The dialog read from a fresh file next time still connects by typed host and port.
        expectUsableAfterClose();
    }

    void soundFilesThatAreCorruptOrVanishWhilePlaying()
    {
        const QString sounds = dir.filePath(QStringLiteral("sounds/"));
        auto writeFile = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
        };
        QVERIFY(writeFile(sounds + QStringLiteral("broken.mid"),
            QByteArray("MThd\0\0\0\6\0\1\0\1", 12) + QByteArray(300, '\x90')));
        QVERIFY(writeFile(sounds + QStringLiteral("broken.wav"),
            QByteArray("RIFF\xff\xff\xff\x7fWAVEfmt ", 16) + QByteArray(500, '\x01')));
        QVERIFY(writeFile(sounds + QStringLiteral("empty.wav"), QByteArray()));
        QVERIFY(QFile::copy(sounds + QStringLiteral("dungeon.wav"), sounds + QStringLiteral("going.wav")));
        QVERIFY(QFile::copy(sounds + QStringLiteral("forest.mid"), sounds + QStringLiteral("leaving.mid")));

        FaultWorld world([](QTcpSocket &) {});
        connectTo(QStringLiteral("127.0.0.1"), world.port());
        QTRY_VERIFY(world.peer());
        world.peer()->write("One \x1b[{broken;1}\x1b[[broken;1]\r\n");
        QTRY_VERIFY(screen().contains(QStringLiteral("One")));
        world.peer()->write("Two \x1b[[empty;0]\r\n");
        QTRY_VERIFY(screen().contains(QStringLiteral("Two")));
        world.peer()->write("Three \x1b[{leaving;1}\x1b[[going;1]\r\n");
        QTRY_VERIFY(screen().contains(QStringLiteral("Three")));
        QVERIFY(QFile::remove(sounds + QStringLiteral("going.wav")));
        QVERIFY(QFile::remove(sounds + QStringLiteral("leaving.mid")));
        world.peer()->write("Four \x1b[{leaving;1}\x1b[[going;1]\r\n");
        QTRY_VERIFY(screen().contains(QStringLiteral("Four")));
        // Player trouble goes to the status line, never into a dialog, and the session goes on.
        QVERIFY2(prompts->messages.isEmpty(), qPrintable(messageTexts().join('|')));
        QCOMPARE(window->telnet().state(), int(TelnetSession::Connected));
        type(QStringLiteral("still here"));
        QTRY_VERIFY(world.received.contains("still here\r\n"));
        world.peer()->disconnectFromHost();
        expectUsableAfterClose();
    }
};

QTEST_MAIN(FaultsTest)
#include "FaultsTest.moc"
