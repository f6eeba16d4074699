#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrintTo.h"
#include "base/TextDecoder.h"

using std::string_literals::operator""s;

namespace {

struct DecodeCase {
    const char *name;
    std::vector<std::string> pieces; // one decode() call each
    bool flush; // end of stream after the pieces
    std::u16string want;
};

void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name; }

class TextDecoderTest : public testing::TestWithParam<DecodeCase> { };

TEST_P(TextDecoderTest, DecodesPieces)
{
    const auto &c = GetParam();
    TextDecoder decoder;
    QString text;
    for (const auto &piece : c.pieces)
        decoder.decode(piece.data(), piece.size(), text);
    if (c.flush)
        decoder.flush(text);
    EXPECT_EQ(text, QString::fromStdU16String(c.want));
}

INSTANTIATE_TEST_SUITE_P(Utf8, TextDecoderTest,
    testing::Values(DecodeCase { "Ascii", { "Hello, world" }, false, u"Hello, world"s },
        DecodeCase { "TwoByteSplit",
            { "Gr\xc3",
                "\xbc\xc3\x9f"
                "e" },
            false, u"Gr\u00fc\u00dfe"s },
        DecodeCase { "ThreeByteSplitAfterOne", { "\xe2", "\x82\xac" }, false, u"\u20ac"s },
        DecodeCase { "ThreeByteSplitAfterTwo", { "\xe2\x82", "\xac!" }, false, u"\u20ac!"s },
        DecodeCase { "ThreeByteInThreePieces", { "\xe2", "\x82", "\xac" }, false, u"\u20ac"s },
        DecodeCase { "FourByteSplit", { "\xf0\x9f", "\x98\x80" }, false, u"\U0001F600"s },
        DecodeCase { "PartialWaitsForMore", { "ab\xe2\x82" }, false, u"ab"s },
        DecodeCase { "PartialAtEndIsLatin1", { "ab\xe2\x82" }, true, u"ab\u00e2\u0082"s }));

INSTANTIATE_TEST_SUITE_P(Invalid, TextDecoderTest,
    testing::Values(DecodeCase { "LatinOneWord",
                        { "Gr\xfc\xdf"
                          "e" },
                        false, u"Gr\u00fc\u00dfe"s },
        DecodeCase { "LoneContinuation", { "\x80x" }, false, u"\u0080x"s },
        DecodeCase { "CutSequenceBeforeAscii",
            { "\xe2\x82"
              "A" },
            false, u"\u00e2\u0082A"s },
        DecodeCase { "CutSequenceAcrossPieces", { "\xf0\x90", "A" }, false, u"\u00f0\u0090A"s },
        DecodeCase { "CutSequenceThenNewLead", { "\xe2", "\xc3\xa9" }, false, u"\u00e2\u00e9"s },
        DecodeCase { "Overlong", { "\xc0\xaf" }, false, u"\u00c0\u00af"s },
        DecodeCase { "OverlongThreeByte", { "\xe0\x80\xaf" }, false, u"\u00e0\u0080\u00af"s },
        DecodeCase { "Surrogate", { "\xed\xa0\x80" }, false, u"\u00ed\u00a0\u0080"s },
        DecodeCase { "AboveUnicode", { "\xf4\x90\x80\x80" }, false, u"\u00f4\u0090\u0080\u0080"s },
        DecodeCase { "ByteFF", { "\xff" }, false, u"\u00ff"s }));

INSTANTIATE_TEST_SUITE_P(LineEnds, TextDecoderTest,
    testing::Values(DecodeCase { "CrNulDropsNul", { "a\r\0b"s }, false, u"a\rb"s },
        DecodeCase { "CrNulSplit", { "a\r", "\0b"s }, false, u"a\rb"s },
        DecodeCase { "CrLfKept", { "a\r\nb" }, false, u"a\r\nb"s },
        DecodeCase { "NulElsewhereKept", { "a\0b"s }, false, u"a\0b"s },
        DecodeCase { "OnlyOneNulDropped", { "\r\0\0"s }, false, u"\r\0"s },
        DecodeCase { "CrAfterInvalidJoint", { "\xe2", "\r", "\0"s }, false, u"\u00e2\r"s }));

} // namespace
