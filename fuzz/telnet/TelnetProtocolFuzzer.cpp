// Bytes from a hostile server. Besides not crashing, hanging or growing, the protocol must
// not care how the stream is cut into reads: the whole input fed at once and the same input
// fed in pieces give the same text, the same replies and the same verdict.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "components/telnet/TelnetProtocol.h"

namespace {

struct Result {
    QString text;
    QByteArray replies;
    bool failed;
};

Result run(const std::uint8_t *data, std::size_t size, std::uint32_t seed)
{
    TelnetProtocol protocol;
    protocol.start();
    Result result { {}, protocol.takeOutgoing(), false };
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
    protocol.finish();
    result.text += protocol.takeText();
    result.failed = protocol.failed();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint32_t seed = data[0] | 1u;
    const Result whole = run(data + 1, size - 1, 0);
    const Result pieces = run(data + 1, size - 1, seed);
    if (whole.text != pieces.text || whole.replies != pieces.replies || whole.failed != pieces.failed)
        std::abort();
    // Every reply answers a command of at least three bytes with at most a dozen.
    if (std::size_t(whole.replies.size()) > 4 * size + 16)
        std::abort();

    TelnetProtocol sender;
    const QString typed = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    sender.sendText(typed);
    if (sender.takeOutgoing().size() > 4 * typed.size() + 8)
        std::abort();
    return 0;
}
