#include <QtTest>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/prctl.h>

#include <csignal>

#include "components/vt/VtWidget.h"
#include "e2e/ClientHarness.h"

// The real client against Debian's TinyMUX in a game made afresh from the package's files: the
// world negotiates the character set, asks for the window size and the client's environment,
// and reports what it agreed through its own functions.
class TinyMuxTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir game;
    QProcess mux;
    quint16 port = 0;
    std::unique_ptr<ClientHarness::StartDirectory> start;

    static QString screen(const frmMain &window) { return ClientHarness::screenText(window); }

    // Each character as the keyboard would give it, letters outside Latin-1 as well.
    static void typeLine(frmMain &window, const QString &line)
    {
        QWidget *vt = window.terminalWindow()->Vt1;
        for (const QChar c : line) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(vt, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(vt, &release);
        }
        QTest::keyClick(vt, Qt::Key_Return);
    }

    bool listening() const
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(200);
    }

    bool makeGame(const QString &share, const QString &bin)
    {
        const QDir from(share);
        QDir to(game.path());
        if (!to.mkpath(QStringLiteral("data")) || !to.mkpath(QStringLiteral("text")))
            return false;
        for (const char *name : { "alias.conf", "compat.conf" }) {
            if (!QFile::copy(from.filePath(QLatin1String(name)), to.filePath(QLatin1String(name))))
                return false;
        }
        if (!QFile::copy(from.filePath(QStringLiteral("data/netmux.db")),
                to.filePath(QStringLiteral("data/netmux.db"))))
            return false;
        QFile::setPermissions(
            to.filePath(QStringLiteral("data/netmux.db")), QFile::ReadOwner | QFile::WriteOwner);
        const QDir texts(from.filePath(QStringLiteral("text")));
        for (const QString &name : texts.entryList(QDir::Files))
            QFile::link(texts.filePath(name), to.filePath(QStringLiteral("text/") + name));
        // The server starts its helpers from bin/ below the game.
        QFile::link(bin, to.filePath(QStringLiteral("bin")));
        QFile conf(from.filePath(QStringLiteral("netmux.conf")));
        QFile mine(to.filePath(QStringLiteral("netmux.conf")));
        if (!conf.open(QIODevice::ReadOnly) || !mine.open(QIODevice::WriteOnly))
            return false;
        for (const QByteArray &line : conf.readAll().split('\n'))
            mine.write(line.startsWith("port ") ? "port " + QByteArray::number(port) + '\n' : line + '\n');
        return true;
    }

private slots:
    void initTestCase()
    {
        const QString bin = QStringLiteral("/usr/lib/tinymux/game/bin");
        const QString share = QStringLiteral("/usr/share/tinymux/game");
        if (!QFile::exists(bin + QStringLiteral("/netmux"))
            || !QFile::exists(share + QStringLiteral("/netmux.conf"))) {
            // QSKIP's empty variadic part trips clang's -Wpedantic.
            QTest::qSkip("needs tinymux (scripts/deps.sh --test installs it)", __FILE__, __LINE__);
            return;
        }
        {
            // The server listens on every interface, so the port must be free on all of them.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::Any, 0));
            port = probe.serverPort();
        }
        QVERIFY(game.isValid());
        QVERIFY(makeGame(share, bin));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), bin);
        mux.setProcessEnvironment(env);
        mux.setWorkingDirectory(game.path());
        mux.setProcessChannelMode(QProcess::MergedChannels);
        // A test that dies leaves no world behind: the server goes with it.
        mux.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        mux.start(bin + QStringLiteral("/netmux"),
            { QStringLiteral("-c"), QStringLiteral("netmux.conf"), QStringLiteral("-p"),
                QStringLiteral("netmux.pid"), QStringLiteral("-e"), QStringLiteral("-") });
        QVERIFY(mux.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(mux.state() != QProcess::Running || listening(), 15000);
        QVERIFY2(mux.state() == QProcess::Running, mux.readAll().constData());
        start = std::make_unique<ClientHarness::StartDirectory>(
            "TinyMUX|127.0.0.1:" + QByteArray::number(port) + "\n");
    }

    void cleanupTestCase()
    {
        start.reset();
        if (mux.state() != QProcess::NotRunning) {
            mux.terminate();
            if (!mux.waitForFinished(10000)) {
                mux.kill();
                mux.waitForFinished();
            }
        }
    }

    void textCharsetSizeAndClientAreAsTheWorldSeesThem()
    {
        ClientHarness::Client client;
        frmMain &window = client.window;
        QTRY_VERIFY_WITH_TIMEOUT(screen(window).contains(QStringLiteral("connect <name> <password>")), 10000);
        window.terminalWindow()->Vt1->setFocus();
        typeLine(window, QStringLiteral("connect Wizard potrzebie"));
        QTRY_VERIFY_WITH_TIMEOUT(screen(window).contains(QStringLiteral("MAIL:")), 10000);

        auto *vt = qobject_cast<VtWidget *>(window.terminalWindow()->Vt1);
        QVERIFY(vt);
        typeLine(window, QStringLiteral("think TERM=[terminfo(me)] SIZE=[width(me)]x[height(me)]"));
        const QString size = QStringLiteral("SIZE=%1x%2").arg(vt->Columns()).arg(vt->Rows());
        QTRY_VERIFY2(screen(window).contains(QStringLiteral("TERM=vt320 telnet unicode ") + size),
            qPrintable(screen(window)));

        const QString typed = QStringLiteral(
            "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144 \u20ac \u0416 \u65e5\u672c");
        typeLine(window, QStringLiteral("say ") + typed);
        QTRY_VERIFY2(
            screen(window).contains(QStringLiteral("You say, \u201c") + typed + QStringLiteral("\u201d")),
            qPrintable(screen(window)));

        typeLine(window, QStringLiteral("think CHR=[chr(8364)][chr(1046)][chr(26085)][chr(322)]"));
        QTRY_VERIFY2(screen(window).contains(QStringLiteral("CHR=\u20ac\u0416\u65e5\u0142")),
            qPrintable(screen(window)));

        // A size that changes is told again.
        vt->setRows(vt->Rows() == 30 ? 25 : 30);
        typeLine(window, QStringLiteral("think AGAIN=[width(me)]x[height(me)]"));
        QTRY_VERIFY2(
            screen(window).contains(QStringLiteral("AGAIN=%1x%2").arg(vt->Columns()).arg(vt->Rows())),
            qPrintable(screen(window)));

        // The world's own prompt, ended by EOR, is a line of its own for the screen reader, and
        // what is typed after it too.
        typeLine(window, QStringLiteral("&PROG me=think GOT=%0"));
        QTRY_VERIFY(screen(window).contains(QStringLiteral("Set.")));
        typeLine(window, QStringLiteral("@program me=me/PROG:Your answer?"));
        QTRY_VERIFY2(
            screen(window).contains(QStringLiteral("Your answer?\n>\n")), qPrintable(screen(window)));
        typeLine(window, QStringLiteral("hello"));
        QTRY_VERIFY2(
            screen(window).contains(QStringLiteral(">\nhello\nGOT=hello")), qPrintable(screen(window)));

        typeLine(window, QStringLiteral("QUIT"));
        QTRY_VERIFY_WITH_TIMEOUT(window.terminalWindow() && window.terminalWindow()->isHidden(), 10000);
        QVERIFY(client.prompts.messages.isEmpty());
    }
};

QTEST_MAIN(TinyMuxTest)
#include "TinyMuxTest.moc"
