#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "PrintTo.h"
#include "base/TextDecoder.h"
#include "components/telnet/TelnetProtocol.h"

using std::string_literals::operator""s;

namespace {

struct Output {
    std::string replies;
    QString text;
};

Output feed(TelnetProtocol &protocol, const std::vector<std::string> &reads, bool finish = false)
{
    for (const auto &read : reads)
        protocol.receive(read.data(), read.size());
    if (finish)
        protocol.finish();
    const QByteArray out = protocol.takeOutgoing();
    return { out.toStdString(), protocol.takeText() };
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

struct NegotiationCase {
    const char *name;
    std::string input;
    std::string replies;
};

void PrintTo(const NegotiationCase &c, std::ostream *os) { *os << c.name; }

class NegotiationTest : public testing::TestWithParam<NegotiationCase> { };

TEST_P(NegotiationTest, RepliesExactly)
{
    const auto &c = GetParam();
    TelnetProtocol protocol;
    const Output out = feed(protocol, { c.input });
    EXPECT_EQ(hex(out.replies), hex(c.replies));
    EXPECT_TRUE(out.text.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Options, NegotiationTest,
    testing::Values(NegotiationCase { "DoTtype", "\xff\xfd\x18", "\xff\xfb\x18" },
        NegotiationCase { "TtypeSend", "\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0",
            "\xff\xfb\x18\xff\xfa\x18\x00vt320\xff\xf0"s },
        NegotiationCase { "TtypeAskedTwice", "\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0\xff\xfa\x18\x01\xff\xf0",
            "\xff\xfb\x18\xff\xfa\x18\x00vt320\xff\xf0\xff\xfa\x18\x00vt320\xff\xf0"s },
        NegotiationCase { "DoNaws", "\xff\xfd\x1f", "\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s },
        NegotiationCase { "WillEcho", "\xff\xfb\x01", "\xff\xfd\x01" },
        NegotiationCase { "WillSga", "\xff\xfb\x03", "\xff\xfd\x03" },
        NegotiationCase { "BinaryBothWays", "\xff\xfd\x00\xff\xfb\x00"s, "\xff\xfb\x00\xff\xfd\x00"s },
        NegotiationCase { "WillCompress", "\xff\xfb\x56", "\xff\xfd\x56" },
        NegotiationCase { "DoEchoRefused", "\xff\xfd\x01", "\xff\xfc\x01" },
        NegotiationCase { "DoSgaRefused", "\xff\xfd\x03", "\xff\xfc\x03" },
        NegotiationCase { "DoLinemodeRefused", "\xff\xfd\x22", "\xff\xfc\x22" },
        NegotiationCase { "DoNewEnvironRefused", "\xff\xfd\x27", "\xff\xfc\x27" },
        NegotiationCase { "WillUnknownRefused", "\xff\xfb\xc8", "\xff\xfe\xc8" },
        NegotiationCase { "WillEchoTwiceAnsweredOnce", "\xff\xfb\x01\xff\xfb\x01", "\xff\xfd\x01" },
        NegotiationCase { "WontEchoAcknowledged", "\xff\xfb\x01\xff\xfc\x01", "\xff\xfd\x01\xff\xfe\x01" },
        NegotiationCase { "DontAfterRefusalIgnored", "\xff\xfd\x01\xff\xfe\x01", "\xff\xfc\x01" }));

TEST(TelnetProtocolTest, OfferedWindowSizeIsSentOnceAgreed)
{
    TelnetProtocol protocol;
    protocol.start();
    EXPECT_EQ(hex(protocol.takeOutgoing().toStdString()), hex("\xff\xfb\x1f"));
    EXPECT_EQ(hex(feed(protocol, { "\xff\xfd\x1f" }).replies), hex("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s));

    TelnetProtocol refused;
    refused.start();
    refused.takeOutgoing();
    EXPECT_EQ(hex(feed(refused, { "\xff\xfe\x1f" }).replies), "");
}

TEST(TelnetProtocolTest, ServerEchoFollowsWillAndWont)
{
    TelnetProtocol protocol;
    feed(protocol, { "\xff\xfb\x01" });
    EXPECT_TRUE(protocol.serverEchoes());
    feed(protocol, { "\xff\xfc\x01" });
    EXPECT_FALSE(protocol.serverEchoes());
}

TEST(TelnetProtocolTest, WindowSizeBytesOfIacAreDoubled)
{
    TelnetProtocol::Options options;
    options.columns = 255;
    options.rows = 24;
    TelnetProtocol protocol(options);
    EXPECT_EQ(hex(feed(protocol, { "\xff\xfd\x1f" }).replies),
        hex("\xff\xfb\x1f\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0"s));
}

TEST(TelnetProtocolTest, CompressionRefusedWhenTurnedOff)
{
    TelnetProtocol::Options options;
    options.acceptCompression = false;
    TelnetProtocol protocol(options);
    EXPECT_EQ(hex(feed(protocol, { "\xff\xfb\x56" }).replies), hex("\xff\xfe\x56"));
}

struct TextCase {
    const char *name;
    std::vector<std::string> reads;
    bool finish;
    std::u16string want;
};

void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class ReceivedTextTest : public testing::TestWithParam<TextCase> { };

TEST_P(ReceivedTextTest, KeepsEveryTextByte)
{
    const auto &c = GetParam();
    TelnetProtocol protocol;
    EXPECT_EQ(feed(protocol, c.reads, c.finish).text, QString::fromStdU16String(c.want));
}

const std::string kLongSb = "\xff\xfa\xc8" + std::string(100000, 'x') + "\xff\xf0";

INSTANTIATE_TEST_SUITE_P(Commands, ReceivedTextTest,
    testing::Values(TextCase { "GaEorNopDropped",
                        { "a\xff\xf9"
                          "b\xff\xef"
                          "c\xff\xf1"
                          "d" },
                        false, u"abcd"s },
        TextCase { "EscapedIac", { "x\xff\xffy" }, false, u"x\u00ffy"s },
        TextCase { "EscapedIacSplit", { "x\xff", "\xffy" }, false, u"x\u00ffy"s },
        TextCase { "IacSplitBeforeCommand",
            { "a\xff",
                "\xf9"
                "b" },
            false, u"ab"s },
        TextCase { "NegotiationSplit",
            { "a\xff\xfb",
                "\x01"
                "b" },
            false, u"ab"s },
        TextCase { "Utf8AroundCommand", { "\xc3\xa9\xff\xf1\xc3\xa9" }, false, u"\u00e9\u00e9"s },
        TextCase { "Utf8SplitByCommand", { "\xc3\xff\xf1\xa9" }, false, u"\u00e9"s },
        TextCase { "SubnegotiationSwallowed",
            { "a\xff\xfa\xc8zzz\xff\xf0"
              "b" },
            false, u"ab"s },
        TextCase { "IacInsideSubnegotiation",
            { "a\xff\xfa\xc8z\xff\xffz\xff\xf0"
              "b" },
            false, u"ab"s },
        TextCase { "LongSubnegotiationNotShown", { "a" + kLongSb + "b" }, false, u"ab"s },
        TextCase { "LongSubnegotiationInPieces",
            { "a" + kLongSb.substr(0, 9000), kLongSb.substr(9000, 1), kLongSb.substr(9001) + "b" }, false,
            u"ab"s },
        TextCase { "EndlessSubnegotiation", { "a\xff\xfa\xc8" + std::string(200000, 'x') }, true, u"a"s },
        TextCase { "SubnegotiationCutByCommand",
            { "a\xff\xfa\xc8zz\xff\xf9"
              "b" },
            false, u"ab"s },
        TextCase { "LongSubnegotiationCutByCommand",
            { "a" + kLongSb.substr(0, 20000)
                + "\xff\xf9"
                  "b" },
            false, u"ab"s },
        TextCase { "TruncatedAtClose", { "hello\xff\xfa\x18" }, true, u"hello"s },
        TextCase { "LoneIacAtClose", { "abc\xff" }, true, u"abc"s },
        TextCase { "NulBytes", { "a\0\0b\r\0c"s }, false, u"a\0\0b\rc"s }));

// Arbitrary commands between the bytes of a text, with arbitrary read boundaries, leave the
// text exactly as the text alone would decode.
// A reader lends the text it has not handed on yet and takes it back with the new text after it,
// also when text was decoded before the loan (a split UTF-8 character completed meanwhile).
TEST(TelnetProtocolTest, LentTextComesBackFirst)
{
    TelnetProtocol protocol;
    const std::string first = "older \xc3";
    protocol.receive(first.data(), first.size());
    QString pending = QStringLiteral("pending ");
    const std::string second = "\xa9 newer";
    protocol.receive(second.data(), 1);
    protocol.resumeText(pending);
    EXPECT_TRUE(pending.isEmpty());
    protocol.receive(second.data() + 1, second.size() - 1);
    protocol.takeTextInto(pending);
    EXPECT_EQ(pending, QStringLiteral("pending older \u00e9 newer"));
    protocol.takeTextInto(pending);
    EXPECT_EQ(pending, QStringLiteral("pending older \u00e9 newer"));
}

TEST(TelnetProtocolTest, CommandsAndReadSplitsNeverChangeText)
{
    const std::vector<std::string> textPieces = { "plain ",
        "Gr\xc3\xbc\xc3\x9f"
        "e ",
        "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x1b[1;31mred\x1b[0m", "\r\n", "\r\0"s, "\xfc\xe9", "\xff" };
    const std::vector<std::string> commands
        = { "\xff\xfb\x01", "\xff\xfd\x18", "\xff\xfa\x18\x01\xff\xf0", "\xff\xf9", "\xff\xf1", "\xff\xef",
              "\xff\xfa\xc8"
              "abc\xff\xff\xff\xf0",
              "\xff\xfd\xc9", "\xff\xfe\x01", "\xff\xfa\x18\xff\xf9" };
    std::mt19937 random(20261218);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        std::string stream;
        const int count = int(random() % 30);
        for (int i = 0; i < count; ++i) {
            const std::string &piece = textPieces[random() % textPieces.size()];
            text += piece;
            stream += piece == "\xff" ? "\xff\xff" : piece;
            if (random() % 2)
                stream += commands[random() % commands.size()];
        }
        std::vector<std::string> reads;
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t length = 1 + random() % 7;
            reads.push_back(stream.substr(at, length));
            at += length;
        }
        TelnetProtocol protocol;
        TextDecoder alone;
        QString want;
        alone.decode(text.data(), text.size(), want);
        alone.flush(want);
        ASSERT_EQ(feed(protocol, reads, true).text, want) << "round " << round << ": " << hex(stream);
    }
}

struct SendCase {
    const char *name;
    const char16_t *text;
    std::string bytes;
};

void PrintTo(const SendCase &c, std::ostream *os) { *os << c.name; }

class SendTextTest : public testing::TestWithParam<SendCase> { };

TEST_P(SendTextTest, EncodesForTheWire)
{
    const auto &c = GetParam();
    TelnetProtocol protocol;
    protocol.sendText(QString::fromUtf16(c.text));
    EXPECT_EQ(hex(protocol.takeOutgoing().toStdString()), hex(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(Lines, SendTextTest,
    testing::Values(SendCase { "EnterBecomesCrLf", u"look\r", "look\r\n" },
        SendCase { "CrLfUnchanged", u"a\r\nb", "a\r\nb" }, SendCase { "TwoEnters", u"\r\r", "\r\n\r\n" },
        SendCase { "LineFeedUnchanged", u"a\nb", "a\nb" },
        SendCase { "Utf8", u"say Gr\u00fc\u00dfe \u20ac\r",
            "say Gr\xc3\xbc\xc3\x9f"
            "e \xe2\x82\xac\r\n" }));

TEST(TelnetProtocolTest, SentDataDoublesIac)
{
    TelnetProtocol protocol;
    protocol.sendData("a\xff"
                      "b",
        3);
    EXPECT_EQ(hex(protocol.takeOutgoing().toStdString()),
        hex("a\xff\xff"
            "b"));
}

std::string deflateText(const std::string &plain, bool end)
{
    z_stream z {};
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::string out(plain.size() + 1024, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, end ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

const std::string kMarker = "\xff\xfa\x56\xff\xf0";
const std::string kMudText = "\x1b[1;32mThe Gr\xc3\xbc\xc3\x9f"
                             "e Hall\x1b[0m\r\nA torch \xe2\x82\xac burns.\r\n";

// Every way of cutting the compressed stream into two reads gives the same text and replies.
TEST(TelnetProtocolTest, CompressedTextSurvivesEveryReadSplit)
{
    const std::string stream = "before " + kMarker + deflateText(kMudText + "\xff\xfb\x01" + kMudText, false);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        TelnetProtocol protocol;
        const Output out = feed(protocol, { stream.substr(0, cut), stream.substr(cut) });
        QString want;
        TextDecoder().decode(("before " + kMudText + kMudText).data(), 7 + 2 * kMudText.size(), want);
        ASSERT_EQ(out.text, want) << "cut at " << cut;
        ASSERT_EQ(hex(out.replies), hex("\xff\xfd\x01")) << "cut at " << cut;
        ASSERT_TRUE(protocol.compressing());
    }
}

// A few kilobytes that inflate to megabytes come out a budget at a time, in order, with the
// plain text after the compressed stream last; nothing is lost when the stream closes meanwhile.
TEST(TelnetProtocolTest, InflationIsBudgetedPerReceive)
{
    std::string line = "the same line again and again\r\n";
    std::string plain;
    while (plain.size() < (4u << 20))
        plain += line;
    const std::string stream = kMarker + deflateText(plain, true) + "after";
    ASSERT_LT(stream.size(), 64u * 1024);
    TelnetProtocol::Options options;
    options.inflateBudget = 100000;
    for (const bool closeEarly : { false, true }) {
        TelnetProtocol protocol(options);
        protocol.receive(stream.data(), stream.size());
        QString text = protocol.takeText();
        EXPECT_LT(text.size(), options.inflateBudget + 64 * 1024);
        EXPECT_TRUE(protocol.hasBacklog());
        int drains = 0;
        while (protocol.hasBacklog() && !closeEarly) {
            protocol.drain();
            const QString piece = protocol.takeText();
            EXPECT_LT(piece.size(), options.inflateBudget + 64 * 1024);
            text += piece;
            ++drains;
        }
        protocol.finish();
        text += protocol.takeText();
        EXPECT_FALSE(protocol.hasBacklog());
        EXPECT_EQ(text.size(), qsizetype(plain.size() + 5));
        EXPECT_EQ(text, QString::fromLatin1(plain + "after"));
        if (!closeEarly) {
            EXPECT_GT(drains, 10);
        }
    }
}

TEST(TelnetProtocolTest, PlainTextAfterCompressionEndsIsKept)
{
    TelnetProtocol protocol;
    const Output out = feed(protocol, { kMarker + deflateText("packed ", true) + "plain" });
    EXPECT_EQ(out.text, QStringLiteral("packed plain"));
    EXPECT_FALSE(protocol.compressing());
}

TEST(TelnetProtocolTest, CompressionCanStartAgainAfterItEnded)
{
    TelnetProtocol protocol;
    const Output out = feed(
        protocol, { kMarker + deflateText("one ", true) + "two " + kMarker + deflateText("three", false) });
    EXPECT_EQ(out.text, QStringLiteral("one two three"));
}

TEST(TelnetProtocolTest, CorruptCompressedDataFails)
{
    TelnetProtocol protocol;
    const Output out = feed(protocol, { "shown" + kMarker + "this is not a zlib stream at all" });
    EXPECT_EQ(out.text, QStringLiteral("shown"));
    EXPECT_TRUE(protocol.failed());
    EXPECT_FALSE(protocol.failure().isEmpty());
}

TEST(TelnetProtocolTest, MarkerInsideSubnegotiationEndsIt)
{
    TelnetProtocol protocol;
    const Output out = feed(
        protocol, { "\xff\xfd\x18\xff\xfa\x18\x01\xff\xfa\x56\xff\xf0" + deflateText("zipped", false) });
    EXPECT_EQ(out.text, QStringLiteral("zipped"));
    EXPECT_EQ(hex(out.replies), hex("\xff\xfb\x18\xff\xfa\x18\x00vt320\xff\xf0"s));
}

TEST(TelnetProtocolTest, MalformedMarkerIsDroppedWithoutCompression)
{
    TelnetProtocol protocol;
    const Output out = feed(protocol,
        { "a\xff\xfa\x56junk\xff\xf1"
          "b" });
    EXPECT_EQ(out.text, QStringLiteral("ab"));
    EXPECT_FALSE(protocol.compressing());
}

} // namespace
