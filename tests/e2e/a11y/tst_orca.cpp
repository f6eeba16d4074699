// A blind player's session, with the real screen reader: the real client and the demo world run
// on a desktop of their own with Orca, keys are pressed as a player presses them, and what Orca
// says is read from its debug log. The desktop must start: nothing here is skipped.
#include <QtTest>

#include <QLocale>
#include <QProcess>
#include <QTcpServer>

#include "e2e/a11y/ScreenReaderDesktop.h"

namespace {

constexpr int kSpeechMs = 15000;

QRegularExpression said(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
}

QString exactly(const QString &text)
{
    return QLatin1Char('^') + QRegularExpression::escape(text) + QLatin1Char('$');
}

} // namespace

class OrcaSessionTest : public QObject {
    Q_OBJECT

private:
    ScreenReaderDesktop desktop;
    QTemporaryDir start;
    QProcess world;
    QProcess client;
    QString closedPort;

    static QString binary(const char *name)
    {
        return qEnvironmentVariable("TESSALY_BINARY_DIR") + QLatin1Char('/') + QLatin1String(name);
    }

    // What Orca said after `from` that `pattern` finds, waiting for it; empty, with all that
    // was said shown, when it does not come.
    QString heard(qint64 from, const QString &pattern, int ms = kSpeechMs)
    {
        const QString text = desktop.waitForSpeech(from, said(pattern), ms);
        if (text.isEmpty()) {
            qWarning().noquote() << "waited for" << pattern << "; Orca said:" << desktop.speechSince(from);
            qWarning().noquote() << "and was told:" << desktop.eventsSince(from);
        }
        return text;
    }

    // Presses keys and waits for Orca to say something `pattern` finds.
    QString press(const QStringList &keys, const QString &pattern, int ms = kSpeechMs)
    {
        const qint64 from = desktop.mark();
        if (!ScreenReaderDesktop::keys(keys))
            return QStringLiteral("<xdotool failed>");
        return heard(from, pattern, ms);
    }

    // Presses keys and waits until Orca has been told that the menu entry `entry` has the focus.
    // (Qt tells again of the window's activation as a menu takes the keyboard, sometimes after
    // the entry, and Orca then says the entry no more.)
    bool openMenu(const QStringList &keys, const QString &entry)
    {
        const qint64 from = desktop.mark();
        return ScreenReaderDesktop::keys(keys)
            && desktop.waitForLog(from,
                QRegularExpression(QStringLiteral("EVENT MANAGER: focus: for \\[menu item \\| ")
                    + QRegularExpression::escape(entry)));
    }

    // Presses keys and waits until the window titled `title` has the X focus and Orca has been
    // told of its activation.
    bool windowActivated(const QStringList &keys, const QString &title)
    {
        const qint64 from = desktop.mark();
        if (!ScreenReaderDesktop::keys(keys) || !ScreenReaderDesktop::waitForFocus(title))
            return false;
        if (desktop.waitForLog(from,
                QRegularExpression(QStringLiteral("EVENT MANAGER: window:activate for \\[frame \\| ")
                    + QRegularExpression::escape(title) + QStringLiteral("\\]"))))
            return true;
        qWarning().noquote() << "no activation of" << title
                             << "; Orca was told:" << desktop.eventsSince(from);
        return false;
    }

    // Types a line into the terminal and waits for what `pattern` finds.
    QString typeLine(const QString &line, const QString &pattern)
    {
        const qint64 from = desktop.mark();
        if (!ScreenReaderDesktop::type(line) || !ScreenReaderDesktop::keys({ "Return" }))
            return QStringLiteral("<xdotool failed>");
        return heard(from, pattern);
    }

    bool startClient()
    {
        const qint64 from = desktop.mark();
        client.setWorkingDirectory(start.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(binary("tessaly"), {});
        // Orca names the dialog the client opens at start once the client is on the bus; the
        // first start on a fresh machine builds font and bus caches first.
        return client.waitForStarted()
            && !desktop.waitForSpeech(from, said(QStringLiteral("^Vellmoor Server dialog")), 60000).isEmpty()
            && ScreenReaderDesktop::waitForFocus(QStringLiteral("Vellmoor Server"));
    }

    void stopClient()
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished();
        }
    }

private slots:
    void initTestCase()
    {
        const QString failed = desktop.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        world.start(binary("tessaly-demo-world"), { QStringLiteral("--port"), QStringLiteral("0") });
        QVERIFY(world.waitForStarted());
        QTRY_VERIFY(world.canReadLine());
        const QByteArray line = world.readLine().trimmed();
        QVERIFY2(line.startsWith("listening on "), line.constData());
        {
            // A port nobody listens on: taken and given back.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = QString::number(probe.serverPort());
        }
        QFile worlds(start.filePath(QStringLiteral("worlds.txt")));
        QVERIFY(worlds.open(QIODevice::WriteOnly));
        worlds.write("Demo World|127.0.0.1:" + line.mid(13)
            + "\nNobody Home|127.0.0.1:" + closedPort.toLatin1() + "\n");
        worlds.close();
        // The world's sounds, but for the step: its absence is an error the player must hear.
        QDir().mkpath(start.filePath(QStringLiteral("sounds")));
        const QDir sounds(qEnvironmentVariable("TESSALY_SOURCE_DIR") + QStringLiteral("/start/sounds"));
        for (const QString &name : sounds.entryList(QDir::Files)) {
            if (name != QLatin1String("step.wav"))
                QFile::copy(sounds.filePath(name), start.filePath(QStringLiteral("sounds/") + name));
        }
    }

    void cleanup() { stopClient(); }

    void cleanupTestCase()
    {
        world.kill();
        world.waitForFinished();
    }

    void connectHearTheSessionPageBackAndReadTheStatusBar()
    {
        QVERIFY(startClient());
        // Host, port, Connect, then the list: it names its current world on entry.
        QVERIFY(!press({ "Tab", "Tab" }, QStringLiteral("^Connect push button")).isEmpty());
        QVERIFY(!press({ "Tab" }, exactly(QStringLiteral("Demo World."))).isEmpty());
        // Down then Up selects the first world; Return presses Connect.
        QVERIFY(!press({ "Down" }, QStringLiteral("^Nobody Home")).isEmpty());
        QVERIFY(!press({ "Up" }, QStringLiteral("^Demo World")).isEmpty());
        // The status line's news is spoken as it happens, and so is the world's text.
        QVERIFY(!press({ "Return" }, QStringLiteral("^127\\.0\\.0\\.1 .* CONNECTED at ")).isEmpty());
        QVERIFY(!heard(0, QStringLiteral("By what name shall you be known")).isEmpty());

        QVERIFY(!typeLine(QStringLiteral("Tester"), QStringLiteral("Password")).isEmpty());
        QVERIFY(!typeLine(QStringLiteral("sesame"), QStringLiteral("Emberfall Town Square")).isEmpty());
        // Walking plays the step, which is missing: the error is heard without asking.
        QVERIFY(
            !typeLine(QStringLiteral("north"), QStringLiteral("^MCI Control #1: Error 1 \\(.*step\\.wav\\)"))
                 .isEmpty());
        for (int i = 0; i < 3; ++i)
            QVERIFY(!typeLine(QStringLiteral("help"), QStringLiteral("leave the world")).isEmpty());

        // Paging back speaks the page now shown, with the welcome that scrolled away.
        const QString page = press({ "shift+Prior" }, QStringLiteral("Welcome to Emberfall, Tester!"));
        QVERIFY(!page.isEmpty());
        QVERIFY2(!page.contains(QLatin1String("page up")), qPrintable(page));
        QVERIFY(!press({ "shift+Next" }, QStringLiteral("leave the world")).isEmpty());

        // Orca's read-the-status-bar command (Insert+Enter on the keypad, twice) reads each panel:
        // the status line, the lock keys with their state, the date and the time (the last).
        auto readStatusBar = [&] {
            const qint64 at = desktop.mark();
            if (!ScreenReaderDesktop::keys({ "Insert+KP_Enter", "Insert+KP_Enter" })
                || heard(at, QStringLiteral("^\\d+:\\d\\d")).isEmpty())
                return QString();
            return desktop.speechSince(at).join(QLatin1Char('|'));
        };
        QString bar = readStatusBar();
        QVERIFY2(
            bar.contains(QRegularExpression(QStringLiteral("Error 1 \\(.*step\\.wav\\)"))), qPrintable(bar));
        QVERIFY2(
            bar.contains(QLatin1String("CAPS off")) && bar.contains(QLatin1String("NUM o")), qPrintable(bar));
        QVERIFY2(bar.contains(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat)),
            qPrintable(bar));
        QVERIFY(!press({ "Caps_Lock" }, QStringLiteral("caps lock")).isEmpty());
        bar = readStatusBar();
        QVERIFY(ScreenReaderDesktop::keys({ "Caps_Lock" }));
        QVERIFY2(bar.contains(QLatin1String("CAPS on")), qPrintable(bar));

        // The world ends the session: that too is heard.
        QVERIFY(!typeLine(QStringLiteral("quit"), QStringLiteral("CLOSED")).isEmpty());
    }

    void refusedConnectionIsHeard()
    {
        QVERIFY(startClient());
        QVERIFY(!press({ "Tab", "Tab", "Tab" }, QStringLiteral("^Demo World")).isEmpty());
        QVERIFY(!press({ "Down" }, QStringLiteral("^Nobody Home")).isEmpty());
        // The status line's own text, spoken from the notification; the message box says it
        // without the "telnet #".
        QVERIFY(!press({ "Return" }, exactly(QStringLiteral("telnet #1 - Connection refused."))).isEmpty());
        QVERIFY(!press({ "Return" }, exactly(QStringLiteral("Telnet -- connection closed."))).isEmpty());
    }

    // Alt+H, Down, Return after the About box has been open: the Alt of the chord, held back by
    // the screen reader, used to close the menu the chord had opened.
    void exitAfterTheAboutBoxEveryTime()
    {
        for (int round = 0; round < 3; ++round) {
            QVERIFY(startClient());
            QVERIFY(!press({ "Escape" }, QStringLiteral("^Gravewind frame")).isEmpty());
            QVERIFY(ScreenReaderDesktop::waitForFocus(QStringLiteral("Gravewind")));
            QVERIFY(openMenu({ "alt+e" }, QStringLiteral("About Gravewind...")));
            QVERIFY(!press({ "Return" }, QStringLiteral("^About Tessaly dialog")).isEmpty());
            QVERIFY(ScreenReaderDesktop::waitForFocus(QStringLiteral("About Tessaly")));
            // As the box closes, Qt tells of the frame's deactivation and activation in an order
            // that depends on when the window manager moves the focus; Orca may then say nothing.
            // What the chord needs is the frame active again, on the screen and for Orca.
            QVERIFY(windowActivated({ "Return" }, QStringLiteral("Gravewind")));
            QVERIFY(openMenu({ "alt+h" }, QStringLiteral("Connect...")));
            QVERIFY(!press({ "Down", "Down", "Down" }, QStringLiteral("^Exit")).isEmpty());
            QVERIFY(ScreenReaderDesktop::keys({ "Return" }));
            QVERIFY2(client.waitForFinished(10000), qPrintable(QStringLiteral("round %1").arg(round + 1)));
            QCOMPARE(client.exitCode(), 0);
        }
    }

    // F10 opens the menu bar at its first menu.
    void f10OpensTheMenuBar()
    {
        QVERIFY(startClient());
        QVERIFY(!press({ "Escape" }, QStringLiteral("^Gravewind frame")).isEmpty());
        QVERIFY(ScreenReaderDesktop::waitForFocus(QStringLiteral("Gravewind")));
        QVERIFY(openMenu({ "F10" }, QStringLiteral("Connect...")));
        QVERIFY(!press({ "Right" }, QStringLiteral("^Tile Horizontally")).isEmpty());
        QVERIFY(!press({ "Right" }, QStringLiteral("^About Gravewind")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(OrcaSessionTest)
#include "tst_orca.moc"
