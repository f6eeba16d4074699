#include <QtTest>

#include <functional>

#include "FakeMediaPlayer.h"
#include "FakeStatusBar.h"
#include "FakeTelnetSession.h"
#include "FakeTerminal.h"
#include "FakeUi.h"
#include "session/SessionHandlers.h"
#include "session/SessionWindow.h"

namespace {

class FakeSessionWindow : public SessionWindow {
public:
    Terminal &terminal() override { return vt; }
    MediaPlayer &soundPlayer() override { return sound; }
    MediaPlayer &musicPlayer() override { return music; }
    QString caption() const override { return QStringLiteral("Telnet"); }
    void hideWindow() override { hidden = true; }

    FakeTerminal vt;
    FakeMediaPlayer sound;
    FakeMediaPlayer music;
    bool hidden = false;
};

QString esc(QString s) { return s.replace(QLatin1Char('^'), QChar(0x1B)); }

} // namespace

class SessionHandlersTest : public QObject {
    Q_OBJECT

private:
    FakeTelnetSession *telnet = nullptr;
    FakeEventPump *pump = nullptr;
    FakePrompts *prompts = nullptr;
    FakeMousePointer *pointer = nullptr;
    FakeStatusBar *status = nullptr;
    FakeSessionWindow *window = nullptr;
    SessionHandlers *handlers = nullptr;
    QList<bool> connectEnabled;
    bool windowLoaded = true;
    const QString start = QStringLiteral("/start");

    QStringList opened(const FakeMediaPlayer &player)
    {
        QStringList files;
        QString file;
        for (const QString &line : player.log) {
            if (line.startsWith(QLatin1String("FileName=")))
                file = line.mid(9);
            if (line == QLatin1String("Command=Open"))
                files << file;
        }
        return files;
    }

private slots:
    void init()
    {
        telnet = new FakeTelnetSession;
        pump = new FakeEventPump;
        prompts = new FakePrompts;
        pointer = new FakeMousePointer;
        status = new FakeStatusBar;
        window = new FakeSessionWindow;
        connectEnabled.clear();
        windowLoaded = true;
        handlers = new SessionHandlers({ *telnet, *pump, *prompts, *pointer, *status,
            [this]() -> SessionWindow * { return windowLoaded ? window : nullptr; },
            [this](bool on) { connectEnabled << on; }, start, QStringLiteral("Tessaly") });
        connect(telnet, &TelnetSession::dataArrival, handlers, &SessionHandlers::Telnet1_DataArrival);
        telnet->setPeer(QStringLiteral("mud.example"), QStringLiteral("192.0.2.7"), 4000);
    }

    void cleanup()
    {
        delete handlers;
        delete window;
        delete status;
        delete pointer;
        delete prompts;
        delete pump;
        delete telnet;
    }

    void workedExampleWritesTextThenPlaysTuneAndEffect()
    {
        telnet->arrive(esc(QStringLiteral("Hello^[{town;0}World^[[bell;1]\r\n")));
        QCOMPARE(window->vt.written, QStringList { QStringLiteral("HelloWorld\r\n") });
        QCOMPARE(opened(window->music), QStringList { start + QStringLiteral("/sounds/town.mid") });
        QCOMPARE(opened(window->sound), QStringList { start + QStringLiteral("/sounds/bell.wav") });
        QVERIFY(window->sound.commands.contains(QStringLiteral("Sound")));
        QCOMPARE(pump->calls, 2); // once before each playback
    }

    void chunkWithoutMarkupTouchesNoPlayerAndPumpsNothing()
    {
        telnet->arrive(QStringLiteral("plain text\r\n"));
        QCOMPARE(window->vt.written, QStringList { QStringLiteral("plain text\r\n") });
        QVERIFY(window->music.log.isEmpty());
        QVERIFY(window->sound.log.isEmpty());
        QCOMPARE(pump->calls, 0);
    }

    void onlyMarkupWritesEmptyText()
    {
        telnet->arrive(esc(QStringLiteral("^[[door;0]")));
        QCOMPARE(window->vt.written, QStringList { QString() });
        QVERIFY(window->sound.commands.contains(QStringLiteral("Play")));
    }

    void failingChunkWritesAndPlaysNothing()
    {
        telnet->arrive(esc(QStringLiteral("Shown?^[{town}")));
        QVERIFY(window->vt.written.isEmpty());
        QVERIFY(window->music.log.isEmpty());
    }

    void receiveCountOfZeroOrLessDoesNothingAtAll_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -1;
    }

    void receiveCountOfZeroOrLessDoesNothingAtAll()
    {
        QFETCH(int, count);
        telnet->forceNextCount(count);
        telnet->arrive(esc(QStringLiteral("text^[{town;0}")));
        QVERIFY(window->vt.log.isEmpty());
        QVERIFY(window->music.log.isEmpty());
    }

    void nestedArrivalIsHandledCompletelyBeforeTheOuterPlays()
    {
        // The first pump (before the outer PlayMusic) delivers a second chunk.
        pump->pending << [this] { telnet->arrive(esc(QStringLiteral("inner^[{crypt;0}"))); };
        telnet->arrive(esc(QStringLiteral("outer^[{town;0}")));
        QCOMPARE(window->vt.written, (QStringList { QStringLiteral("outer"), QStringLiteral("inner") }));
        QCOMPARE(opened(window->music),
            (QStringList {
                start + QStringLiteral("/sounds/crypt.mid"), start + QStringLiteral("/sounds/town.mid") }));
        // The outer request found the inner tune current and stopped it first.
        const QStringList &cmds = window->music.commands;
        QCOMPARE(cmds, (QStringList { "Open", "Play", "Stop", "Prev", "Close", "Open", "Play" }));
        QCOMPARE(window->music.tag(), start + QStringLiteral("/sounds/town.mid"));
    }

    void endlessNestedArrivalsStayBoundedAndInOrder()
    {
        // Every wait finds another chunk with markup, as under a flood.
        int sent = 0;
        std::function<void()> more = [&] {
            telnet->arrive(esc(QStringLiteral("line %1^[{town;0}^[[step;1]").arg(++sent)));
            pump->pending << more;
        };
        pump->pending << more;
        telnet->arrive(esc(QStringLiteral("line 0^[{town;0}^[[step;1]")));
        // Each level waits at most twice: a full binary tree of the allowed depth at most.
        QVERIFY(pump->calls < (1 << (SessionHandlers::kMaxDataNesting + 1)));
        QCOMPARE(window->vt.written.size(), sent + 1);
        for (int i = 0; i < window->vt.written.size(); ++i)
            QVERIFY(window->vt.written.contains(QStringLiteral("line %1").arg(i)));
        QCOMPARE(telnet->chunks.size(), 0);
    }

    void windowUnloadedDuringThePumpStopsTheChunkSafely()
    {
        pump->pending << [this] { windowLoaded = false; };
        telnet->arrive(esc(QStringLiteral("text^[{town;0}^[[bell;1]")));
        QCOMPARE(window->vt.written, QStringList { QStringLiteral("text") });
        QVERIFY(window->music.log.isEmpty());
        QVERIFY(window->sound.log.isEmpty());
    }

    void dataWithNoWindowIsDropped()
    {
        windowLoaded = false;
        telnet->arrive(QStringLiteral("late"));
        QVERIFY(window->vt.log.isEmpty());
    }

    void connectedStateRunsItsStepsAndWritesTheSummary()
    {
        window->music.presetTag(QStringLiteral("/start/sounds/old.mid"));
        window->vt.setEnabled(false);
        telnet->m_state = TelnetSession::Connected;
        handlers->Telnet1_StateChanged();
        QCOMPARE(connectEnabled, QList<bool> { false });
        QVERIFY(window->vt.isEnabled());
        QCOMPARE(window->sound.log,
            (QStringList { "DeviceType=WaveAudio", "Notify=false", "Wait=false",
                "FileName=sounds/dungeon.wav", "Command=Open", "Command=Play" }));
        QCOMPARE(window->music.log, QStringList { "Tag=" }); // emptied, nothing stopped
        QCOMPARE(pointer->log, QStringList { "default" });
        QCOMPARE(status->texts.size(), 1);
        QVERIFY2(status->texts[0].startsWith(QStringLiteral("mud.example (192.0.2.7) #4000 CONNECTED at ")),
            qPrintable(status->texts[0]));
        QVERIFY(!window->hidden);
    }

    void otherStatesWriteOnlyTheSummary_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("word");
        QTest::newRow("connecting") << 1 << "CONNECTING";
        QTest::newRow("closing") << 3 << "CLOSING";
        QTest::newRow("undefined") << 5 << "UNKNOWN";
        QTest::newRow("negative") << -1 << "UNKNOWN";
    }

    void otherStatesWriteOnlyTheSummary()
    {
        QFETCH(int, state);
        QFETCH(QString, word);
        telnet->m_state = state;
        handlers->Telnet1_StateChanged();
        QCOMPARE(status->texts.size(), 1);
        QVERIFY(
            status->texts[0].startsWith(QStringLiteral("mud.example (192.0.2.7) #4000 ") + word + " at "));
        QVERIFY(connectEnabled.isEmpty());
        QVERIFY(window->vt.log.isEmpty());
        QVERIFY(window->sound.log.isEmpty());
        QVERIFY(pointer->log.isEmpty());
        QVERIFY(!telnet->log.contains(QStringLiteral("close")));
        QVERIFY(!window->hidden);
    }

    void closedStateWritesSummaryFirstThenClearsClosesAndHides()
    {
        telnet->m_state = TelnetSession::Closed;
        handlers->Telnet1_StateChanged();
        QVERIFY(status->texts.value(0).contains(QStringLiteral(" CLOSED at ")));
        QCOMPARE(connectEnabled, QList<bool> { true });
        QCOMPARE(window->vt.log, QStringList { "ClearScreen" });
        QCOMPARE(telnet->log, QStringList { "close" });
        QVERIFY(window->hidden);
        QVERIFY(pointer->log.isEmpty());
    }

    void closedStateAfterUnloadTouchesNoWindow()
    {
        windowLoaded = false;
        telnet->m_state = TelnetSession::Closed;
        handlers->Telnet1_StateChanged();
        QCOMPARE(connectEnabled, QList<bool> { true });
        QVERIFY(window->vt.log.isEmpty());
        QVERIFY(!window->hidden);
    }

    void errorZeroIsReportedAndClosesNothing()
    {
        handlers->Telnet1_Error(0, QStringLiteral("Nothing serious"));
        QCOMPARE(status->texts, QStringList { "telnet #0 - Nothing serious" });
        QCOMPARE(prompts->messages.size(), 1);
        const FakePrompts::Shown &box = prompts->messages[0];
        QCOMPARE(box.text, QStringLiteral("0 - Nothing serious"));
        QCOMPARE(box.title, QStringLiteral("Tessaly"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QVERIFY(telnet->log.isEmpty());
        QVERIFY(window->vt.log.isEmpty());
        QVERIFY(!window->hidden);
    }

    void warningsWhileTheWarningIsOpenStackNoBox()
    {
        prompts->whileMessageOpen = [this] {
            prompts->whileMessageOpen = {};
            handlers->Telnet1_Error(0, QStringLiteral("Still full"));
            handlers->Telnet1_Error(0, QStringLiteral("Still full"));
        };
        handlers->Telnet1_Error(0, QStringLiteral("Full"));
        QCOMPARE(prompts->messages.size(), 1);
        QCOMPARE(prompts->mostOpenMessages, 1);
        QCOMPARE(status->statusText(), QStringLiteral("telnet #0 - Still full"));
        // Once closed, a new warning has its box again; an error on top of a warning has its own.
        prompts->whileMessageOpen = [this] {
            prompts->whileMessageOpen = {};
            handlers->Telnet1_Error(4, QStringLiteral("Connection reset by the server"));
        };
        handlers->Telnet1_Error(0, QStringLiteral("Full again"));
        QCOMPARE(prompts->messages.size(), 3);
        QCOMPARE(prompts->messages[2].text, QStringLiteral("4 - Connection reset by the server"));
        QCOMPARE(telnet->log, QStringList { "close" });
    }

    void errorClosesTheSessionAfterTheMessageBox()
    {
        handlers->Telnet1_Error(10061, QStringLiteral("Connection refused"));
        QCOMPARE(prompts->messages.value(0).text, QStringLiteral("10061 - Connection refused"));
        QCOMPARE(status->texts,
            (QStringList { "telnet #10061 - Connection refused", "Telnet -- connection closed." }));
        QCOMPARE(window->vt.log, QStringList { "ClearScreen" });
        QCOMPARE(telnet->log, QStringList { "close" });
        QVERIFY(window->hidden);
        QVERIFY(pointer->log.isEmpty());
    }
};

QTEST_MAIN(SessionHandlersTest)
#include "SessionHandlersTest.moc"
