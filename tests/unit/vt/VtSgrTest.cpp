#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "components/vt/VtSgr.h"

#include "VtTestColors.h"

namespace {

struct SgrCase {
    const char *name;
    const char *params; // what stands between "CSI" and "m", applied to a pen of bold red
    std::uint8_t attrs;
    VtColor fg, bg;
    int underline;
};

void PrintTo(const SgrCase &c, std::ostream *os) { *os << c.name; }

class SgrReaderTest : public testing::TestWithParam<SgrCase> { };

TEST_P(SgrReaderTest, PenAfterSgr)
{
    const auto &c = GetParam();
    VtPen pen;
    pen.attrs = VtAttr::Bold;
    pen.fg = indexed(1);
    const VtSgrParams params = vtReadSgrParams(c.params, std::strlen(c.params));
    EXPECT_EQ(params.length, std::strlen(c.params));
    vtApplySgr(pen, params, false);
    EXPECT_EQ(pen.attrs, c.attrs);
    EXPECT_TRUE(pen.fg == c.fg);
    EXPECT_TRUE(pen.bg == c.bg);
    EXPECT_EQ(pen.underline, c.underline);
}

constexpr std::uint8_t B = VtAttr::Bold;

INSTANTIATE_TEST_SUITE_P(Codes, SgrReaderTest,
    testing::Values(SgrCase { "empty resets", "", 0, VtColor(), VtColor(), 0 },
        SgrCase { "missing number is 0", ";4", VtAttr::Underline, VtColor(), VtColor(), 1 },
        SgrCase { "faint", "2", B | VtAttr::Faint, indexed(1), VtColor(), 0 },
        SgrCase { "22 ends bold and faint", "2;22", 0, indexed(1), VtColor(), 0 },
        SgrCase { "concealed and back", "8", B | VtAttr::Conceal, indexed(1), VtColor(), 0 },
        SgrCase { "28 shows again", "8;28", B, indexed(1), VtColor(), 0 },
        SgrCase { "true colour, semicolons", "38;2;1;2;3", B, rgb(1, 2, 3), VtColor(), 0 },
        SgrCase { "true colour, colons with a colour space", "38:2::1:2:3", B, rgb(1, 2, 3), VtColor(), 0 },
        SgrCase { "true colour, colons without one", "48:2:4:5:6", B, indexed(1), rgb(4, 5, 6), 0 },
        SgrCase { "256 colours, colons", "38:5:100;48:5:7", B, indexed(100), indexed(7), 0 },
        SgrCase {
            "colon colour then more codes", "38:5:100;4", B | VtAttr::Underline, indexed(100), VtColor(), 1 },
        SgrCase { "curly underline", "4:3", B | VtAttr::Underline, indexed(1), VtColor(), 3 },
        SgrCase { "underline off by sub-parameter", "4;4:0", B, indexed(1), VtColor(), 0 },
        SgrCase { "double underline", "21", B | VtAttr::Underline, indexed(1), VtColor(), 2 },
        SgrCase { "unknown codes skipped", "53;73;3", B | VtAttr::Italic, indexed(1), VtColor(), 0 },
        SgrCase {
            "unfinished colour stops the reading", "3;38;5", B | VtAttr::Italic, indexed(1), VtColor(), 0 },
        SgrCase { "out-of-range colour stops the reading", "38;5;300;4", B, indexed(1), VtColor(), 0 },
        SgrCase { "bright colours", "91;104", B, indexed(9), indexed(12), 0 },
        SgrCase { "default colours", "39;49", B, VtColor(), VtColor(), 0 }));

TEST(SgrReaderTest, BoldBrightensTheBasicColoursWhenAsked)
{
    VtPen pen;
    vtApplySgr(pen, vtReadSgrParams("32;1", 4), true);
    EXPECT_TRUE(pen.fg == indexed(10));
    vtApplySgr(pen, vtReadSgrParams("33", 2), true);
    EXPECT_TRUE(pen.fg == indexed(11));
    vtApplySgr(pen, vtReadSgrParams("22;34", 5), true);
    EXPECT_TRUE(pen.fg == indexed(4));
}

TEST(SgrReaderTest, LongListsKeepTheirFirstNumbers)
{
    std::string params;
    for (int i = 0; i < 40; ++i)
        params += i == 0 ? "1" : ";3";
    const VtSgrParams read = vtReadSgrParams(params.data(), params.size());
    EXPECT_TRUE(read.dropped);
    EXPECT_EQ(read.argc, VtSgrParams::Max);
    EXPECT_EQ(read.length, params.size());
}

} // namespace
