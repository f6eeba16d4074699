// Bytes from a hostile server. Besides not crashing, hanging or growing, the protocol must
// not care how the stream is cut into reads: the whole input fed at once and the same input
// fed in pieces give the same text, the same replies, the same character set, the same prompt
// and the same verdict. Typed text then goes out in whatever set the stream left agreed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <libtelnet.h>

#include "base/TextDecoder.h"
#include "components/telnet/TelnetProtocol.h"

namespace {

struct Result {
    QString text;
    QByteArray replies;
    bool failed;
    std::optional<TelnetProtocol::Charset> agreed;
    bool prompt;
    QByteArray typed;
};

Result run(const std::uint8_t *data, std::size_t size, std::uint32_t seed, const QString &typed)
{
    TelnetProtocol protocol;
    protocol.start();
    Result result { {}, protocol.takeOutgoing(), false, std::nullopt, false, {} };
    std::size_t at = 0;
    while (at < size) {
        std::size_t piece = size - at;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            piece = std::min<std::size_t>(piece, 1 + (seed >> 16) % 13);
        }
        protocol.receive(reinterpret_cast<const char *>(data + at), piece);
        at += piece;
        result.text += protocol.takeText();
        result.replies += protocol.takeOutgoing();
    }
    // Compressed input past a receive's inflate budget is inflated here: its replies count too.
    protocol.finish();
    result.text += protocol.takeText();
    result.replies += protocol.takeOutgoing();
    result.failed = protocol.failed();
    result.agreed = protocol.agreedCharset();
    result.prompt = protocol.endsWithPrompt();
    protocol.sendText(typed);
    result.typed = protocol.takeOutgoing();
    return result;
}

// The text libtelnet alone finds in the stream. The protocol passes plain text around
// libtelnet on the strength of its own copy of libtelnet's parser state, so the two must agree
// wherever neither compression nor an over-long subnegotiation makes them differ on purpose.
QString libtelnetText(const std::uint8_t *data, std::size_t size)
{
    struct Reference {
        TextDecoder decoder;
        QString text;
    } reference;
    static const telnet_telopt_t none[] = { { -1, 0, 0 } };
    auto handler = [](telnet_t *, telnet_event_t *event, void *user) {
        auto *ref = static_cast<Reference *>(user);
        if (event->type == TELNET_EV_DATA)
            ref->decoder.decode(event->data.buffer, event->data.size, ref->text);
    };
    telnet_t *telnet = telnet_init(none, handler, 0, &reference);
    telnet_recv(telnet, reinterpret_cast<const char *>(data), size);
    telnet_free(telnet);
    reference.decoder.flush(reference.text);
    return reference.text;
}

// Subnegotiations the client answers with more than a few bytes: the environment it is asked
// for (all of it in one reply) and the character set (its own request after DO CHARSET).
std::size_t answeredRequests(const std::uint8_t *data, std::size_t size)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if ((data[i] == TELNET_SB || data[i] == TELNET_DO) && (data[i + 1] == 39 || data[i + 1] == 42))
            ++count;
    }
    return count;
}

bool mentionsCompression(const std::uint8_t *data, std::size_t size)
{
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (data[i] == TELNET_SB && data[i + 1] == TELNET_TELOPT_COMPRESS2)
            return true;
    }
    return false;
}

// libtelnet parses these options' subnegotiations itself, and when one of them is ended by a
// command other than SE it loses the text that follows; the protocol keeps that text.
bool mentionsParsedSubnegotiation(const std::uint8_t *data, std::size_t size)
{
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (data[i] != TELNET_SB)
            continue;
        switch (data[i + 1]) {
        case TELNET_TELOPT_TTYPE:
        case TELNET_TELOPT_ENVIRON:
        case TELNET_TELOPT_NEW_ENVIRON:
        case TELNET_TELOPT_MSSP:
        case TELNET_TELOPT_ZMP:
            return true;
        case 42:
            // CHARSET: Latin-1, once agreed (for a while), reads bytes that UTF-8 would join,
            // and the reference reads UTF-8 only.
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint32_t seed = data[0] | 1u;
    const QString typed = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const Result whole = run(data + 1, size - 1, 0, typed);
    const Result pieces = run(data + 1, size - 1, seed, typed);
    if (whole.text != pieces.text || whole.replies != pieces.replies || whole.failed != pieces.failed
        || whole.agreed != pieces.agreed || whole.prompt != pieces.prompt || whole.typed != pieces.typed)
        std::abort();
    const bool compressed = mentionsCompression(data + 1, size - 1);
    if (size < 8000 && !compressed && !mentionsParsedSubnegotiation(data + 1, size - 1)
        && whole.text != libtelnetText(data + 1, size - 1))
        std::abort();
    // Every reply answers a command of at least three bytes with at most a dozen, counted in
    // what the server's bytes inflate to: deflate packs at most 1032 bytes into one; a request
    // for the environment or the character set may bring a reply of a hundred bytes or so.
    const std::size_t received = compressed ? 1032 * size : size;
    const std::size_t requests = compressed ? received : answeredRequests(data + 1, size - 1);
    if (std::size_t(whole.replies.size()) > 4 * received + 16 + 160 * requests)
        std::abort();
    if (whole.typed.size() > 4 * typed.size() + 8)
        std::abort();
    return 0;
}
