// The real session against a world scripted by the test on 127.0.0.1.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>

#include "components/telnet/HostLookup.h"
#include "components/telnet/LibTelnetSession.h"
#include "components/telnet/TelnetProtocol.h"

namespace {

template <std::size_t N> QByteArray bytes(const char (&literal)[N]) { return QByteArray(literal, N - 1); }

// One client at a time; what it sends is gathered in `received`.
class ScriptedServer : public QObject {
    Q_OBJECT
public:
    explicit ScriptedServer(const QHostAddress &on = QHostAddress::LocalHost)
    {
        server.listen(on, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            client = server.nextPendingConnection();
            if (!readsNothing)
                QObject::connect(
                    client, &QTcpSocket::readyRead, this, [this] { received += client->readAll(); });
            else
                client->setReadBufferSize(1);
            if (!greeting.isEmpty())
                write(greeting);
        });
    }
    quint16 port() const { return server.serverPort(); }
    // Closes with SO_LINGER 0, which makes the kernel send RST instead of FIN.
    void reset()
    {
        const linger abortive { 1, 0 };
        ::setsockopt(int(client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        client->abort();
    }
    void write(const QByteArray &bytes)
    {
        client->write(bytes);
        client->flush();
    }

    QTcpServer server;
    QPointer<QTcpSocket> client;
    QByteArray greeting;
    QByteArray received;
    bool readsNothing = false;
};

// Everything the session reports, in order, as text.
struct EventLog {
    explicit EventLog(LibTelnetSession &session)
    {
        QObject::connect(&session, &TelnetSession::stateChanged,
            [this, &session] { events << QStringLiteral("state=%1").arg(session.state()); });
        QObject::connect(&session, &TelnetSession::dataArrival, [this, &session] {
            QString chunk;
            if (session.receive(chunk) > 0) {
                text += chunk;
                events << QStringLiteral("data");
            }
        });
        QObject::connect(&session, &TelnetSession::error, [this](qint32 number, const QString &description) {
            events << QStringLiteral("error=%1").arg(number);
            descriptions << description;
        });
    }
    QStringList events;
    QStringList descriptions;
    QString text;
};

// The preamble of most tests: a scripted world with its greeting, a session with its event log;
// connect() starts the session on the world.
struct ScriptedSession {
    explicit ScriptedSession(const QByteArray &greeting = {}, const TelnetSettings &settings = {})
        : session(settings)
        , log(session)
    {
        world.greeting = greeting;
    }
    void connect(const QString &host = QStringLiteral("127.0.0.1"))
    {
        session.connectToHost(host, world.port());
    }

    ScriptedServer world;
    LibTelnetSession session;
    EventLog log;
};

QByteArray deflated(const QByteArray &plain, int pieces, bool end)
{
    z_stream z {};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    QByteArray out;
    const qsizetype step = plain.size() / pieces + 1;
    for (qsizetype at = 0; at < plain.size(); at += step) {
        const QByteArray piece = plain.mid(at, step);
        QByteArray buffer(piece.size() + 256, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
        z.avail_in = uInt(piece.size());
        z.next_out = reinterpret_cast<Bytef *>(buffer.data());
        z.avail_out = uInt(buffer.size());
        const bool last = at + step >= plain.size();
        deflate(&z, last && end ? Z_FINISH : Z_SYNC_FLUSH);
        out += buffer.left(buffer.size() - z.avail_out);
    }
    deflateEnd(&z);
    return out;
}

// The session offers its window size as soon as it is connected.
const QByteArray kOffer("\xff\xfb\x1f");

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

const QByteArray kWorldText = QByteArray("\x1b[1;33mWelcome to the Gr\xc3\xbc\xc3\x9f"
                                         "e Hall\x1b[0m\r\n")
                                  .repeated(40)
    + "A torch \xe2\x82\xac flickers.\r\n> ";

} // namespace

class LibTelnetSessionTest : public QObject {
    Q_OBJECT
private slots:
    void negotiationIsAnsweredByteForByte();
    void escapedIacArrivesAsText();
    void utf8SplitAcrossReadsArrivesWhole();
    void invalidBytesArriveAsLatin1();
    void connectAndLocalCloseGoThroughEveryState();
    void remoteCloseDeliversLastTextFirst();
    void resetByServerIsAnError();
    void failuresRaiseErrorThenClosed_data();
    void failuresRaiseErrorThenClosed();
    void silentHostTimesOut();
    void closeIsHarmlessInEveryState();
    void typedTextGoesOutOnlyWhileConnected();
    void reentrantReceiveKeepsOrder();
    void compressedTextEqualsPlainText_data();
    void compressedTextEqualsPlainText();
    void compressedFloodFromAnIdleServerArrivesWholeInBoundedChunks();
    void serverThatNeverReadsDoesNotBlock();
    void corruptCompressedDataFailsAfterEarlierText();
    void typedTextGoesOutAsTheWorldReads_data();
    void typedTextGoesOutAsTheWorldReads();
    void windowSizeIsTheTerminalsAndPromptsAreKnown();
    void addressesOfEitherFamilyConnect_data();
    void addressesOfEitherFamilyConnect();
    void eachAddressOfANameIsTriedInTurn();
    void aLookupUnderWayEndsWithTheSession();
    void cleanup() { HostLookup::setResolver({}); }
};

namespace {

// The one address that every name resolves to, given only once the test sets the promise. The
// token lives as long as a lookup's thread holds the resolver.
HostLookup::Resolver heldResolver(
    std::shared_future<void> given, std::atomic<int> &asked, std::weak_ptr<int> &token)
{
    auto held = std::make_shared<int>(0);
    token = held;
    return [given, &asked, held](const QByteArray &) {
        ++asked;
        given.wait();
        return HostLookup::Answer { { HostAddress::fromString(QStringLiteral("127.0.0.1")) }, {} };
    };
}

} // namespace

void LibTelnetSessionTest::negotiationIsAnsweredByteForByte()
{
    ScriptedSession s(bytes("\xff\xfd\x18" // DO TTYPE
                            "\xff\xfd\x1f" // DO NAWS
                            "\xff\xfb\x01" // WILL ECHO
                            "\xff\xfb\x03" // WILL SGA
                            "\xff\xfd\x00" // DO BINARY
                            "\xff\xfb\x00" // WILL BINARY
                            "\xff\xfd\x01" // DO ECHO
                            "\xff\xfd\x22" // DO LINEMODE
                            "\xff\xfb\xc8" // WILL 200
                            "\xff\xfa\x18\x01\xff\xf0")); // SB TTYPE SEND
    QSignalSpy echo(&s.session, &TelnetSession::serverEchoChanged);
    s.connect();
    // The window size is offered unasked, so DO NAWS is answered by the size alone.
    const QByteArray want = bytes("\xff\xfb\x1f"
                                  "\xff\xfb\x18"
                                  "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
                                  "\xff\xfd\x01"
                                  "\xff\xfd\x03"
                                  "\xff\xfb\x00"
                                  "\xff\xfd\x00"
                                  "\xff\xfc\x01"
                                  "\xff\xfc\x22"
                                  "\xff\xfe\xc8"
                                  "\xff\xfa\x18\x00vt320\xff\xf0");
    QTRY_COMPARE(s.world.received.toHex(' '), want.toHex(' '));
    QTRY_COMPARE(echo.count(), 1);
    QCOMPARE(echo.at(0).at(0).toBool(), true);
    QVERIFY(s.session.serverEchoes());
}

void LibTelnetSessionTest::escapedIacArrivesAsText()
{
    ScriptedSession s("a\xff\xff"
                      "b\xff\xf9");
    s.connect();
    QTRY_COMPARE(s.log.text, QStringLiteral("a\u00ffb"));
}

void LibTelnetSessionTest::utf8SplitAcrossReadsArrivesWhole()
{
    ScriptedSession s("Gr\xc3");
    s.connect();
    QTRY_COMPARE(s.log.text, QStringLiteral("Gr"));
    s.world.write("\xbc\xc3\x9f"
                  "e \xe2\x82");
    QTRY_COMPARE(s.log.text, QStringLiteral("Gr\u00fc\u00dfe "));
    s.world.write("\xac");
    QTRY_COMPARE(s.log.text, QStringLiteral("Gr\u00fc\u00dfe \u20ac"));
}

void LibTelnetSessionTest::invalidBytesArriveAsLatin1()
{
    ScriptedSession s(bytes("caf\xe9 \x80 \xc3(\r\0ok"));
    s.connect();
    QTRY_COMPARE(s.log.text, QStringLiteral("caf\u00e9 \u0080 \u00c3(\rok"));
}

void LibTelnetSessionTest::connectAndLocalCloseGoThroughEveryState()
{
    ScriptedSession s;
    s.connect(QStringLiteral("localhost"));
    QCOMPARE(s.session.state(), int(TelnetSession::Connecting));
    QCOMPARE(s.session.peerHostName(), QStringLiteral("localhost"));
    QCOMPARE(s.session.peerAddress(), QString());
    QTRY_COMPARE(s.session.state(), int(TelnetSession::Connected));
    QCOMPARE(s.session.peerAddress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(s.session.peerPort(), qint32(s.world.port()));
    QTRY_VERIFY(s.world.client);
    QSignalSpy gone(s.world.client.data(), &QTcpSocket::disconnected);
    s.session.close();
    QCOMPARE(s.log.events, QStringList({ "state=1", "state=2", "state=3", "state=0" }));
    QVERIFY(gone.wait());
}

void LibTelnetSessionTest::remoteCloseDeliversLastTextFirst()
{
    ScriptedSession s("Goodbye.\r\n");
    s.connect();
    QTRY_VERIFY(s.world.client);
    // The client's opening offers are read first: closing on unread data would make the
    // server's kernel reset the connection, which is another test.
    QTRY_VERIFY(!s.world.received.isEmpty());
    s.world.client->disconnectFromHost();
    QTRY_COMPARE(s.session.state(), int(TelnetSession::Closed));
    QCOMPARE(s.log.text, QStringLiteral("Goodbye.\r\n"));
    QCOMPARE(s.log.events, QStringList({ "state=1", "state=2", "data", "state=3", "state=0" }));
}

void LibTelnetSessionTest::resetByServerIsAnError()
{
    ScriptedSession s("The world ends.\r\n");
    s.connect();
    QTRY_COMPARE(s.log.text, QStringLiteral("The world ends.\r\n"));
    s.world.reset();
    QTRY_COMPARE(s.session.state(), int(TelnetSession::Closed));
    QCOMPARE(s.log.events,
        QStringList({ "state=1", "state=2", "data",
            QStringLiteral("error=%1").arg(TelnetErrors::ConnectionReset), "state=0" }));
    QCOMPARE(s.log.descriptions, QStringList({ "Connection reset by the server" }));
}

void LibTelnetSessionTest::failuresRaiseErrorThenClosed_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint32>("port");
    QTest::addColumn<qint32>("number");
    QTest::addColumn<QString>("description");
    QTest::newRow("refused") << "127.0.0.1" << qint32(closedPort()) << qint32(TelnetErrors::ConnectionRefused)
                             << "Connection refused";
    QTest::newRow("unknown host") << "nosuchhost.invalid" << qint32(4000)
                                  << qint32(TelnetErrors::HostNotFound) << "Host not found";
    QTest::newRow("empty host") << "" << qint32(4000) << qint32(TelnetErrors::HostNotFound)
                                << "Host not found";
    QTest::newRow("port 0") << "127.0.0.1" << qint32(0) << qint32(TelnetErrors::InvalidPort)
                            << "Invalid port";
    QTest::newRow("port 65536") << "127.0.0.1" << qint32(65536) << qint32(TelnetErrors::InvalidPort)
                                << "Invalid port";
    QTest::newRow("negative port") << "127.0.0.1" << qint32(-23) << qint32(TelnetErrors::InvalidPort)
                                   << "Invalid port";
}

void LibTelnetSessionTest::failuresRaiseErrorThenClosed()
{
    QFETCH(QString, host);
    QFETCH(qint32, port);
    QFETCH(qint32, number);
    QFETCH(QString, description);
    LibTelnetSession session;
    EventLog log(session);
    session.connectToHost(host, port);
    QTRY_COMPARE(session.state(), int(TelnetSession::Closed));
    QCOMPARE(log.events, QStringList({ "state=1", QStringLiteral("error=%1").arg(number), "state=0" }));
    QVERIFY2(log.descriptions.at(0).startsWith(description), qPrintable(log.descriptions.at(0)));
    QCOMPARE(session.peerPort(), port);
}

// A listener whose backlog is full lets SYNs go unanswered: the connect hangs as it does
// for a silent host.
void LibTelnetSessionTest::silentHostTimesOut()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(listener, 0) == 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    const quint16 port = ntohs(address.sin_port);
    // Fill the backlog until a connect stays pending.
    std::vector<QTcpSocket *> fillers;
    for (int i = 0; i < 8; ++i) {
        auto *filler = new QTcpSocket(this);
        filler->connectToHost(QHostAddress::LocalHost, port);
        filler->waitForConnected(200);
        fillers.push_back(filler);
        if (filler->state() != QAbstractSocket::ConnectedState)
            break;
    }
    TelnetSettings settings;
    settings.connectTimeoutMs = 300;
    LibTelnetSession session(settings);
    EventLog log(session);
    session.connectToHost(QStringLiteral("127.0.0.1"), port);
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), int(TelnetSession::Closed), 10000);
    QCOMPARE(log.events,
        QStringList({ "state=1", QStringLiteral("error=%1").arg(TelnetErrors::ConnectTimeout), "state=0" }));
    for (auto *filler : fillers)
        delete filler;
    ::close(listener);
}

void LibTelnetSessionTest::closeIsHarmlessInEveryState()
{
    LibTelnetSession session;
    EventLog log(session);
    session.close();
    QVERIFY(log.events.isEmpty());
    ScriptedServer world;
    session.connectToHost(QStringLiteral("127.0.0.1"), world.port());
    session.close();
    session.close();
    QCOMPARE(log.events, QStringList({ "state=1", "state=3", "state=0" }));
    // A handler that closes again from inside the closed event changes nothing.
    QObject::connect(&session, &TelnetSession::stateChanged, &session, [&session] { session.close(); });
    session.connectToHost(QStringLiteral("127.0.0.1"), world.port());
    QTRY_COMPARE(session.state(), int(TelnetSession::Closed));
    QCOMPARE(log.events.mid(3), QStringList({ "state=1", "state=3", "state=0" }));
}

void LibTelnetSessionTest::typedTextGoesOutOnlyWhileConnected()
{
    ScriptedSession s;
    QString early = QStringLiteral("too early\r");
    s.connect();
    s.session.send(early);
    QTRY_COMPARE(s.session.state(), int(TelnetSession::Connected));
    QString typed = QStringLiteral("say Gr\u00fc\u00dfe\r");
    QString empty;
    s.session.send(empty);
    s.session.send(typed);
    QTRY_COMPARE(s.world.received,
        kOffer
            + "say Gr\xc3\xbc\xc3\x9f"
              "e\r\n");
    QCOMPARE(typed, QStringLiteral("say Gr\u00fc\u00dfe\r"));
    s.session.close();
    QString late = QStringLiteral("too late\r");
    s.session.send(late);
    QTRY_VERIFY(!s.world.client || s.world.client->state() != QAbstractSocket::ConnectedState);
    QCOMPARE(s.world.received,
        kOffer
            + "say Gr\xc3\xbc\xc3\x9f"
              "e\r\n");
}

// The handler lets events run after each receive, as the sound-markup handler does, and the
// world answers each receive with more text: nested arrivals must keep the stream in order.
void LibTelnetSessionTest::reentrantReceiveKeepsOrder()
{
    ScriptedServer world;
    world.greeting = "n0;";
    LibTelnetSession session;
    QString text;
    int sent = 0;
    int depth = 0;
    int deepest = 0;
    QObject::connect(&session, &TelnetSession::dataArrival, &session, [&] {
        QString chunk;
        session.receive(chunk);
        text += chunk;
        ++depth;
        deepest = std::max(deepest, depth);
        if (sent < 30) {
            ++sent;
            world.write(QStringLiteral("n%1;").arg(sent).toLatin1());
            const QString before = text;
            QElapsedTimer waited;
            waited.start();
            while (text == before && waited.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        --depth;
    });
    session.connectToHost(QStringLiteral("127.0.0.1"), world.port());
    QString want;
    for (int i = 0; i <= 30; ++i)
        want += QStringLiteral("n%1;").arg(i);
    QTRY_COMPARE(text, want);
    QVERIFY(deepest > 1);
}

void LibTelnetSessionTest::compressedTextEqualsPlainText_data()
{
    QTest::addColumn<bool>("compressed");
    QTest::newRow("plain") << false;
    QTest::newRow("MCCP2") << true;
}

void LibTelnetSessionTest::compressedTextEqualsPlainText()
{
    QFETCH(bool, compressed);
    ScriptedSession s(compressed ? "\xff\xfb\x56" : "");
    s.connect();
    QTRY_VERIFY(s.world.client);
    if (compressed) {
        QTRY_COMPARE(s.world.received, kOffer + "\xff\xfd\x56");
        s.world.write(QByteArray("\xff\xfa\x56\xff\xf0"));
        // Several writes, so that reads end inside the compressed stream.
        const QByteArray packed = deflated(kWorldText, 7, false);
        for (qsizetype at = 0; at < packed.size(); at += 97)
            s.world.write(packed.mid(at, 97));
    } else {
        s.world.write(kWorldText);
    }
    QTRY_COMPARE(s.log.text, QString::fromUtf8(kWorldText));
}

// A few kilobytes that inflate to megabytes, then nothing more: the session inflates them a
// budget per turn and goes on by itself until all of it has arrived.
void LibTelnetSessionTest::compressedFloodFromAnIdleServerArrivesWholeInBoundedChunks()
{
    ScriptedServer world;
    world.greeting = "\xff\xfb\x56";
    LibTelnetSession session;
    QString text;
    qsizetype largest = 0;
    int chunks = 0;
    QObject::connect(&session, &TelnetSession::dataArrival, [&] {
        QString chunk;
        if (session.receive(chunk) > 0) {
            largest = std::max(largest, chunk.size());
            ++chunks;
            text += chunk;
        }
    });
    session.connectToHost(QStringLiteral("127.0.0.1"), world.port());
    QTRY_VERIFY(world.client);
    QTRY_COMPARE(world.received, kOffer + "\xff\xfd\x56");
    const QByteArray plain = QByteArray("the same line again and again\r\n").repeated(300000);
    const QByteArray packed = deflated(plain, 1, false);
    QVERIFY(packed.size() < 64 * 1024);
    world.write(QByteArray("\xff\xfa\x56\xff\xf0") + packed);
    QTRY_COMPARE_WITH_TIMEOUT(text.size(), plain.size(), 30000);
    QCOMPARE(text, QString::fromLatin1(plain));
    QVERIFY2(chunks > 1, qPrintable(QString::number(chunks)));
    QVERIFY2(largest <= TelnetProtocol::Options().inflateBudget * 4 + 64 * 1024,
        qPrintable(QString::number(largest)));
    QCOMPARE(session.state(), int(TelnetSession::Connected));
}

void LibTelnetSessionTest::serverThatNeverReadsDoesNotBlock()
{
    TelnetSettings settings;
    settings.sendBufferLimitBytes = 256 * 1024;
    ScriptedSession s({}, settings);
    s.world.readsNothing = true;
    s.connect();
    QTRY_COMPARE(s.session.state(), int(TelnetSession::Connected));
    QString line = QString(16 * 1024 - 1, QLatin1Char('x')) + QLatin1Char('\r');
    for (int i = 0; i < 20000 && s.log.events.last() != QLatin1String("error=0"); ++i) {
        s.session.send(line);
        QCoreApplication::processEvents();
        QVERIFY(s.session.pendingSendBytes() <= settings.sendBufferLimitBytes);
    }
    QCOMPARE(s.log.events.last(), QStringLiteral("error=0"));
    for (int i = 0; i < 10; ++i)
        s.session.send(line);
    QCoreApplication::processEvents();
    QCOMPARE(s.log.events.count(QStringLiteral("error=0")), 1);
    QCOMPARE(s.session.state(), int(TelnetSession::Connected));
}

void LibTelnetSessionTest::corruptCompressedDataFailsAfterEarlierText()
{
    ScriptedSession s("You see a door.\r\n\xff\xfa\x56\xff\xf0not a zlib stream");
    s.connect();
    QTRY_COMPARE(s.session.state(), int(TelnetSession::Closed));
    QCOMPARE(s.log.text, QStringLiteral("You see a door.\r\n"));
    QCOMPARE(s.log.events,
        QStringList({ "state=1", "state=2", "data", QStringLiteral("error=%1").arg(TelnetErrors::CorruptData),
            "state=0" }));
}

void LibTelnetSessionTest::typedTextGoesOutAsTheWorldReads_data()
{
    QTest::addColumn<QByteArray>("world");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("sent");
    const QByteArray willCharset = bytes("\xff\xfb\x2a");
    auto request
        = [](const QByteArray &list) { return bytes("\xff\xfa\x2a\x01") + list + bytes("\xff\xf0"); };
    QTest::newRow("charset list without UTF-8")
        << willCharset + request(";ISO-8859-1;CP437") + "caf\xe9\r\n"
        << QStringLiteral("caf\u00e9\r\n") << QStringLiteral("say caf\u00e9 \u20ac\r")
        << QByteArray("say caf\xe9 ?\r\n");
    QTest::newRow("Latin-1 without negotiation")
        << QByteArray("Bienvenue \xe0 Montr\xe9"
                      "al\r\n")
        << QStringLiteral("Bienvenue \u00e0 Montr\u00e9al\r\n") << QStringLiteral("d\u00e9j\u00e0\r")
        << QByteArray("d\xe9j\xe0\r\n");
    QTest::newRow("UTF-8 without negotiation")
        << QByteArray("Gr\xc3\xbc\xc3\x9f"
                      "e\r\n")
        << QStringLiteral("Gr\u00fc\u00dfe\r\n") << QStringLiteral("\u00e9 \u65e5\r")
        << QByteArray("\xc3\xa9 \xe6\x97\xa5\r\n");
    QTest::newRow("renegotiated to Latin-1")
        << willCharset + request(";UTF-8") + "\xc3\xa9 " + request(";ISO-8859-1") + "\xc3\xa9\r\n"
        << QStringLiteral("\u00e9 \u00c3\u00a9\r\n") << QStringLiteral("\u00e9\u20ac\r")
        << QByteArray("\xe9?\r\n");
}

void LibTelnetSessionTest::typedTextGoesOutAsTheWorldReads()
{
    QFETCH(QByteArray, world);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QByteArray, sent);
    ScriptedServer server;
    server.greeting = world;
    LibTelnetSession session;
    EventLog log(session);
    session.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    QTRY_COMPARE(log.text, shown);
    session.send(typed);
    QTRY_VERIFY2(server.received.endsWith(sent), server.received.toHex(' ').constData());
}

void LibTelnetSessionTest::windowSizeIsTheTerminalsAndPromptsAreKnown()
{
    ScriptedServer world;
    world.greeting = bytes("\xff\xfd\x1f\xff\xfb\x19HP 20> \xff\xf9");
    LibTelnetSession session;
    EventLog log(session);
    QObject::connect(
        &session, &TelnetSession::promptReceived, [&] { log.events << QStringLiteral("prompt"); });
    session.setWindowSize(80, 30);
    session.connectToHost(QStringLiteral("127.0.0.1"), world.port());
    QTRY_COMPARE(log.events, QStringList({ "state=1", "state=2", "data", "prompt" }));
    QCOMPARE(log.text, QStringLiteral("HP 20> "));
    // The terminal's size, not the stored default, and again when it changes.
    QTRY_VERIFY(world.received.contains(bytes("\xff\xfa\x1f\x00\x50\x00\x1e\xff\xf0")));
    QVERIFY(!world.received.contains(bytes("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0")));
    session.setWindowSize(132, 25);
    QTRY_VERIFY(world.received.endsWith(bytes("\xff\xfa\x1f\x00\x84\x00\x19\xff\xf0")));
    // Text after a prompt is no prompt; an EOR that comes on its own after its text still is.
    world.write("A rat arrives.\r\nName: ");
    QTRY_VERIFY(log.text.endsWith(QStringLiteral("Name: ")));
    QCOMPARE(log.events.count(QStringLiteral("prompt")), 1);
    world.write(bytes("\xff\xef"));
    QTRY_COMPARE(log.events.count(QStringLiteral("prompt")), 2);
    QCOMPARE(log.events.last(), QStringLiteral("prompt"));
}

// The address shown is the one connected to: IPv6 as it is, a v4-mapped one as the IPv4 address.
void LibTelnetSessionTest::addressesOfEitherFamilyConnect_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("ipv6Only");
    QTest::addColumn<QString>("shown");
    QTest::newRow("IPv6") << "::1" << true << "::1";
    QTest::newRow("v4-mapped") << "::ffff:127.0.0.1" << false << "127.0.0.1";
    QTest::newRow("IPv4 to a dual-stack world") << "127.0.0.1" << false << "127.0.0.1";
}

void LibTelnetSessionTest::addressesOfEitherFamilyConnect()
{
    QFETCH(QString, host);
    QFETCH(bool, ipv6Only);
    QFETCH(QString, shown);
    ScriptedServer world(ipv6Only ? QHostAddress::LocalHostIPv6 : QHostAddress::Any);
    QVERIFY(world.server.isListening());
    LibTelnetSession session;
    session.connectToHost(host, world.port());
    QTRY_COMPARE(session.state(), int(TelnetSession::Connected));
    QCOMPARE(session.peerAddress(), shown);
    QTRY_VERIFY(world.client);
    session.close();
}

// Addresses where nothing listens are passed over; when none takes the connection, the last
// one's refusal is the answer.
void LibTelnetSessionTest::eachAddressOfANameIsTriedInTurn()
{
    ScriptedServer world;
    const auto resolveTo = [](QStringList addresses) {
        return [addresses](const QByteArray &) {
            HostLookup::Answer answer;
            for (const QString &address : addresses)
                answer.addresses << HostAddress::fromString(address);
            return answer;
        };
    };
    HostLookup::setResolver(resolveTo({ "::1", "127.0.0.2", "127.0.0.1" }));
    LibTelnetSession session;
    EventLog log(session);
    session.connectToHost(QStringLiteral("several.example"), world.port());
    QTRY_COMPARE(session.state(), int(TelnetSession::Connected));
    QCOMPARE(session.peerAddress(), QStringLiteral("127.0.0.1"));
    session.close();
    HostLookup::setResolver(resolveTo({ "::1", "127.0.0.2" }));
    log.events.clear();
    session.connectToHost(QStringLiteral("nowhere.example"), world.port());
    QTRY_COMPARE(session.state(), int(TelnetSession::Closed));
    QCOMPARE(log.events,
        QStringList(
            { "state=1", QStringLiteral("error=%1").arg(TelnetErrors::ConnectionRefused), "state=0" }));
}

// A name server that is slow to answer: the connect timeout covers it, and a session closed or
// destroyed meanwhile hears nothing of the answer that comes later.
void LibTelnetSessionTest::aLookupUnderWayEndsWithTheSession()
{
    ScriptedServer world;
    std::promise<void> answer;
    std::atomic<int> asked { 0 };
    std::weak_ptr<int> token;
    HostLookup::setResolver(heldResolver(answer.get_future().share(), asked, token));
    {
        TelnetSettings quick;
        quick.connectTimeoutMs = 200;
        LibTelnetSession session(quick);
        EventLog log(session);
        session.connectToHost(QStringLiteral("slow.example"), world.port());
        QTRY_COMPARE(session.state(), int(TelnetSession::Closed));
        QCOMPARE(log.events,
            QStringList(
                { "state=1", QStringLiteral("error=%1").arg(TelnetErrors::ConnectTimeout), "state=0" }));
    }
    LibTelnetSession closed;
    EventLog log(closed);
    closed.connectToHost(QStringLiteral("slow.example"), world.port());
    auto destroyed = std::make_unique<LibTelnetSession>();
    destroyed->connectToHost(QStringLiteral("slow.example"), world.port());
    QTRY_COMPARE(asked.load(), 3);
    closed.close();
    destroyed.reset();
    HostLookup::setResolver({});
    answer.set_value();
    QTRY_VERIFY(token.expired());
    QCoreApplication::processEvents();
    QCOMPARE(log.events, QStringList({ "state=1", "state=3", "state=0" }));
    QVERIFY(!world.client);
}

QTEST_GUILESS_MAIN(LibTelnetSessionTest)
#include "LibTelnetSessionTest.moc"
