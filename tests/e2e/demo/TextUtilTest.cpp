// How the demo world reads typed lines and makes typed text safe to show to other players.

#include "TextUtil.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    const char *name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines; // "<too long>" for an over-long line
};

class LineReaderTest : public testing::TestWithParam<LineCase> { };

TEST_P(LineReaderTest, SplitsLines)
{
    const auto &c = GetParam();
    demo::LineReader reader(8);
    std::vector<demo::Line> lines;
    for (const std::string &chunk : c.chunks)
        reader.feed(chunk.data(), chunk.size(), lines);
    std::vector<std::string> got;
    for (const demo::Line &line : lines)
        got.push_back(line.tooLong ? "<too long>" : line.text);
    EXPECT_EQ(got, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Typed, LineReaderTest,
    testing::Values(LineCase { "EveryLineEnd", { "a\r\nb\nc\r", std::string("d\r\0e\r\n", 6) },
                        { "a", "b", "c", "d", "e" } },
        LineCase { "CrLfSplitAcrossChunks", { "look\r", "\nsay\r", "\n" }, { "look", "say" } },
        LineCase { "EmptyLinesCount", { "\r\n\n" }, { "", "" } }, LineCase { "NoEndNoLine", { "abc" }, {} },
        LineCase { "BackspaceAndDelete",
            { "ab\bc\x7f\x7f\x7f"
              "d\r\n" },
            { "d" } },
        LineCase { "BackspaceTakesWholeCharacter", { "a\xc3\xa9\b\r\n" }, { "a" } },
        LineCase { "OverlongLineIsRefusedWhole", { "12345678", "9abc\r\nok\r\n" }, { "<too long>", "ok" } },
        LineCase { "ExactlyAtCapIsKept", { "12345678\r\n" }, { "12345678" } }),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

struct CleanCase {
    const char *name;
    std::string typed;
    std::string shown;
};

class CleanTypedTextTest : public testing::TestWithParam<CleanCase> { };

TEST_P(CleanTypedTextTest, MakesTextSafe)
{
    EXPECT_EQ(demo::cleanTypedText(GetParam().typed), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Typed, CleanTypedTextTest,
    testing::Values(CleanCase { "PlainKept", "hello there", "hello there" },
        CleanCase { "Utf8Kept", "Brünhild — «hi»", "Brünhild — «hi»" },
        CleanCase { "EscapeDropped", "\x1b[{evil;0}x", "[{evil;0}x" },
        CleanCase { "ControlsDropped",
            std::string("a\0b\x07\x7f"
                        "c",
                6),
            "abc" },
        CleanCase { "C1Dropped",
            "a\xc2\x9b"
            "b",
            "ab" },
        CleanCase { "TabIsSpace", "a\tb", "a b" }, CleanCase { "Trimmed", "  a b  ", "a b" },
        CleanCase { "LoneContinuation",
            "a\x80"
            "b",
            "a\xEF\xBF\xBD"
            "b" },
        CleanCase { "TruncatedSequence", "a\xe2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD" },
        CleanCase { "OverlongForm", "\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        CleanCase { "Surrogate", "\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        CleanCase {
            "BeyondUnicode", "\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

struct WrapCase {
    const char *name;
    std::string text;
    int width;
    std::vector<std::string> lines;
};

class WrapWordsTest : public testing::TestWithParam<WrapCase> { };

TEST_P(WrapWordsTest, Wraps)
{
    EXPECT_EQ(demo::wrapWords(GetParam().text, GetParam().width), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Prose, WrapWordsTest,
    testing::Values(WrapCase { "FitsOnOneLine", "a bc d", 6, { "a bc d" } },
        WrapCase { "BreaksAtSpaces", "aa bb cc", 5, { "aa bb", "cc" } },
        WrapCase { "CountsCharactersNotBytes", "éé éé", 5, { "éé éé" } },
        WrapCase { "CutsLongWordOnCharacterBoundary", "ééééé", 2, { "éé", "éé", "é" } },
        WrapCase { "SpacesCollapse", "  a   b ", 10, { "a b" } }, WrapCase { "Empty", "", 10, {} },
        WrapCase { "WidthBelowOne", "ab", 0, { "a", "b" } }),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
