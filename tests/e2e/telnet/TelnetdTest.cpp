// The real session against Debian's telnet server, which sends nothing to a client that does
// not negotiate. socat accepts on a loopback port and runs telnetd with a script of ours in
// place of login.
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "components/telnet/LibTelnetSession.h"

// The received text with control characters made visible, for failure messages.
static QString shown(const QString &text)
{
    QString out;
    for (const QChar c : text)
        out += c.unicode() < 0x20 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                  : QString(c);
    return out;
}

class TelnetdTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void negotiatesTerminalAndSizeAndKeepsUtf8();

private:
    QString m_telnetd;
    QString m_socat;
    QTemporaryDir m_dir;
    QProcess m_listener;
    QByteArray m_listenerLog;
};

void TelnetdTest::initTestCase()
{
    for (const char *candidate : { "/usr/sbin/telnetd", "/usr/sbin/in.telnetd" }) {
        if (QFile::exists(QLatin1String(candidate)))
            m_telnetd = QLatin1String(candidate);
    }
    m_socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (m_telnetd.isEmpty() || m_socat.isEmpty()) {
        // QSKIP's empty variadic part trips clang's -Wpedantic.
        QTest::qSkip(
            "needs inetutils-telnetd and socat (scripts/deps.sh --test installs them)", __FILE__, __LINE__);
        return;
    }
    QVERIFY(m_dir.isValid());
}

void TelnetdTest::cleanupTestCase()
{
    if (m_listener.state() != QProcess::NotRunning) {
        m_listener.kill();
        m_listener.waitForFinished(5000);
    }
}

void TelnetdTest::negotiatesTerminalAndSizeAndKeepsUtf8()
{
    const QString program = m_dir.filePath(QStringLiteral("world.sh"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // telnetd may start the program before it has applied the client's window size, so the
    // script waits (two seconds at most) for the size to be set, as a full-screen program would
    // see it change.
    script.write("#!/bin/sh\n"
                 "printf 'TERM=%s\\r\\n' \"$TERM\"\n"
                 "n=0; while [ \"$(stty size)\" = '0 0' ] && [ $n -lt 20 ]; do sleep 0.1; n=$((n+1)); done\n"
                 "printf 'SIZE=%s\\r\\n' \"$(stty size)\"\n"
                 "printf 'Gr\\303\\274\\303\\237e \\342\\202\\254\\r\\n'\n"
                 "IFS= read -r line\n"
                 "printf 'GOT=%s\\r\\n' \"$line\"\n"
                 // telnetd may reset rather than close when it exits with input unread, and a
                 // reset can take the last line with it: give the client time to read it first.
                 "sleep 0.5\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    m_listener.setProcessChannelMode(QProcess::SeparateChannels);
    m_listener.start(m_socat,
        { QStringLiteral("-d"), QStringLiteral("-d"),
            QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
            QStringLiteral("EXEC:%1 -h -E %2").arg(m_telnetd, program) });
    QVERIFY(m_listener.waitForStarted(5000));
    QObject::connect(&m_listener, &QProcess::readyReadStandardError, this,
        [this] { m_listenerLog += m_listener.readAllStandardError(); });
    QTRY_VERIFY_WITH_TIMEOUT(m_listenerLog.contains("listening"), 10000);

    // A real event loop: the waits of QTRY sleep between rounds, and telnetd starts the
    // program without waiting for late answers, so a slow client would lose the window size.
    LibTelnetSession session;
    QString text;
    bool typed = false;
    QEventLoop loop;
    QObject::connect(&session, &TelnetSession::dataArrival, this, [&] {
        QString chunk;
        session.receive(chunk);
        text += chunk;
        if (!typed && text.contains(QStringLiteral("Gr\u00fc\u00dfe \u20ac"))) {
            typed = true;
            QString line = QStringLiteral("h\u00e9llo\r");
            session.send(line);
        }
    });
    bool echoed = false;
    QObject::connect(&session, &TelnetSession::stateChanged, this, [&] {
        if (session.state() == TelnetSession::Connected)
            return;
        echoed = echoed || session.serverEchoes();
        if (session.state() == TelnetSession::Closed)
            loop.quit();
    });
    QObject::connect(
        &session, &TelnetSession::serverEchoChanged, this, [&](bool on) { echoed = echoed || on; });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    session.connectToHost(QStringLiteral("127.0.0.1"), port);
    loop.exec();

    // The script ends and telnetd closes the connection. The pty turns each line end into
    // CR CR LF, and telnetd sends the first CR as CR NUL.
    QCOMPARE(session.state(), int(TelnetSession::Closed));
    QVERIFY2(text.contains(QStringLiteral("TERM=vt320\r\r\n")), qPrintable(shown(text)));
    QVERIFY2(text.contains(QStringLiteral("SIZE=24 80\r\r\n")), qPrintable(shown(text)));
    QVERIFY2(text.contains(QStringLiteral("Gr\u00fc\u00dfe \u20ac\r\r\n")), qPrintable(shown(text)));
    QVERIFY2(text.contains(QStringLiteral("GOT=h\u00e9llo\r\r\n")), qPrintable(shown(text)));
    QVERIFY(echoed);
}

QTEST_GUILESS_MAIN(TelnetdTest)
#include "TelnetdTest.moc"
