#include "Connection.h"

#include <libtelnet.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace demo {

namespace {

    // The options a client may switch on by itself. ECHO is left out on purpose: we offer it only
    // around the password prompt, and a client asking DO ECHO at other times must be refused, or it
    // would stop echoing locally and the player would type blind.
    const telnet_telopt_t kTelopts[] = {
        { TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO },
        { TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO },
        { -1, 0, 0 },
    };

    constexpr std::size_t kMaxTerminalTypeBytes = 40;
    // Compacting the queue costs a copy; do it only once the written part is large.
    constexpr std::size_t kCompactAtBytes = 16 * 1024;

} // namespace

void Connection::TelnetFree::operator()(telnet_t *telnet) const { telnet_free(telnet); }

Connection::Connection(int fd, std::size_t outputCapBytes, std::size_t lineCapBytes)
    : m_fd(fd)
    , m_outputCapBytes(outputCapBytes)
    , m_reader(lineCapBytes)
    , m_telnet(telnet_init(kTelopts, &Connection::onTelnetEvent, 0, this))
{
    if (!m_telnet)
        m_failure = "out of memory for telnet state";
}

Connection::~Connection() { ::close(m_fd); }

void Connection::start()
{
    if (!m_telnet)
        return;
    telnet_negotiate(m_telnet.get(), TELNET_DO, TELNET_TELOPT_TTYPE);
    telnet_negotiate(m_telnet.get(), TELNET_DO, TELNET_TELOPT_NAWS);
}

void Connection::receive(const char *data, std::size_t size, std::vector<Line> &lines)
{
    if (!m_telnet)
        return;
    m_receivedLines = &lines;
    telnet_recv(m_telnet.get(), data, size);
    m_receivedLines = nullptr;
}

void Connection::sendText(const std::string &text)
{
    if (m_telnet && m_failure.empty())
        telnet_send(m_telnet.get(), text.data(), text.size());
}

void Connection::setEcho(bool serverEchoes)
{
    if (m_telnet && m_failure.empty())
        telnet_negotiate(m_telnet.get(), serverEchoes ? TELNET_WILL : TELNET_WONT, TELNET_TELOPT_ECHO);
}

bool Connection::flush()
{
    while (hasOutput()) {
        const ssize_t sent = ::send(m_fd, m_out.data() + m_outStart, m_out.size() - m_outStart, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (m_failure.empty())
                m_failure = std::string("write failed: ") + std::strerror(errno);
            std::string().swap(m_out);
            m_outStart = 0;
            return false;
        }
        m_outStart += static_cast<std::size_t>(sent);
    }
    if (!hasOutput()) {
        m_out.clear();
        m_outStart = 0;
    } else if (m_outStart >= kCompactAtBytes) {
        m_out.erase(0, m_outStart);
        m_outStart = 0;
    }
    return true;
}

std::optional<std::pair<int, int>> Connection::takeWindowSize()
{
    auto size = m_windowSize;
    m_windowSize.reset();
    return size;
}

void Connection::closeAfterFlush(Clock::time_point deadline)
{
    if (m_closing)
        return;
    m_closing = true;
    m_closeDeadline = deadline;
}

void Connection::onTelnetEvent(telnet_t *, telnet_event_t *event, void *self)
{
    static_cast<Connection *>(self)->handle(*event);
}

void Connection::handle(const telnet_event_t &event)
{
    switch (event.type) {
    case TELNET_EV_DATA:
        // Negotiation replies can arrive outside receive() only in theory; drop such bytes.
        if (m_receivedLines)
            m_reader.feed(event.data.buffer, event.data.size, *m_receivedLines);
        break;
    case TELNET_EV_SEND:
        queue(event.data.buffer, event.data.size);
        break;
    case TELNET_EV_WILL:
        if (event.neg.telopt == TELNET_TELOPT_TTYPE)
            telnet_ttype_send(m_telnet.get());
        break;
    case TELNET_EV_TTYPE:
        if (event.ttype.cmd == TELNET_TTYPE_IS && event.ttype.name)
            m_terminalType = cleanTypedText(std::string(event.ttype.name).substr(0, kMaxTerminalTypeBytes));
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (event.sub.telopt == TELNET_TELOPT_NAWS && event.sub.size == 4) {
            const auto *b = reinterpret_cast<const unsigned char *>(event.sub.buffer);
            const int columns = (b[0] << 8) | b[1];
            const int rows = (b[2] << 8) | b[3];
            // Zero means "unknown" in NAWS; keep what we had.
            if (columns > 0 && rows > 0)
                m_windowSize = std::make_pair(columns, rows);
        }
        break;
    case TELNET_EV_ERROR:
        // libtelnet cannot go on after these (broken compressed stream, out of memory).
        if (m_failure.empty())
            m_failure = std::string("telnet error: ") + (event.error.msg ? event.error.msg : "unknown");
        break;
    default:
        break;
    }
}

void Connection::queue(const char *data, std::size_t size)
{
    if (!m_failure.empty())
        return;
    if (m_out.size() - m_outStart + size > m_outputCapBytes) {
        m_failure = "not reading its output (" + std::to_string(m_outputCapBytes) + " bytes waiting)";
        std::string().swap(m_out);
        m_outStart = 0;
        return;
    }
    m_out.append(data, size);
}

} // namespace demo
