#include "TelnetProtocol.h"

#include <QLoggingCategory>

#include <cstddef> // libtelnet.h uses size_t without including it
#include <cstring>
#include <libtelnet.h>
#include <zlib.h>

Q_LOGGING_CATEGORY(lcTelnetProtocol, "tessaly.telnet.protocol", QtWarningMsg)

namespace {

constexpr std::size_t kInflateChunk = 16384;

// What we do (us) and let the server do (him). Everything missing is refused by libtelnet.
const telnet_telopt_t kOptions[] = {
    { TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO },
    { TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO },
    { TELNET_TELOPT_SGA, TELNET_WONT, TELNET_DO },
    { TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT },
    { TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT },
    { TELNET_TELOPT_COMPRESS2, TELNET_WONT, TELNET_DO },
    { -1, 0, 0 },
};
// The same without COMPRESS2; kept in step with kOptions.
const telnet_telopt_t kOptionsNoCompression[] = {
    { TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO },
    { TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO },
    { TELNET_TELOPT_SGA, TELNET_WONT, TELNET_DO },
    { TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT },
    { TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT },
    { -1, 0, 0 },
};

} // namespace

void TelnetProtocol::TelnetDeleter::operator()(telnet_t *telnet) const { telnet_free(telnet); }

void TelnetProtocol::InflaterDeleter::operator()(z_stream_s *stream) const
{
    inflateEnd(stream);
    delete stream;
}

TelnetProtocol::TelnetProtocol(const Options &options)
    : m_options(options)
{
    const telnet_telopt_t *table = options.acceptCompression ? kOptions : kOptionsNoCompression;
    m_telnet.reset(telnet_init(table, &TelnetProtocol::onEvent, 0, this));
    if (!m_telnet)
        m_failure = QStringLiteral("Out of memory");
}

TelnetProtocol::~TelnetProtocol() = default;

void TelnetProtocol::start()
{
    if (m_telnet)
        telnet_negotiate(m_telnet.get(), TELNET_WILL, TELNET_TELOPT_NAWS);
}

void TelnetProtocol::receive(const char *data, std::size_t size)
{
    if (failed())
        return;
    m_budgetFrom = m_text.size();
    if (m_backlogPending) {
        // New bytes come after those still waiting.
        m_backlog.append(data, qsizetype(size));
        resumeBacklog();
        return;
    }
    if (size == 0)
        return;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    if (m_inflater)
        inflateAndParse(p, size);
    else
        parse(p, size);
}

void TelnetProtocol::drain() { receive(nullptr, 0); }

void TelnetProtocol::resumeBacklog()
{
    const QByteArray input = std::exchange(m_backlog, {});
    m_backlogPending = false;
    const auto *p = reinterpret_cast<const unsigned char *>(input.constData());
    if (m_inflater)
        inflateAndParse(p, std::size_t(input.size()));
    else
        parse(p, std::size_t(input.size()));
}

void TelnetProtocol::finish()
{
    m_unbudgeted = true;
    while (!failed() && m_backlogPending)
        resumeBacklog();
    m_unbudgeted = false;
    if (!failed() && !m_marker.held.isEmpty()) {
        const QByteArray held = std::exchange(m_marker.held, {});
        feed(reinterpret_cast<const unsigned char *>(held.constData()), std::size_t(held.size()));
    }
    m_decoder.flush(m_text);
}

QString TelnetProtocol::takeText() { return std::exchange(m_text, {}); }

void TelnetProtocol::takeTextInto(QString &text)
{
    if (text.isEmpty())
        text.swap(m_text);
    else
        text += m_text;
    m_text.clear();
}

void TelnetProtocol::resumeText(QString &text)
{
    if (!m_text.isEmpty()) {
        text += m_text;
        m_text.clear();
    }
    m_text.swap(text);
}

QByteArray TelnetProtocol::takeOutgoing() { return std::exchange(m_outgoing, {}); }

void TelnetProtocol::sendText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray line;
    line.reserve(utf8.size() + 8);
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        line.append(utf8[i]);
        // NVT allows CR only before LF or NUL; Enter arrives as a lone CR.
        if (utf8[i] == '\r' && (i + 1 == utf8.size() || utf8[i + 1] != '\n'))
            line.append('\n');
    }
    sendData(line.constData(), std::size_t(line.size()));
}

void TelnetProtocol::sendData(const char *data, std::size_t size)
{
    if (m_telnet && size > 0)
        telnet_send(m_telnet.get(), data, size);
}

void TelnetProtocol::onEvent(telnet_t *, telnet_event_t *event, void *self)
{
    static_cast<TelnetProtocol *>(self)->handleEvent(*event);
}

void TelnetProtocol::handleEvent(const telnet_event_t &event)
{
    switch (event.type) {
    case TELNET_EV_DATA:
        m_decoder.decode(event.data.buffer, event.data.size, m_text);
        break;
    case TELNET_EV_SEND:
        // libtelnet hands out replies a few bytes at a time; they are gathered for one write.
        m_outgoing.append(event.data.buffer, qsizetype(event.data.size));
        break;
    case TELNET_EV_WILL:
        if (event.neg.telopt == TELNET_TELOPT_ECHO)
            m_serverEchoes = true;
        break;
    case TELNET_EV_WONT:
        if (event.neg.telopt == TELNET_TELOPT_ECHO)
            m_serverEchoes = false;
        break;
    case TELNET_EV_DO:
        // Fired after libtelnet has answered WILL, so the size follows the agreement.
        if (event.neg.telopt == TELNET_TELOPT_NAWS)
            sendWindowSize();
        break;
    case TELNET_EV_TTYPE:
        if (event.ttype.cmd == TELNET_TTYPE_SEND)
            telnet_ttype_is(m_telnet.get(), m_options.terminalType.constData());
        break;
    case TELNET_EV_WARNING:
        qCDebug(lcTelnetProtocol, "protocol warning: %s", event.error.msg);
        break;
    case TELNET_EV_ERROR:
        qCDebug(lcTelnetProtocol, "protocol error: %s", event.error.msg);
        break;
    default:
        // GA, EOR, NOP, other commands and subnegotiations carry nothing for the terminal.
        break;
    }
}

void TelnetProtocol::sendWindowSize()
{
    const char size[4] = { char(m_options.columns >> 8), char(m_options.columns & 0xFF),
        char(m_options.rows >> 8), char(m_options.rows & 0xFF) };
    telnet_subnegotiation(m_telnet.get(), TELNET_TELOPT_NAWS, size, sizeof size);
}

void TelnetProtocol::feed(const unsigned char *p, std::size_t size)
{
    if (size > 0 && m_telnet && !failed())
        telnet_recv(m_telnet.get(), reinterpret_cast<const char *>(p), size);
}

void TelnetProtocol::parse(const unsigned char *p, std::size_t size)
{
    CompressionMarker::scan(m_marker, p, size, m_inflater != nullptr, m_pieces);
    bool compressionStarts = false;
    std::size_t compressedFrom = 0;
    for (const CompressionMarker::Piece &piece : m_pieces) {
        switch (piece.kind) {
        case CompressionMarker::Piece::Protocol:
            feed(p + piece.from, piece.to - piece.from);
            break;
        case CompressionMarker::Piece::Text:
            m_decoder.decode(reinterpret_cast<const char *>(p + piece.from), piece.to - piece.from, m_text);
            break;
        case CompressionMarker::Piece::Bytes:
            feed(reinterpret_cast<const unsigned char *>(piece.bytes.constData()),
                std::size_t(piece.bytes.size()));
            break;
        case CompressionMarker::Piece::CompressionStart:
            compressionStarts = true;
            compressedFrom = piece.from;
            break;
        }
    }
    // Inflating parses again, into the same list of pieces: it is done with first.
    if (compressionStarts) {
        startInflating();
        if (!failed())
            inflateAndParse(p + compressedFrom, size - compressedFrom);
    }
}

void TelnetProtocol::startInflating()
{
    auto stream = std::make_unique<z_stream_s>();
    *stream = z_stream_s {};
    if (inflateInit(stream.get()) != Z_OK) {
        m_failure = QStringLiteral("Out of memory for the compressed stream");
        return;
    }
    m_inflater.reset(stream.release());
}

void TelnetProtocol::inflateAndParse(const unsigned char *p, std::size_t size)
{
    unsigned char out[kInflateChunk];
    z_stream_s *z = m_inflater.get();
    z->next_in = const_cast<unsigned char *>(p);
    z->avail_in = uInt(size);
    while (m_inflater && !failed()) {
        z->next_out = out;
        z->avail_out = sizeof out;
        const int rc = inflate(z, Z_SYNC_FLUSH);
        const std::size_t produced = sizeof out - z->avail_out;
        // What came out before a fault is good text; parse() ignores a marker met in it.
        parse(out, produced);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            m_failure = QStringLiteral("The server sent corrupt compressed data");
            return;
        }
        if (rc == Z_STREAM_END) {
            // The server ended compression; what follows in this read is plain again.
            const unsigned char *rest = z->next_in;
            const std::size_t restSize = z->avail_in;
            m_inflater.reset();
            parse(rest, restSize);
            return;
        }
        const bool more = z->avail_in > 0 || z->avail_out == 0;
        if (more && !m_unbudgeted && m_text.size() - m_budgetFrom >= m_options.inflateBudget) {
            m_backlog = QByteArray(reinterpret_cast<const char *>(z->next_in), qsizetype(z->avail_in));
            m_backlogPending = true;
            return;
        }
        if (z->avail_in == 0 && z->avail_out != 0)
            return;
        if (rc == Z_BUF_ERROR && produced == 0)
            return;
    }
}
