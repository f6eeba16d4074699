#include "FaultWorld.h"

#include <QFile>

#include <sys/socket.h>

namespace {
constexpr qint64 kHighWaterBytes = 256 * 1024;
}

FaultWorld::FaultWorld(std::function<void(QTcpSocket &)> onConnect, QObject *parent)
    : QObject(parent)
    , m_onConnect(std::move(onConnect))
{
    connect(&m_burstTimer, &QTimer::timeout, this, [this] {
        m_budget = m_burstBytes;
        readBudget();
    });
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        m_peer = m_server.nextPendingConnection();
        connect(m_peer, &QTcpSocket::readyRead, this, [this] {
            if (m_reading)
                received += m_peer->readAll();
            else
                readBudget();
        });
        connect(m_peer, &QTcpSocket::bytesWritten, this, &FaultWorld::topUp);
        if (m_onConnect)
            m_onConnect(*m_peer);
    });
}

void FaultWorld::stream(const QByteArray &pattern, qint64 total, const QByteArray &tail)
{
    m_pattern = pattern;
    m_tail = tail;
    m_total = total;
    streamed = 0;
    streamDone = false;
    topUp();
}

void FaultWorld::topUp()
{
    if (!m_peer || m_pattern.isEmpty() || streamDone)
        return;
    while (streamed < m_total && m_peer->bytesToWrite() < kHighWaterBytes) {
        const qint64 n = qMin<qint64>(m_pattern.size(), m_total - streamed);
        m_peer->write(m_pattern.constData(), n);
        streamed += n;
    }
    if (streamed >= m_total) {
        m_peer->write(m_tail);
        streamDone = true;
    }
}

void FaultWorld::reset()
{
    if (!m_peer)
        return;
    // A zero linger time turns the close into a reset.
    const struct linger off {
        1, 0
    };
    ::setsockopt(static_cast<int>(m_peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &off, sizeof off);
    m_peer->abort();
}

void FaultWorld::stopReading()
{
    m_reading = false;
    if (!m_peer)
        return;
    // Qt would otherwise keep pulling bytes into its own unbounded buffer.
    m_peer->setReadBufferSize(4096);
    const int small = 4096;
    ::setsockopt(static_cast<int>(m_peer->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
}

void FaultWorld::readInBursts(qint64 bytes, int everyMs)
{
    m_reading = false;
    m_burstBytes = bytes;
    m_budget = 0;
    m_burstTimer.start(everyMs);
    // Qt takes no more from the kernel than this while the world does not read.
    if (m_peer)
        m_peer->setReadBufferSize(64 * 1024);
}

void FaultWorld::readBudget()
{
    if (!m_peer || m_budget <= 0)
        return;
    const QByteArray got = m_peer->read(qMin(m_budget, m_peer->bytesAvailable()));
    received += got;
    m_budget -= got.size();
}

void FaultWorld::startReading()
{
    m_burstTimer.stop();
    m_reading = true;
    if (!m_peer)
        return;
    m_peer->setReadBufferSize(0);
    received += m_peer->readAll();
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
