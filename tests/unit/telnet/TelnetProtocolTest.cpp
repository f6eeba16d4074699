#include <gtest/gtest.h>

#include <optional>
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
        NegotiationCase { "DoNewEnvironAccepted", "\xff\xfd\x27", "\xff\xfb\x27" },
        NegotiationCase { "WillEorAccepted", "\xff\xfb\x19", "\xff\xfd\x19" },
        NegotiationCase { "DoEorRefused", "\xff\xfd\x19", "\xff\xfc\x19" },
        NegotiationCase { "WillCharsetAccepted", "\xff\xfb\x2a", "\xff\xfd\x2a" },
        NegotiationCase { "DoCharsetAskedForUtf8", "\xff\xfd\x2a",
            "\xff\xfb\x2a\xff\xfa\x2a\x01;UTF-8;ISO-8859-1\xff\xf0" },
        NegotiationCase { "DoCharsetTwiceAskedOnce", "\xff\xfd\x2a\xff\xfd\x2a",
            "\xff\xfb\x2a\xff\xfa\x2a\x01;UTF-8;ISO-8859-1\xff\xf0" },
        NegotiationCase { "DoEnvironRefused", "\xff\xfd\x24", "\xff\xfc\x24" },
        NegotiationCase { "EnvironSendWithoutAgreementUnanswered", "\xff\xfa\x27\x01\xff\xf0"s, "" },
        NegotiationCase { "CharsetRequestWithoutAgreementUnanswered", "\xff\xfa\x2a\x01;UTF-8\xff\xf0", "" },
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

// A world's character set negotiation, then a typed line: what is answered, what is agreed and
// what the line goes out as. Text the world sends is shown as decoded.
struct CharsetCase {
    const char *name;
    std::vector<std::string> reads;
    std::string replies;
    std::optional<TelnetProtocol::Charset> agreed;
    std::u16string typed;
    std::string sent;
    std::u16string shown;
};

void PrintTo(const CharsetCase &c, std::ostream *os) { *os << c.name; }

class CharsetTest : public testing::TestWithParam<CharsetCase> { };

TEST_P(CharsetTest, AgreesAndSendsAsAgreed)
{
    const auto &c = GetParam();
    TelnetProtocol protocol;
    const Output out = feed(protocol, c.reads);
    EXPECT_EQ(hex(out.replies), hex(c.replies));
    EXPECT_EQ(protocol.agreedCharset(), c.agreed);
    EXPECT_EQ(out.text, QString::fromStdU16String(c.shown));
    protocol.sendText(QString::fromStdU16String(c.typed));
    EXPECT_EQ(hex(protocol.takeOutgoing().toStdString()), hex(c.sent));
}

using Charset = TelnetProtocol::Charset;
const std::string kWillCharset = "\xff\xfb\x2a";
const std::string kDoCharset = "\xff\xfd\x2a";
const std::string kAnswerDo = "\xff\xfd\x2a";
const std::string kAnswerWill = "\xff\xfb\x2a";
const std::string kOurRequest = "\xff\xfa\x2a\x01;UTF-8;ISO-8859-1\xff\xf0";
std::string charsetSb(const std::string &body) { return "\xff\xfa\x2a" + body + "\xff\xf0"; }
const std::u16string kPolish = u"za\u017c\u00f3\u0142\u0107 \u20ac \u0416 \u65e5\u672c";
const std::string kPolishUtf8
    = "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 \xe2\x82\xac \xd0\x96 \xe6\x97\xa5\xe6\x9c\xac";

INSTANTIATE_TEST_SUITE_P(Worlds, CharsetTest,
    testing::Values(
        CharsetCase { "WorldOffersUtf8", { kWillCharset + charsetSb("\x01;ISO-8859-1;UTF-8;US-ASCII") },
            kAnswerDo + charsetSb("\x02UTF-8"), Charset::Utf8, kPolish, kPolishUtf8, u"" },
        CharsetCase { "WorldOffersLowerCaseUtf8AfterTtable",
            { kWillCharset + charsetSb("\x01[TTABLE]\x01 utf8 latin1") }, kAnswerDo + charsetSb("\x02utf8"),
            Charset::Utf8, u"\u20ac", "\xe2\x82\xac", u"" },
        CharsetCase { "WorldWithoutUtf8GetsLatin1",
            { kWillCharset + charsetSb("\x01;CP437;ISO-8859-1"), "caf\xe9 \xc3\xa9" },
            kAnswerDo + charsetSb("\x02ISO-8859-1"), Charset::Latin1, kPolish, "za?\xf3?? ? ? ??",
            u"caf\u00e9 \u00c3\u00a9" },
        CharsetCase { "WorldWithNothingUsableIsRejected", { kWillCharset + charsetSb("\x01;KOI8-R;CP437") },
            kAnswerDo + charsetSb("\x03"), std::nullopt, u"\u20ac", "\xe2\x82\xac", u"" },
        CharsetCase { "MalformedListIsRejected", { kWillCharset + charsetSb("\x01") },
            kAnswerDo + charsetSb("\x03"), std::nullopt, u"", "", u"" },
        CharsetCase { "WorldRenegotiates",
            { kWillCharset + charsetSb("\x01;UTF-8"), "\xc3\xa9", charsetSb("\x01;ISO-8859-1"), "\xc3\xa9" },
            kAnswerDo + charsetSb("\x02UTF-8") + charsetSb("\x02ISO-8859-1"), Charset::Latin1, u"\u00e9",
            "\xe9", u"\u00e9\u00c3\u00a9" },
        CharsetCase { "SequenceCutBySwitchToLatin1",
            { kWillCharset + "caf\xc3", charsetSb("\x01;ISO-8859-1"), "\xa9" },
            kAnswerDo + charsetSb("\x02ISO-8859-1"), Charset::Latin1, u"", "", u"caf\u00c3\u00a9" },
        CharsetCase { "OurRequestAccepted", { kDoCharset, charsetSb("\x02UTF-8") }, kAnswerWill + kOurRequest,
            Charset::Utf8, u"\u0416", "\xd0\x96", u"" },
        CharsetCase { "OurRequestAcceptedAsLatin1", { kDoCharset, charsetSb("\x02ISO-8859-1") },
            kAnswerWill + kOurRequest, Charset::Latin1, u"\u00e9\u0416", "\xe9?", u"" },
        CharsetCase { "AcceptedSetNeverAskedForIsIgnored", { kDoCharset, charsetSb("\x02KOI8-R") },
            kAnswerWill + kOurRequest, std::nullopt, u"\u0416", "\xd0\x96", u"" },
        CharsetCase { "CrossingRequestsAnswerTheWorlds",
            { kWillCharset + kDoCharset, charsetSb("\x01;UTF-8;ISO-8859-1"), charsetSb("\x03") },
            kAnswerDo + kAnswerWill + kOurRequest + charsetSb("\x02UTF-8"), Charset::Utf8, u"\u20ac",
            "\xe2\x82\xac", u"" },
        CharsetCase { "TranslationTableRefused", { kWillCharset + charsetSb("\x04\x01xyz") },
            kAnswerDo + charsetSb("\x05"), std::nullopt, u"", "", u"" },
        CharsetCase { "NoNegotiationLatin1WorldGetsLatin1",
            { "Bienvenue \xe0 Montr\xe9"
              "al\r\n" },
            "", std::nullopt, u"d\u00e9j\u00e0 \u20ac", "d\xe9j\xe0 ?",
            u"Bienvenue \u00e0 Montr\u00e9al\r\n" },
        CharsetCase { "NoNegotiationUtf8WorldGetsUtf8",
            { "Gr\xc3\xbc\xc3\x9f"
              "e\r\n" },
            "", std::nullopt, u"\u00e9", "\xc3\xa9", u"Gr\u00fc\u00dfe\r\n" },
        CharsetCase { "NoNegotiationLatestEvidenceWins", { "\xe9 then \xc3\xa9" }, "", std::nullopt,
            u"\u00e9", "\xc3\xa9", u"\u00e9 then \u00e9" },
        CharsetCase { "NoNegotiationAsciiWorldGetsUtf8", { "hello\r\n" }, "", std::nullopt, u"\u00e9",
            "\xc3\xa9", u"hello\r\n" }));

struct EnvironCase {
    const char *name;
    std::string request; // the body of SEND after its command byte
    std::string answer; // the body of IS after its command byte
};

void PrintTo(const EnvironCase &c, std::ostream *os) { *os << c.name; }

class EnvironTest : public testing::TestWithParam<EnvironCase> { };

TEST_P(EnvironTest, AnswersTheVariablesAsked)
{
    const auto &c = GetParam();
    TelnetProtocol::Options options;
    options.clientVersion = "9.8.7";
    TelnetProtocol protocol(options);
    const Output out = feed(protocol, { "\xff\xfd\x27\xff\xfa\x27\x01" + c.request + "\xff\xf0" });
    EXPECT_EQ(hex(out.replies), hex("\xff\xfb\x27\xff\xfa\x27\x00"s + c.answer + "\xff\xf0"));
}

const std::string kAllVariables = "\x00"
                                  "CLIENT_NAME\x01Tessaly\x00"
                                  "CLIENT_VERSION\x01"
                                  "9.8.7\x00"
                                  "CHARSET\x01UTF-8\x00TERMINAL_TYPE\x01vt320\x00MTTS\x01"
                                  "267"s;

INSTANTIATE_TEST_SUITE_P(Variables, EnvironTest,
    testing::Values(EnvironCase { "NothingNamedGivesAll", "", kAllVariables },
        EnvironCase { "AllOfBothTypesGivesAllOnce", "\x00\x03\x00"s, kAllVariables },
        EnvironCase { "NamedInOrderUnknownUndefined",
            "\x00MTTS\x03"
            "FOO\x00"
            "CLIENT_NAME"s,
            "\x00MTTS\x01"
            "267\x03"
            "FOO\x00"
            "CLIENT_NAME\x01Tessaly"s },
        EnvironCase { "EscapedNameEchoedEscaped",
            "\x00"
            "A\x02\x01"
            "B"s,
            "\x00"
            "A\x02\x01"
            "B"s }));

TEST(TelnetProtocolTest, EnvironmentFollowsTheAgreedCharsetAndTheScreenReader)
{
    TelnetProtocol::Options options;
    options.screenReader = true;
    TelnetProtocol protocol(options);
    EXPECT_EQ(protocol.mttsBits(), 1 | 2 | 8 | 64 | 256);
    feed(protocol, { "\xff\xfd\x27\xff\xfa\x27\x01\x00MTTS\xff\xf0"s });
    // Told once already, a change goes out as INFO.
    const Output out = feed(protocol, { kWillCharset + charsetSb("\x01;UTF-8") });
    EXPECT_EQ(hex(out.replies),
        hex(kAnswerDo + charsetSb("\x02UTF-8")
            + "\xff\xfa\x27\x02\x00"
              "CHARSET\x01UTF-8\x00MTTS\x01"
              "335\xff\xf0"s));
    EXPECT_EQ(protocol.mttsBits(), 1 | 2 | 4 | 8 | 64 | 256);
}

TEST(TelnetProtocolTest, WindowSizeChangesAreToldOnceAgreed)
{
    TelnetProtocol protocol;
    protocol.setWindowSize(100, 30);
    EXPECT_EQ(hex(protocol.takeOutgoing().toStdString()), "");
    EXPECT_EQ(hex(feed(protocol, { "\xff\xfd\x1f" }).replies),
        hex("\xff\xfb\x1f\xff\xfa\x1f\x00\x64\x00\x1e\xff\xf0"s));
    protocol.setWindowSize(100, 30);
    EXPECT_EQ(hex(protocol.takeOutgoing().toStdString()), "");
    protocol.setWindowSize(80, 25);
    EXPECT_EQ(hex(protocol.takeOutgoing().toStdString()), hex("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s));
    feed(protocol, { "\xff\xfe\x1f" });
    protocol.setWindowSize(132, 25);
    EXPECT_EQ(hex(protocol.takeOutgoing().toStdString()), "");
}

TEST(TelnetProtocolTest, GaAndEorMarkTheTextAsEndingWithAPrompt)
{
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        { { "HP 20> \xff\xf9" }, true },
        { { "\xff\xfb\x19", "Name: \xff\xef" }, true },
        { { "HP 20> ", "\xff", "\xf9" }, true },
        { { "HP 20> \xff\xf9", "A rat arrives.\r\n" }, false },
        { { "HP 20> \xff\xf9"
            "A rat" },
            false },
        { { "HP 20> \xff\xf1" }, false },
        { { "no prompt" }, false },
    };
    for (const auto &[reads, prompt] : cases) {
        TelnetProtocol protocol;
        feed(protocol, reads);
        EXPECT_EQ(protocol.endsWithPrompt(), prompt) << hex(reads.back());
    }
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
