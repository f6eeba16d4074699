#include <QtTest>

#include <QMdiArea>

#include "FakeMediaPlayer.h"
#include "FakeTelnetSession.h"
#include "FakeTerminal.h"
#include "FakeUi.h"
#include "terminal/frmTelnet.h"

// Answers "CurrentHDPI" by name, as the display-capabilities object does.
class FakeScrRes : public QObject {
    Q_OBJECT
public:
    explicit FakeScrRes(qint32 dpi, QObject **lastWindow, QObject *parent = nullptr)
        : QObject(parent)
        , m_dpi(dpi)
        , m_lastWindow(lastWindow)
    {
    }
    Q_INVOKABLE qint32 CurrentHDPI(QObject *objForm)
    {
        *m_lastWindow = objForm;
        return m_dpi;
    }

private:
    qint32 m_dpi;
    QObject **m_lastWindow;
};

class frmTelnetTest : public QObject {
    Q_OBJECT

private:
    QMdiArea *area = nullptr;
    FakeTelnetSession *telnet = nullptr;
    FakePrompts *prompts = nullptr;
    FakeMousePointer *pointer = nullptr;
    QList<bool> connectEnabled;
    QString host = QStringLiteral("mud.example");
    QString port = QStringLiteral("7000");
    QSizeF mainClient { 15000, 10000 };
    frmTelnet::ScreenMetrics screen { 1600 * 15, 15, 15 };
    qint32 dpi = 96;
    int forcedColumns = 0;
    QObject *askedWindow = nullptr;

    frmTelnet *load()
    {
        frmTelnet::Parts parts;
        parts.makeTerminal = [this](QWidget *parent) -> Terminal * {
            auto *vt = new FakeTerminal(parent);
            vt->m_forcedColumns = forcedColumns;
            return vt;
        };
        parts.makePlayer = [](QObject *parent) -> MediaPlayer * { return new FakeMediaPlayer(parent); };
        parts.makeScrRes
            = [this](QObject *parent) -> QObject * { return new FakeScrRes(dpi, &askedWindow, parent); };
        parts.hdcFor = [](QWidget *) { return 42; };
        parts.screen = [this](const QWidget *) { return screen; };
        frmTelnet::Links links { *telnet, *prompts, *pointer, [this] { return host; },
            [this] { return port; }, [this] { return mainClient; },
            [this](bool on) { connectEnabled << on; } };
        auto *window = new frmTelnet(parts, links);
        area->addSubWindow(window);
        window->show();
        window->Form_Load();
        return window;
    }

    static FakeTerminal &vt(frmTelnet *w) { return static_cast<FakeTerminal &>(w->terminal()); }
    static FakeMediaPlayer &player(MediaPlayer &p) { return static_cast<FakeMediaPlayer &>(p); }

private slots:
    void init()
    {
        area = new QMdiArea;
        area->resize(1000, 700);
        area->show();
        telnet = new FakeTelnetSession;
        prompts = new FakePrompts;
        pointer = new FakeMousePointer;
        connectEnabled.clear();
        host = QStringLiteral("mud.example");
        port = QStringLiteral("7000");
        mainClient = { 15000, 10000 };
        screen = { 1600 * 15, 15, 15 };
        dpi = 96;
        forcedColumns = 0;
        askedWindow = nullptr;
    }

    void cleanup()
    {
        delete area;
        delete pointer;
        delete prompts;
        delete telnet;
    }

    void designBeforeTheSetUp()
    {
        frmTelnet::Parts parts;
        parts.makeTerminal = [](QWidget *parent) -> Terminal * { return new FakeTerminal(parent); };
        parts.makePlayer = [](QObject *parent) -> MediaPlayer * { return new FakeMediaPlayer(parent); };
        frmTelnet::Links links { *telnet, *prompts, *pointer, {}, {}, {}, {} };
        frmTelnet window(parts, links);
        QCOMPARE(window.windowTitle(), QStringLiteral("Telnet"));
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(window.widget()->palette().color(QPalette::Window), QColor(128, 0, 0));
        QCOMPARE(window.MMControl1->deviceType(), QStringLiteral("WaveAudio"));
        QCOMPARE(window.MMControl2->deviceType(), QStringLiteral("Sequencer"));
        QCOMPARE(vt(&window).leftTwips(), 120.0);
        QCOMPARE(vt(&window).topTwips(), 120.0);
        QCOMPARE(window.property("hdc").toInt(), 0); // no device context without the display layer
    }

    void setUpAppliesTheSettingsThenTheFontThenPlacesTheTerminalAndConnects()
    {
        mainClient = { 15000, 9990 }; // whole pixels at 15 twips each
        frmTelnet *w = load();
        QStringList log = vt(w).log;
        // Drop what construction set, before the set-up began.
        log = log.mid(log.indexOf(QStringLiteral("Answerback=")));
        // Height and width come from the whole main client area less the terminal's design margins.
        for (const char *setting :
            { "Answerback=", "NewLineMode=false", "ReverseVideo=false", "AutoWrap=true", "BackColor=0,0,0",
                "CursorVisible=true", "RepaintCapMs=40", "BoldColor=255,255,255", "ScrollbackPages=300",
                "Columns=80", "CursorStyle=0", "ForeColor=128,128,128", "Height=9750", "BellMode=0",
                "LineSpacingPx=0", "ApplicationKeypad=false", "ApplicationCursorKeys=false",
                "CursorBlinkTenths=5", "TabStops=9,17,25,33,41,49,57,65,73", "Width=14760" })
            QVERIFY2(log.contains(QLatin1String(setting)), setting);
        // The orderings that change the outcome: the font is chosen from the columns read back after
        // they are set; the size is for the font chosen; the terminal is placed last, from the cell
        // size of that font and the final rows.
        const auto at = [&log](const char *start) {
            for (int i = 0; i < log.size(); ++i) {
                if (log[i].startsWith(QLatin1String(start)))
                    return i;
            }
            return -1;
        };
        const int columns = at("Columns=80"), font = at("FontName=VT220_ascii"), size = at("FontSize=");
        const int rows = at("Rows=30"), place = at("Move=");
        QVERIFY(columns >= 0 && rows >= 0);
        QVERIFY(columns < font && font < size && size < place && rows < place);
        QCOMPARE(place, log.size() - 1);
        QCOMPARE(pointer->log, QStringList { "busy" });
        QCOMPARE(telnet->log, QStringList { "connectToHost=mud.example,7000" });
        QCOMPARE(askedWindow, w);
    }

    // The stored 24 by 80 is only the session's default: the world hears the terminal's size.
    void theSessionIsToldTheTerminalsSizeBeforeConnectingAndOnChange()
    {
        screen = { 1023 * 15, 15, 15 };
        frmTelnet *w = load();
        QCOMPARE(telnet->windowSize, QSize(80, 25));
        vt(w).setRows(30);
        QCOMPARE(telnet->windowSize, QSize(80, 30));
    }

    void aPromptFromTheWorldIsMarkedInTheTerminal()
    {
        frmTelnet *w = load();
        emit telnet->promptReceived();
        QCOMPARE(vt(w).log.last(), QStringLiteral("markPrompt"));
    }

    void workedExampleGeometry()
    {
        // 1600 px, 96 dpi: 24 points, 2 reserve columns; force the example's 3 by a narrower screen.
        screen = { 1100 * 15, 15, 15 };
        frmTelnet *w = load();
        QCOMPARE(vt(w).fontSize(), 16.0);
        // Cell 10 x 20, 80 columns, 3 reserve, 30 rows.
        QCOMPARE(w->geometry(), QRect(1125 / 15, 200 / 15, 12750 / 15, 9600 / 15));
        QCOMPARE(vt(w).log.last(), QStringLiteral("Move=150,300,12450,9000"));
    }

    void narrowScreenTakesTwentyFiveRows()
    {
        screen = { 1023 * 15, 15, 15 };
        dpi = 120;
        frmTelnet *w = load();
        QCOMPARE(vt(w).Rows(), 25);
        QCOMPARE(vt(w).fontSize(), 11.0);
    }

    void columnReadBackOtherThan80TakesTheLucidaRows()
    {
        forcedColumns = 132;
        screen = { 1280 * 15, 15, 15 };
        frmTelnet *w = load();
        QVERIFY(vt(w).log.contains(QStringLiteral("FontName=Lucida Console")));
        QCOMPARE(vt(w).fontSize(), 11.0);
        // Sized for 132 columns with 3 reserve: 10 x (132 + 3) x 15 twips.
        QCOMPARE(vt(w).widthTwips(), 20250.0);
        QVERIFY(!vt(w).log.mid(vt(w).log.indexOf("Columns=80") + 1).join(',').contains("Columns="));
    }

    void windowWiderThanTheScreenIsClampedAndMayGoNegative()
    {
        screen = { 800 * 15, 15, 15 }; // narrower than the 12750-twip window
        mainClient = { 9000, 6000 };
        frmTelnet *w = load();
        QCOMPARE(w->width() * 15, 12000);
        QVERIFY(w->geometry().left() < 0);
        QVERIFY(w->geometry().top() < 0);
    }

    void portFieldGivesTheConnectPort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("want");
        QTest::newRow("plain") << "7000" << 7000;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("half down to even") << "22.5" << 22;
        QTest::newRow("half up to even") << "23.5" << 24;
        QTest::newRow("leading blanks") << "  12abc" << 12;
    }

    void portFieldGivesTheConnectPort()
    {
        QFETCH(QString, text);
        QFETCH(int, want);
        port = text;
        load();
        QCOMPARE(telnet->log.last(), QStringLiteral("connectToHost=mud.example,%1").arg(want));
    }

    void typedTextIsSentOnlyWhileConnectedAndNotEmpty_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        QTest::newRow("connected") << 2 << "look\r" << true;
        QTest::newRow("connected but empty") << 2 << "" << false;
        QTest::newRow("connecting") << 1 << "look\r" << false;
        QTest::newRow("closing") << 3 << "look\r" << false;
        QTest::newRow("closed") << 0 << "look\r" << false;
    }

    void typedTextIsSentOnlyWhileConnectedAndNotEmpty()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(bool, sent);
        frmTelnet *w = load();
        telnet->log.clear();
        telnet->m_state = state;
        vt(w).type(text);
        QCOMPARE(telnet->log, sent ? QStringList { QStringLiteral("send=") + text } : QStringList());
        // The terminal's answers to queries follow the same rule but go out as answers.
        telnet->log.clear();
        vt(w).answer(text);
        QCOMPARE(telnet->log, sent ? QStringList { QStringLiteral("answer=") + text } : QStringList());
    }

    void closeWhileNotClosedAsksAndNoKeepsEverything_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("connecting") << 1;
        QTest::newRow("connected") << 2;
        QTest::newRow("closing") << 3;
        QTest::newRow("undefined") << 7;
    }

    void closeWhileNotClosedAsksAndNoKeepsEverything()
    {
        QFETCH(int, state);
        QPointer<frmTelnet> w = load();
        telnet->m_state = state;
        telnet->log.clear();
        prompts->answers << QMessageBox::No;
        QVERIFY(!w->close());
        QCOMPARE(prompts->messages.size(), 1);
        const FakePrompts::Shown &box = prompts->messages[0];
        QCOMPARE(box.text, QStringLiteral("You are still connected...\r\nDo you want to close the session?"));
        QCOMPARE(box.title, QStringLiteral("Telnet"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(box.defaultButton, QMessageBox::Yes);
        QVERIFY(w);
        QVERIFY(telnet->log.isEmpty());
        QVERIFY(!player(*w->MMControl1).commands.contains("Close"));
        QVERIFY(connectEnabled.isEmpty());
    }

    void closeAnsweredYesUnloadsInOrder()
    {
        QPointer<frmTelnet> w = load();
        telnet->m_state = TelnetSession::Connected;
        telnet->log.clear();
        FakeMediaPlayer &sound = player(*w->MMControl1);
        FakeMediaPlayer &music = player(*w->MMControl2);
        sound.log.clear();
        music.log.clear();
        prompts->answers << QMessageBox::Yes;
        QVERIFY(w->close());
        // The window is deleted later; its players are still there to read.
        QCOMPARE(sound.log, (QStringList { "Notify=false", "Wait=true", "Command=Close" }));
        QCOMPARE(music.log, (QStringList { "Notify=false", "Wait=true", "Command=Close" }));
        QCOMPARE(telnet->log, QStringList { "close" });
        QCOMPARE(connectEnabled, QList<bool> { true });
        QTRY_VERIFY(!w);
    }

    void closeWithNoSessionAsksNothing()
    {
        QPointer<frmTelnet> w = load();
        telnet->m_state = TelnetSession::Closed;
        QVERIFY(w->close());
        QVERIFY(prompts->messages.isEmpty());
        QCOMPARE(telnet->log.last(), QStringLiteral("close"));
        QCOMPARE(connectEnabled, QList<bool> { true });
    }

    void serverEchoReachesTheTerminal()
    {
        frmTelnet *w = load();
        QVERIFY(!vt(w).serverEchoes);
        telnet->setServerEchoes(true);
        QVERIFY(vt(w).serverEchoes);
        telnet->setServerEchoes(false);
        QVERIFY(!vt(w).serverEchoes);
    }
};

QTEST_MAIN(frmTelnetTest)
#include "frmTelnetTest.moc"
