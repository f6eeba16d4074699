#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "components/telnet/CompressionMarker.h"

using std::string_literals::operator""s;

namespace {

// What a stream comes to, read in the given pieces: "P(...)" bytes for libtelnet, "T(...)" text
// for the decoder (runs of one kind joined), then "Z(...)" the input after the compression start,
// which ends the scan.
std::string scanned(const std::string &stream, const std::vector<std::size_t> &cuts, bool compressing = false)
{
    CompressionMarker::State state;
    std::vector<CompressionMarker::Piece> pieces;
    std::string out;
    char last = 0;
    auto add = [&](char kind, const std::string &bytes) {
        if (bytes.empty())
            return;
        if (kind != last)
            out += std::string(last ? ")" : "") + kind + "(";
        out += bytes;
        last = kind;
    };
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(stream.size());
    for (const std::size_t end : ends) {
        const auto *p = reinterpret_cast<const unsigned char *>(stream.data() + from);
        const std::size_t size = end - from;
        CompressionMarker::scan(state, p, size, compressing, pieces);
        const std::string read = stream.substr(from, size);
        for (const CompressionMarker::Piece &piece : pieces) {
            switch (piece.kind) {
            case CompressionMarker::Piece::Protocol:
                add('P', read.substr(piece.from, piece.to - piece.from));
                break;
            case CompressionMarker::Piece::Text:
                add('T', read.substr(piece.from, piece.to - piece.from));
                break;
            case CompressionMarker::Piece::Bytes:
                add('P', piece.bytes.toStdString());
                break;
            case CompressionMarker::Piece::CompressionStart:
                add('Z', read.substr(piece.from) + stream.substr(end));
                return out + ")";
            }
        }
        from = end;
    }
    add('P', state.held.toStdString()); // what the end of the stream releases
    return out.empty() ? out : out + ")";
}

struct MarkerCase {
    const char *name;
    std::string stream;
    bool compressing;
    std::string want;
};

void PrintTo(const MarkerCase &c, std::ostream *os) { *os << c.name; }

class CompressionMarkerTest : public testing::TestWithParam<MarkerCase> { };

// Every case gives the same whether the stream comes in one read or is cut in two anywhere.
TEST_P(CompressionMarkerTest, CutsTheStreamAlikeAtEverySplit)
{
    const MarkerCase &c = GetParam();
    EXPECT_EQ(scanned(c.stream, {}, c.compressing), c.want);
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut)
        EXPECT_EQ(scanned(c.stream, { cut }, c.compressing), c.want) << "cut at " << cut;
}

const std::string kMarker = "\xff\xfa\x56\xff\xf0"s;

INSTANTIATE_TEST_SUITE_P(Streams, CompressionMarkerTest,
    testing::Values(MarkerCase { "text", "plain text", false, "T(plain text)" },
        MarkerCase { "negotiation", "a\xff\xfb\x01z", false, "T(a)P(\xff\xfb\x01)T(z)" },
        MarkerCase { "escaped IAC",
            "a\xff\xff"
            "b",
            false, "T(a)P(\xff\xff)T(b)" },
        MarkerCase { "marker after text", "hi" + kMarker + "ZZ", false, "T(hi)Z(ZZ)" },
        MarkerCase { "marker after a subnegotiation", "\xff\xfa\x18\x01\xff\xf0" + kMarker + "Z", false,
            "P(\xff\xfa\x18\x01\xff\xf0)Z(Z)" },
        // The subnegotiation it interrupts is closed for libtelnet.
        MarkerCase { "marker inside a subnegotiation",
            "\xff\xfa\x18"
            "ab" + kMarker
                + "Z",
            false,
            "P(\xff\xfa\x18"
            "ab\xff\xf0)Z(Z)" },
        MarkerCase { "marker while inflating", kMarker + "x", true, "T(x)" },
        MarkerCase {
            "marker with too much inside", "\xff\xfa\x56" + std::string(65, 'a') + "tail", false, "T(tail)" },
        MarkerCase { "other subnegotiation", "\xff\xfa\x1f\x00\x50\xff\xf0ok"s, false,
            "P(\xff\xfa\x1f\x00\x50\xff\xf0)T(ok)"s },
        MarkerCase { "stream ends inside a possible marker", "ab\xff\xfa", false, "T(ab)P(\xff\xfa)" }),
    [](const testing::TestParamInfo<MarkerCase> &param) {
        std::string name;
        for (const char *c = param.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// A subnegotiation past the kept length is dropped up to its end; what follows is read again.
TEST(CompressionMarkerLongSubnegotiation, IsDroppedUpToItsEnd)
{
    const std::string stream = "\xff\xfa\x18" + std::string(CompressionMarker::kSbKeep + 100, 'x')
        + "\xff\xf0"
          "after";
    const std::string kept = "\xff\xfa\x18" + std::string(CompressionMarker::kSbKeep, 'x');
    const std::string want = "P(" + kept + "\xff\xf0)T(after)";
    EXPECT_EQ(scanned(stream, {}), want);
    EXPECT_EQ(scanned(stream, { 5000 }), want);
    EXPECT_EQ(scanned(stream, { stream.size() - 6 }), want);
}

} // namespace
