#include "TelnetProtocol.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstddef> // libtelnet.h uses size_t without including it
#include <cstring>
#include <libtelnet.h>
#include <zlib.h>

#include "components/telnet/TelnetNegotiation.h"

Q_LOGGING_CATEGORY(lcTelnetProtocol, "tessaly.telnet.protocol", QtWarningMsg)

namespace {

constexpr std::size_t kInflateChunk = 16384;

// RFC 2066, which libtelnet does not name.
constexpr unsigned char kCharset = 42;
enum CharsetCommand : unsigned char {
    Request = 1,
    Accepted = 2,
    Rejected = 3,
    TtableIs = 4,
    TtableRejected = 5
};

// MTTS bits.
constexpr int kMttsAnsi = 1, kMttsVt100 = 2, kMttsUtf8 = 4, kMtts256 = 8, kMttsScreenReader = 64,
              kMttsTruecolour = 256;

// What we do (us) and let the server do (him). Everything missing is refused by libtelnet.
const telnet_telopt_t kOptions[] = {
    { TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO },
    { TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO },
    { TELNET_TELOPT_SGA, TELNET_WONT, TELNET_DO },
    { TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT },
    { TELNET_TELOPT_EOR, TELNET_WONT, TELNET_DO },
    { TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT },
    { TELNET_TELOPT_NEW_ENVIRON, TELNET_WILL, TELNET_DONT },
    { kCharset, TELNET_WILL, TELNET_DO },
    { TELNET_TELOPT_COMPRESS2, TELNET_WONT, TELNET_DO },
    { -1, 0, 0 },
};
// The same without COMPRESS2; kept in step with kOptions.
const telnet_telopt_t kOptionsNoCompression[] = {
    { TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO },
    { TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO },
    { TELNET_TELOPT_SGA, TELNET_WONT, TELNET_DO },
    { TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT },
    { TELNET_TELOPT_EOR, TELNET_WONT, TELNET_DO },
    { TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT },
    { TELNET_TELOPT_NEW_ENVIRON, TELNET_WILL, TELNET_DONT },
    { kCharset, TELNET_WILL, TELNET_DO },
    { -1, 0, 0 },
};

const char *charsetWord(TelnetProtocol::Charset charset)
{
    switch (charset) {
    case TelnetProtocol::Charset::Utf8:
        return "UTF-8";
    case TelnetProtocol::Charset::Latin1:
        return "ISO-8859-1";
    case TelnetProtocol::Charset::Ascii:
        return "US-ASCII";
    }
    return "UTF-8";
}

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

TelnetProtocol::Charset TelnetProtocol::sendCharset() const
{
    if (m_agreed)
        return *m_agreed;
    return m_decoder.lastEvidence() == TextDecoder::Evidence::Latin1 ? Charset::Latin1 : Charset::Utf8;
}

int TelnetProtocol::mttsBits() const
{
    int bits = kMttsAnsi | kMttsVt100 | kMtts256 | kMttsTruecolour;
    if (m_agreed == Charset::Utf8)
        bits |= kMttsUtf8;
    if (m_options.screenReader)
        bits |= kMttsScreenReader;
    return bits;
}

void TelnetProtocol::setWindowSize(quint16 columns, quint16 rows)
{
    if (columns == 0 || rows == 0 || (columns == m_options.columns && rows == m_options.rows))
        return;
    m_options.columns = columns;
    m_options.rows = rows;
    if (m_nawsAgreed && m_telnet)
        sendWindowSize();
}

void TelnetProtocol::sendText(const QString &text)
{
    QByteArray utf8;
    const Charset charset = sendCharset();
    if (charset == Charset::Utf8) {
        utf8 = text.toUtf8();
    } else {
        // What the world's set cannot hold goes as '?', as such worlds show it themselves.
        const char16_t last = charset == Charset::Latin1 ? 0xFF : 0x7F;
        const QList<uint> points = text.toUcs4();
        utf8.reserve(points.size());
        for (const uint point : points)
            utf8 += point <= last ? char(point) : '?';
    }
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
        decodeText(event.data.buffer, event.data.size);
        break;
    case TELNET_EV_SEND:
        // libtelnet hands out replies a few bytes at a time; they are gathered for one write.
        m_outgoing.append(event.data.buffer, qsizetype(event.data.size));
        break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
        handleNegotiation(event);
        break;
    case TELNET_EV_IAC:
        if (event.iac.cmd == TELNET_GA || event.iac.cmd == TELNET_EOR) {
            m_promptAtEnd = true;
            ++m_prompts;
        }
        break;
    case TELNET_EV_SUBNEGOTIATION:
        // Comes first for every subnegotiation, also those libtelnet then parses itself.
        m_lastSbOption = event.sub.telopt;
        if (event.sub.telopt == kCharset)
            handleCharset(event.sub.buffer, event.sub.size);
        break;
    case TELNET_EV_ENVIRON:
        answerEnvironment(event);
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
        // Other parsed subnegotiations carry nothing for the terminal.
        break;
    }
}

// libtelnet has answered already (each only on a change of state, so nothing loops); these are
// what the agreements start or end.
void TelnetProtocol::handleNegotiation(const telnet_event_t &event)
{
    const bool on = event.type == TELNET_EV_WILL || event.type == TELNET_EV_DO;
    const bool his = event.type == TELNET_EV_WILL || event.type == TELNET_EV_WONT;
    switch (event.neg.telopt) {
    case TELNET_TELOPT_ECHO:
        if (his)
            m_serverEchoes = on;
        break;
    case TELNET_TELOPT_NAWS:
        if (!his)
            m_nawsAgreed = on;
        if (!his && on)
            sendWindowSize();
        break;
    case TELNET_TELOPT_NEW_ENVIRON:
        if (!his)
            m_environAgreed = on;
        break;
    case kCharset:
        if (his) {
            m_charsetHim = on;
        } else {
            m_charsetUs = on;
            // Asked for at once: a world that agrees to negotiate waits for the client's wish.
            if (on)
                requestCharset();
        }
        break;
    default:
        break;
    }
}

void TelnetProtocol::decodeText(const char *data, std::size_t size)
{
    if (size == 0)
        return;
    m_promptAtEnd = false;
    m_decoder.decode(data, size, m_text);
}

void TelnetProtocol::requestCharset()
{
    QByteArray body(1, char(Request));
    body += TelnetNegotiation::charsetRequest();
    telnet_subnegotiation(m_telnet.get(), kCharset, body.constData(), std::size_t(body.size()));
}

void TelnetProtocol::handleCharset(const char *data, std::size_t size)
{
    if (size == 0 || (!m_charsetHim && !m_charsetUs))
        return;
    const QByteArray body(data + 1, qsizetype(size - 1));
    switch (static_cast<unsigned char>(data[0])) {
    case Request: {
        // Also when it crosses the client's own: the client answers the world's, and the world's
        // answer to the client's, if it gives one, is taken as its later word.
        const std::optional<TelnetNegotiation::CharsetChoice> choice = TelnetNegotiation::chooseCharset(body);
        QByteArray answer(1, char(choice ? Accepted : Rejected));
        if (choice)
            answer += choice->name;
        telnet_subnegotiation(m_telnet.get(), kCharset, answer.constData(), std::size_t(answer.size()));
        if (choice)
            adoptCharset(choice->charset);
        break;
    }
    case Accepted: {
        // Only a set the client asked for is taken; a world that names another is not believed.
        const std::optional<Charset> charset = TelnetNegotiation::charsetNamed(body);
        if (charset && *charset != Charset::Ascii)
            adoptCharset(*charset);
        break;
    }
    case TtableIs: {
        const char answer = char(TtableRejected);
        telnet_subnegotiation(m_telnet.get(), kCharset, &answer, 1);
        break;
    }
    default:
        break;
    }
}

void TelnetProtocol::adoptCharset(Charset charset)
{
    const bool changed = m_agreed != charset;
    m_agreed = charset;
    m_decoder.setLatin1(charset != Charset::Utf8, m_text);
    qCDebug(lcTelnetProtocol, "character set agreed: %s", charsetWord(charset));
    if (changed && m_environTold && m_environAgreed) {
        QByteArray body
            = TelnetNegotiation::environmentEntry(TELNET_ENVIRON_VAR, "CHARSET", environmentValue("CHARSET"));
        body += TelnetNegotiation::environmentEntry(TELNET_ENVIRON_VAR, "MTTS", environmentValue("MTTS"));
        sendEnvironment(TELNET_ENVIRON_INFO, body);
    }
}

QByteArray TelnetProtocol::environmentValue(const QByteArray &name) const
{
    if (name == "CLIENT_NAME")
        return m_options.clientName;
    if (name == "CLIENT_VERSION")
        return m_options.clientVersion.isEmpty() ? QByteArray(TESSALY_VERSION) : m_options.clientVersion;
    if (name == "CHARSET")
        return charsetWord(sendCharset());
    if (name == "TERMINAL_TYPE")
        return m_options.terminalType;
    if (name == "MTTS")
        return QByteArray::number(mttsBits());
    return QByteArray();
}

// A SEND names the variables wanted, in order, or none for all of them; each named one is
// answered, one the client does not know as undefined (its name without a value).
void TelnetProtocol::answerEnvironment(const telnet_event_t &event)
{
    if (event.environ.cmd != TELNET_ENVIRON_SEND || m_lastSbOption != TELNET_TELOPT_NEW_ENVIRON
        || !m_environAgreed)
        return;
    static const char *const kNames[]
        = { "CLIENT_NAME", "CLIENT_VERSION", "CHARSET", "TERMINAL_TYPE", "MTTS" };
    QByteArray body;
    bool allGiven = false;
    auto giveAll = [&] {
        if (std::exchange(allGiven, true))
            return;
        for (const char *name : kNames)
            body += TelnetNegotiation::environmentEntry(TELNET_ENVIRON_VAR, name, environmentValue(name));
    };
    if (event.environ.size == 0)
        giveAll();
    for (std::size_t i = 0; i < event.environ.size; ++i) {
        const telnet_environ_t &wanted = event.environ.values[i];
        const QByteArray name(wanted.var);
        if (name.isEmpty()) {
            // All of a type: the client's variables are all of the well-known kind.
            if (wanted.type == TELNET_ENVIRON_VAR)
                giveAll();
            continue;
        }
        const bool known = std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
        body += TelnetNegotiation::environmentEntry(
            wanted.type, name, known ? std::optional<QByteArray>(environmentValue(name)) : std::nullopt);
    }
    sendEnvironment(TELNET_ENVIRON_IS, body);
    m_environTold = true;
}

void TelnetProtocol::sendEnvironment(unsigned char command, const QByteArray &body)
{
    const QByteArray whole = QByteArray(1, char(command)) + body;
    telnet_subnegotiation(
        m_telnet.get(), TELNET_TELOPT_NEW_ENVIRON, whole.constData(), std::size_t(whole.size()));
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
            decodeText(reinterpret_cast<const char *>(p + piece.from), piece.to - piece.from);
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
