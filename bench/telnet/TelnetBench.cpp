// 50 MB of coloured MUD text from a loopback world into LibTelnetSession, beside a raw
// QTcpSocket read of the same bytes in the same run. The world is a plain thread with
// blocking sockets, so both readers face the same writer.
// Usage: bench_telnet [megabytes] [rounds]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "components/telnet/LibTelnetSession.h"

namespace {

QByteArray mudText(qsizetype bytes)
{
    static const char *const lines[] = {
        "\x1b[1;33mThe Great Hall of Vellmoor\x1b[0m\r\n",
        "\x1b[0;37mTorches gutter along the walls; the air smells of smoke and rain.\x1b[0m\r\n",
        "\x1b[1;32mA goblin\x1b[0m \x1b[0;32mis here, sharpening a rusty knife.\x1b[0m\r\n",
        "\x1b[0;36mExits: \x1b[1;36mnorth south east\x1b[0m\r\n",
        "\x1b[1;31mThe goblin hits you! [HP: 87/120]\x1b[0m\r\n",
        "\x1b[0;35mGr\xc3\xbc\xc3\x9f\x65, traveller. That will be 12 \xe2\x82\xac.\x1b[0m\r\n",
        "\x1b[1;34m<120hp 87mv 45mana>\x1b[0m ",
    };
    QByteArray text;
    text.reserve(bytes + 128);
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += lines[i % std::size(lines)];
    return text;
}

QByteArray compressed(const QByteArray &plain)
{
    QByteArray out(qsizetype(compressBound(uLong(plain.size()))) + 64, Qt::Uninitialized);
    z_stream z {};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return out;
}

// Accepts one client, writes the bytes, closes. Returns the port; the thread joins later.
quint16 serveOnce(const QByteArray &bytes, std::thread &thread)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    thread = std::thread([listener, &bytes] {
        const int client = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n
                = ::send(client, bytes.constData() + at, std::size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += n;
        }
        // Closing with the client's negotiation unread would reset the connection and
        // throw away what is still in flight, so the world hears the client out first.
        ::shutdown(client, SHUT_WR);
        char sink[4096];
        while (::recv(client, sink, sizeof sink, 0) > 0) { }
        ::close(client);
    });
    return ntohs(address.sin_port);
}

double rawRead(const QByteArray &bytes)
{
    std::thread world;
    const quint16 port = serveOnce(bytes, world);
    QTcpSocket socket;
    QEventLoop loop;
    qint64 total = 0;
    QElapsedTimer clock;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    QObject::connect(&socket, &QTcpSocket::connected, [&] { clock.start(); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        for (qint64 n; (n = socket.read(buffer.data(), buffer.size())) > 0;)
            total += n;
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    world.join();
    if (total != bytes.size())
        std::fprintf(stderr, "raw read got %lld of %lld bytes\n", total, qint64(bytes.size()));
    return bytes.size() / 1e6 / seconds;
}

double sessionRead(const QByteArray &wire, qsizetype wantChars, qsizetype textBytes)
{
    std::thread world;
    const quint16 port = serveOnce(wire, world);
    LibTelnetSession session;
    QEventLoop loop;
    qsizetype chars = 0;
    QElapsedTimer clock;
    QObject::connect(&session, &TelnetSession::stateChanged, [&] {
        if (session.state() == TelnetSession::Connected)
            clock.start();
        if (session.state() == TelnetSession::Closed)
            loop.quit();
    });
    QObject::connect(&session, &TelnetSession::dataArrival, [&] {
        QString text;
        chars += session.receive(text);
    });
    session.connectToHost(QStringLiteral("127.0.0.1"), port);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    world.join();
    if (chars != wantChars)
        std::fprintf(stderr, "session got %lld of %lld characters\n", qint64(chars), qint64(wantChars));
    return textBytes / 1e6 / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qsizetype megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QByteArray text = mudText(megabytes * 1000 * 1000);
    const qsizetype chars = QString::fromUtf8(text).size();
    const QByteArray packed = QByteArray("\xff\xfa\x56\xff\xf0", 5) + compressed(text);

    double raw = 0;
    double session = 0;
    double mccp = 0;
    for (int round = 0; round < rounds; ++round) {
        raw = std::max(raw, rawRead(text));
        session = std::max(session, sessionRead(text, chars, text.size()));
        mccp = std::max(mccp, sessionRead(packed, chars, text.size()));
    }
    std::printf("%.1f MB of coloured MUD text over loopback, best of %d rounds\n", text.size() / 1e6, rounds);
    std::printf("raw QTcpSocket read:           %8.1f MB/s\n", raw);
    std::printf("LibTelnetSession:              %8.1f MB/s  (%.0f%% of raw)\n", session, 100 * session / raw);
    std::printf(
        "LibTelnetSession, MCCP2 (text): %7.1f MB/s  (%.1f MB on the wire)\n", mccp, packed.size() / 1e6);
    return 0;
}
