#pragma once

#include "CompressionMarker.h"
#include "base/TextDecoder.h"
#include "components/telnet/TelnetNegotiation.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct telnet_t;
union telnet_event_t;
struct z_stream_s;

// The telnet protocol of one session, without any socket: bytes from the server go in,
// text and the bytes to send back come out. Option negotiation is answered here: the
// terminal type and window size are offered, BINARY is accepted both ways, the server may
// echo, suppress go-ahead, mark records (EOR) and compress its output (MCCP2); the character
// set is negotiated (CHARSET, RFC 2066) and the client tells who it is (NEW-ENVIRON with the
// MUD NEW-ENVIRON variables); every other option is refused. GA and EOR mark a prompt; NOP
// and other commands are dropped. Nothing here grows without bound: a subnegotiation longer
// than 8 KiB is dropped, a malformed compression start after a few bytes.
class TelnetProtocol {
public:
    using Charset = TelnetNegotiation::Charset;

    struct Options {
        QByteArray terminalType = "vt320";
        quint16 rows = 24;
        quint16 columns = 80;
        bool acceptCompression = true;
        // CLIENT_NAME and CLIENT_VERSION told to the world; an empty version is the program's.
        QByteArray clientName = "Tessaly";
        QByteArray clientVersion;
        // The player asked to tell worlds that a screen reader reads the terminal (an MTTS bit).
        bool screenReader = false;
        // Characters one receive() may inflate from compressed input; what the rest of its input
        // holds waits (hasBacklog()) for drain(), the next receive() or finish(). A few bytes
        // may deflate from a thousand times as many, and a turn of the reader must stay bounded.
        qsizetype inflateBudget = 1 << 20;
    };

    explicit TelnetProtocol(const Options &options);
    TelnetProtocol()
        : TelnetProtocol(Options {})
    {
    }
    ~TelnetProtocol();
    TelnetProtocol(const TelnetProtocol &) = delete;
    TelnetProtocol &operator=(const TelnetProtocol &) = delete;

    // Offers the window size at once: some servers start the login program without waiting
    // for a late answer, and it would see no size.
    void start();
    // Feeds bytes read from the socket. Ignored once failed().
    void receive(const char *data, std::size_t size);
    // The server closed the stream: text held back for a following byte is given out, and all
    // compressed input still waiting is inflated.
    void finish();
    // Compressed input waits to be inflated (its receive() reached the inflate budget).
    bool hasBacklog() const { return m_backlogPending; }
    // Inflates what waits, as far as another budget goes.
    void drain();
    // Text decoded so far, handed over once.
    QString takeText();
    // Moves the text decoded so far onto the end of `text`.
    void takeTextInto(QString &text);
    // Takes `text` (leaving it empty) to decode onto its end: a reader that gathers the text of
    // many reads hands it back and forth without copying it.
    void resumeText(QString &text);

    // Queues typed text in sendCharset(): CR not followed by LF becomes CR LF, IAC is doubled.
    void sendText(const QString &text);
    // The window size told to the world: at once when it has agreed to NAWS and the size
    // differs from the last one told, and at every later agreement. Both at least 1.
    void setWindowSize(quint16 columns, quint16 rows);

    // The character set agreed with the world, if it negotiated one.
    std::optional<Charset> agreedCharset() const { return m_agreed; }
    // What typed text goes out as: the agreed set, else what the world's own text showed last
    // (a valid UTF-8 sequence, or a byte that can only be Latin-1), else UTF-8.
    Charset sendCharset() const;
    // The MTTS bits told to the world: ANSI, VT100, 256 colours and truecolour always (the
    // terminal draws them), UTF-8 once agreed, the screen reader when the player asked.
    int mttsBits() const;
    // A GA or EOR came after the last text: the text so far ends with a prompt.
    bool endsWithPrompt() const { return m_promptAtEnd; }
    // GAs and EORs received so far, to tell one prompt from the next.
    quint64 promptCount() const { return m_prompts; }
    // Queues raw data bytes, IAC doubled.
    void sendData(const char *data, std::size_t size);
    // Bytes to write to the socket (replies and queued data), handed over once.
    QByteArray takeOutgoing();

    // True while the server has agreed to echo (WILL ECHO accepted and not withdrawn).
    bool serverEchoes() const { return m_serverEchoes; }
    // True while the server's output is being inflated.
    bool compressing() const { return m_inflater != nullptr; }
    // A fault that makes the rest of the stream unreadable (corrupt compressed data).
    bool failed() const { return !m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

private:
    struct TelnetDeleter {
        void operator()(telnet_t *telnet) const;
    };
    struct InflaterDeleter {
        void operator()(z_stream_s *stream) const;
    };

    static void onEvent(telnet_t *telnet, telnet_event_t *event, void *self);
    void handleEvent(const telnet_event_t &event);
    void handleNegotiation(const telnet_event_t &event);
    void sendWindowSize();
    void decodeText(const char *data, std::size_t size);
    void requestCharset();
    void handleCharset(const char *data, std::size_t size);
    void adoptCharset(Charset charset);
    void answerEnvironment(const telnet_event_t &event);
    void sendEnvironment(unsigned char command, const QByteArray &body);
    QByteArray environmentValue(const QByteArray &name) const;

    void parse(const unsigned char *p, std::size_t size);
    void feed(const unsigned char *p, std::size_t size);
    void inflateAndParse(const unsigned char *p, std::size_t size);
    void resumeBacklog();
    void startInflating();

    Options m_options;
    std::unique_ptr<telnet_t, TelnetDeleter> m_telnet;
    std::unique_ptr<z_stream_s, InflaterDeleter> m_inflater;
    TextDecoder m_decoder;
    QString m_text;
    QByteArray m_outgoing;
    QString m_failure;
    bool m_serverEchoes = false;
    bool m_promptAtEnd = false;
    quint64 m_prompts = 0;
    bool m_nawsAgreed = false;
    bool m_environAgreed = false;
    bool m_environTold = false; // an answer went out: later changes go as INFO
    unsigned char m_lastSbOption = 0;
    bool m_charsetHim = false; // the world may ask for a character set
    bool m_charsetUs = false; // we may ask
    std::optional<Charset> m_agreed;

    // The search for the compression start, which libtelnet never sees, and the pieces it cut
    // the last read into.
    CompressionMarker::State m_marker;
    std::vector<CompressionMarker::Piece> m_pieces;

    // Compressed input not yet inflated, and where this call's inflate budget started.
    QByteArray m_backlog;
    bool m_backlogPending = false; // also when the inflater may hold output of input it took
    qsizetype m_budgetFrom = 0;
    bool m_unbudgeted = false;
};
