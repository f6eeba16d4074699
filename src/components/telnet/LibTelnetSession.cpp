#include "LibTelnetSession.h"

#include "TlsKnownHosts.h"

#include <QLoggingCategory>
#include <QStringList>
#include <QTimer>

#include <limits>

#include "TcpStream.h"
#include "TelnetProtocol.h"

Q_LOGGING_CATEGORY(lcTelnetSession, "tessaly.telnet.session", QtWarningMsg)

namespace {

constexpr qint64 kReadChunk = 64 * 1024;
constexpr int kReadsPerTurn = 4;

TelnetProtocol::Options protocolOptions(const TelnetSettings &settings)
{
    TelnetProtocol::Options options;
    options.terminalType = settings.terminalType.toUtf8();
    options.acceptCompression = settings.acceptCompression;
    options.screenReader = settings.tellScreenReader;
    const QStringList parts = settings.windowSize.split(QLatin1Char(','));
    if (parts.size() == 2) {
        bool rowsOk = false;
        bool columnsOk = false;
        const uint rows = parts[0].trimmed().toUInt(&rowsOk);
        const uint columns = parts[1].trimmed().toUInt(&columnsOk);
        if (rowsOk && columnsOk && rows >= 1 && rows <= 0xFFFF && columns >= 1 && columns <= 0xFFFF) {
            options.rows = quint16(rows);
            options.columns = quint16(columns);
        }
    }
    return options;
}

// A v4-mapped address is shown as the IPv4 address it stands for.
QString numericAddress(const HostAddress &address) { return address.unmapped().toString(); }

} // namespace

LibTelnetSession::LibTelnetSession(const TelnetSettings &settings, QObject *parent)
    : TelnetSession(parent)
    , m_settings(settings)
    , m_connectTimer(new QTimer(this))
    , m_readBuffer(kReadChunk, Qt::Uninitialized)
{
    m_connectTimer->setSingleShot(true);
    QObject::connect(m_connectTimer, &QTimer::timeout, this, [this] {
        if (m_state != Connecting)
            return;
        dropSocket();
        postFailure(TelnetErrors::ConnectTimeout,
            tr("Connection timed out after %1 seconds").arg(m_settings.connectTimeoutMs / 1000.0));
    });
}

LibTelnetSession::~LibTelnetSession()
{
    // No signal may leave a half-destroyed session.
    if (m_stream) {
        m_stream->disconnect(this);
        m_stream->abort();
    }
}

void LibTelnetSession::connectToHost(const QString &host, qint32 port)
{
    if (m_state != Closed)
        close();
    dropSocket(); // a handler of the close may have started a connection of its own
    const quint64 generation = ++m_generation;
    m_host = host;
    m_port = port;
    m_address.clear();
    m_received.clear();
    m_announced = false;
    m_overflowReported = false;
    TelnetProtocol::Options options = protocolOptions(m_settings);
    if (m_columns > 0 && m_rows > 0) {
        options.columns = quint16(m_columns);
        options.rows = quint16(m_rows);
    }
    m_protocol = std::make_unique<TelnetProtocol>(options);
    m_promptsTold = 0;
    setState(Connecting);
    if (generation != m_generation)
        return;
    if (port < 1 || port > 65535) {
        postFailure(
            TelnetErrors::InvalidPort, tr("Invalid port %1: a port is a number from 1 to 65535").arg(port));
        return;
    }
    if (host.trimmed().isEmpty()) {
        postFailure(TelnetErrors::HostNotFound, tr("Host not found: no host name was given"));
        return;
    }
    startSocket();
}

void LibTelnetSession::startSocket()
{
    m_stream = new TcpStream(this);
    QObject::connect(m_stream, &TcpStream::connected, this, &LibTelnetSession::onConnected);
    QObject::connect(m_stream, &TcpStream::connectFailed, this, &LibTelnetSession::onConnectFailed);
    QObject::connect(m_stream, &TcpStream::readyRead, this, &LibTelnetSession::onReadyRead);
    QObject::connect(m_stream, &TcpStream::writeFailed, this, &LibTelnetSession::onWriteFailed);
    QObject::connect(m_stream, &TcpStream::bytesWritten, this, &LibTelnetSession::onBytesWritten);
    m_peerEnd = PeerEnd::Open;
    if (m_secure) {
        m_stream->setTls(
            true,
            [this](const TcpStream::UnknownCertificate &certificate) {
                // The player takes the time they need: the connect timeout is not theirs.
                m_connectTimer->stop();
                return m_certificateQuestion
                    && m_certificateQuestion(
                        certificate.host + QLatin1Char(':') + QString::number(certificate.port),
                        TlsKnownHosts::fingerprintText(certificate.sha256), certificate.problem);
            },
            m_settings.knownTlsHostsPath);
    }
    if (m_settings.connectTimeoutMs > 0)
        m_connectTimer->start(m_settings.connectTimeoutMs);
    m_stream->connectToHost(m_host.trimmed(), quint16(m_port));
}

qint32 LibTelnetSession::receive(QString &text)
{
    if (m_state == Connected) {
        // What this read brings beside text (an echo change) still goes out as an event.
        if (readAvailable())
            announce();
        checkPeerEnd();
    }
    text = std::exchange(m_received, QString());
    return qint32(qMin<qsizetype>(text.size(), std::numeric_limits<qint32>::max()));
}

void LibTelnetSession::setWindowSize(int columns, int rows)
{
    if (columns < 1 || rows < 1)
        return;
    m_columns = qMin(columns, 0xFFFF);
    m_rows = qMin(rows, 0xFFFF);
    if (!m_protocol)
        return;
    m_protocol->setWindowSize(quint16(m_columns), quint16(m_rows));
    if (m_state == Connected)
        writeOut(m_protocol->takeOutgoing(), false);
}

void LibTelnetSession::send(QString &text)
{
    if (m_state != Connected || text.isEmpty() || !m_protocol || !m_stream)
        return;
    m_protocol->sendText(text);
    writeOut(m_protocol->takeOutgoing(), true);
}

void LibTelnetSession::sendAnswer(QString &text)
{
    if (m_state != Connected || text.isEmpty() || !m_protocol || !m_stream)
        return;
    m_protocol->sendText(text);
    writeOut(m_protocol->takeOutgoing(), false);
}

void LibTelnetSession::close()
{
    if (m_state == Closed || m_closing)
        return;
    m_closing = true;
    const quint64 generation = ++m_generation;
    m_connectTimer->stop();
    setState(Closing);
    if (generation == m_generation) {
        if (m_stream && m_stream->isConnected()) {
            m_stream->flush();
            discardInput();
        }
        dropSocket();
        m_received.clear();
        m_announced = false;
        setEcho(false);
        setState(Closed);
    }
    m_closing = false;
}

qint64 LibTelnetSession::pendingSendBytes() const { return m_stream ? m_stream->bytesToWrite() : 0; }

void LibTelnetSession::setState(int state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void LibTelnetSession::setEcho(bool echoes)
{
    if (m_serverEchoes == echoes)
        return;
    m_serverEchoes = echoes;
    emit serverEchoChanged(echoes);
}

void LibTelnetSession::onConnected()
{
    m_connectTimer->stop();
    m_address = numericAddress(m_stream->peerAddress());
    m_stream->setLowDelay(m_settings.lowDelay);
    m_protocol->start();
    writeOut(m_protocol->takeOutgoing(), false);
    setState(Connected);
}

void LibTelnetSession::onReadyRead()
{
    if (readAvailable())
        announce();
    checkPeerEnd();
}

// Reads everything the socket holds; true when there is news for the handlers. How the
// server ended the stream, if it did, is left in m_peerEnd.
bool LibTelnetSession::readAvailable()
{
    if (!m_stream || !m_protocol)
        return false;
    // The text not yet received goes along, so that the new text is decoded onto its end.
    m_carried = m_received.size();
    m_protocol->resumeText(m_received);
    // Compressed input that inflated past one read's budget comes first; the socket waits while
    // some of it is left, and the next turn goes on with it.
    m_protocol->drain();
    // A few reads per turn of the event loop: a flood then comes in batches of bounded
    // size and the window stays responsive; the notifier fires again for the rest.
    for (int reads = 0; reads < kReadsPerTurn && m_peerEnd == PeerEnd::Open && !m_protocol->failed()
         && !m_protocol->hasBacklog();
         ++reads) {
        const qint64 n = m_stream->read(m_readBuffer.data(), m_readBuffer.size());
        if (n > 0) {
            m_protocol->receive(m_readBuffer.constData(), std::size_t(n));
            if (n < m_readBuffer.size())
                break; // drained for now
        } else if (n < 0) {
            takeStreamEnd();
        } else {
            break;
        }
    }
    if (m_protocol->hasBacklog())
        readAgainSoon();
    return collect();
}

void LibTelnetSession::readAgainSoon()
{
    if (m_readAgainQueued)
        return;
    m_readAgainQueued = true;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            m_readAgainQueued = false;
            if (generation == m_generation && m_stream && m_protocol)
                onReadyRead();
        },
        Qt::QueuedConnection);
}

// Acts on the end of the stream that readAvailable() found.
void LibTelnetSession::checkPeerEnd()
{
    if (!m_stream || m_peerEnd == PeerEnd::Open)
        return;
    if (m_peerEnd == PeerEnd::Closed) {
        remoteClosed();
        return;
    }
    m_protocol->finish();
    if (collect())
        announce();
    dropSocket();
    if (m_peerEnd == PeerEnd::Reset)
        postFailure(TelnetErrors::ConnectionReset, tr("Connection reset by the server"));
    else
        postFailure(TelnetErrors::NetworkFailure, m_readError);
}

// Takes the protocol's output after it has been fed; true when there is news.
bool LibTelnetSession::collect()
{
    const qsizetype had = std::exchange(m_carried, 0) + m_received.size();
    m_protocol->takeTextInto(m_received);
    const bool gotText = m_received.size() > had;
    const QByteArray replies = m_protocol->takeOutgoing();
    if (!replies.isEmpty())
        writeOut(replies, false);
    const bool news = gotText || m_protocol->serverEchoes() != m_serverEchoes || promptPending();
    if (m_protocol->failed() && m_stream) {
        // The text before the fault is handed over before the error is raised.
        if (news)
            announce();
        dropSocket();
        postFailure(TelnetErrors::CorruptData, m_protocol->failure());
    }
    return news;
}

void LibTelnetSession::writeOut(const QByteArray &bytes, bool typed)
{
    if (!m_stream || !m_stream->isConnected())
        return;
    // What the client answers by itself (protocol replies, the terminal's answers) is bounded
    // at half the limit: a server that floods requests but never reads cannot make us buffer
    // without end, nor take the room of what the player types.
    const qint64 limit = typed ? sendLimit() : sendLimit() / 2;
    if (m_stream->bytesToWrite() + bytes.size() > limit) {
        if (typed && !m_overflowReported) {
            m_overflowReported = true;
            const quint64 generation = m_generation;
            QMetaObject::invokeMethod(
                this,
                [this, generation] {
                    if (generation == m_generation)
                        emit error(TelnetErrors::SendBufferFull,
                            tr("The server is not reading what you send; typed text was dropped"));
                },
                Qt::QueuedConnection);
        }
        return;
    }
    m_stream->write(bytes);
}

qint64 LibTelnetSession::sendLimit() const
{
    return m_settings.sendBufferLimitBytes > 0 ? m_settings.sendBufferLimitBytes
                                               : TelnetSettings().sendBufferLimitBytes;
}

// The warning stands until the server has taken all that waited: a server that reads in bursts
// would otherwise bring it back with every burst.
void LibTelnetSession::onBytesWritten()
{
    if (m_overflowReported && m_stream && m_stream->bytesToWrite() == 0)
        m_overflowReported = false;
}

void LibTelnetSession::announce()
{
    if (m_announced)
        return;
    m_announced = true;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this, [this, generation] { deliver(generation); }, Qt::QueuedConnection);
}

void LibTelnetSession::deliver(quint64 generation)
{
    if (generation != m_generation)
        return;
    m_announced = false;
    if (m_protocol)
        setEcho(m_protocol->serverEchoes());
    if (generation == m_generation && !m_received.isEmpty())
        emit dataArrival();
    // Also for a GA that came on its own, after its prompt's text had been given out.
    if (generation == m_generation && m_received.isEmpty() && promptPending()) {
        m_promptsTold = m_protocol->promptCount();
        emit promptReceived();
    }
}

bool LibTelnetSession::promptPending() const
{
    return m_protocol && m_protocol->endsWithPrompt() && m_protocol->promptCount() != m_promptsTold;
}

void LibTelnetSession::onConnectFailed(TcpStream::ConnectError code, const QString &description)
{
    if (!m_stream)
        return;
    qCDebug(lcTelnetSession, "connect failed: %s", qUtf8Printable(description));
    dropSocket();
    m_connectTimer->stop();
    switch (code) {
    case TcpStream::ConnectError::Refused:
        postFailure(TelnetErrors::ConnectionRefused, tr("Connection refused"));
        break;
    case TcpStream::ConnectError::HostNotFound:
        postFailure(TelnetErrors::HostNotFound, tr("Host not found: %1").arg(m_host));
        break;
    case TcpStream::ConnectError::TimedOut:
        postFailure(TelnetErrors::ConnectTimeout, tr("Connection timed out"));
        break;
    case TcpStream::ConnectError::Unreachable:
        postFailure(TelnetErrors::NetworkUnreachable, description);
        break;
    case TcpStream::ConnectError::Other:
        postFailure(TelnetErrors::NetworkFailure, description);
        break;
    case TcpStream::ConnectError::TlsFailed:
        postFailure(TelnetErrors::TlsFailure, description);
        break;
    case TcpStream::ConnectError::CertificateRefused:
        postFailure(TelnetErrors::CertificateRefused, description);
        break;
    }
}

QString LibTelnetSession::encryption() const { return m_stream ? m_stream->encryption() : QString(); }

// A write found the stream ended: the input before the end is read first, then the end is
// acted on as a read would.
void LibTelnetSession::onWriteFailed()
{
    if (!m_stream)
        return;
    if (m_state == Connected && readAvailable())
        announce();
    if (!m_stream)
        return; // the data read last was corrupt; that failure is already on its way
    if (m_peerEnd == PeerEnd::Open)
        takeStreamEnd();
    checkPeerEnd();
}

void LibTelnetSession::takeStreamEnd()
{
    switch (m_stream->end()) {
    case TcpStream::End::Open:
        return;
    case TcpStream::End::Closed:
        m_peerEnd = PeerEnd::Closed;
        return;
    case TcpStream::End::Reset:
        m_peerEnd = PeerEnd::Reset;
        return;
    case TcpStream::End::Failed:
        m_readError = m_stream->errorString();
        m_peerEnd = PeerEnd::Failed;
        return;
    }
}

void LibTelnetSession::remoteClosed()
{
    if (!m_stream)
        return; // corrupt data: its failure is already on its way
    m_protocol->finish();
    collect();
    dropSocket();
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this, [this, generation] { finishRemoteClose(generation); }, Qt::QueuedConnection);
}

// The server closed: its last text is handed over before the session says closing.
void LibTelnetSession::finishRemoteClose(quint64 generation)
{
    if (generation != m_generation || m_state == Closed)
        return;
    m_announced = false;
    if (!m_received.isEmpty())
        emit dataArrival();
    if (generation != m_generation)
        return;
    setState(Closing);
    if (generation != m_generation)
        return;
    ++m_generation;
    m_received.clear();
    setEcho(false);
    setState(Closed);
}

void LibTelnetSession::postFailure(qint32 number, const QString &description)
{
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this, [this, generation, number, description] { fail(generation, number, description); },
        Qt::QueuedConnection);
}

void LibTelnetSession::fail(quint64 generation, qint32 number, const QString &description)
{
    if (generation != m_generation || m_state == Closed)
        return;
    dropSocket();
    m_connectTimer->stop();
    emit error(number, description);
    if (generation != m_generation)
        return;
    ++m_generation;
    m_received.clear();
    m_announced = false;
    setEcho(false);
    setState(Closed);
}

// Closing a socket with unread input makes the kernel reset the connection and throw away
// what is still queued to send, the player's last command among it.
void LibTelnetSession::discardInput() { m_stream->discardInput(16 * kReadChunk); }

void LibTelnetSession::dropSocket()
{
    if (!m_stream)
        return;
    m_stream->disconnect(this);
    m_stream->abort();
    m_stream->deleteLater();
    m_stream = nullptr;
}
