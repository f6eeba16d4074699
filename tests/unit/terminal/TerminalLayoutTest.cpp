#include <gtest/gtest.h>

#include "PrintTo.h"
#include "terminal/TerminalLayout.h"

namespace {

struct FontCase {
    int columns;
    qint16 screenPx;
    qint32 dpi;
    const char *font;
    int size;
    bool twentyFive;
    int reserve;
};

class FontTable : public testing::TestWithParam<FontCase> { };

TEST_P(FontTable, ChoosesRow)
{
    const FontCase &c = GetParam();
    const auto choice = TerminalLayout::chooseFont(c.columns, c.screenPx);
    EXPECT_EQ(choice.fontName, QString::fromLatin1(c.font));
    EXPECT_EQ(choice.sizeFor(c.dpi), c.size);
    EXPECT_EQ(choice.twentyFiveRows, c.twentyFive);
    EXPECT_EQ(choice.reserveColumns, c.reserve);
}

INSTANTIATE_TEST_SUITE_P(Rows, FontTable,
    testing::Values(FontCase { 80, 1023, 96, "VT220_ascii", 13, true, 3 },
        FontCase { 80, 1023, 120, "VT220_ascii", 11, true, 3 },
        FontCase { 80, 1024, 96, "VT220_ascii", 16, false, 3 },
        FontCase { 80, 1279, 100, "VT220_ascii", 13, false, 3 },
        FontCase { 80, 1280, 99, "VT220_ascii", 21, false, 2 },
        FontCase { 80, 1599, 100, "VT220_ascii", 18, false, 2 },
        FontCase { 80, 1600, 0, "VT220_ascii", 24, false, 2 },
        FontCase { 80, 1600, 144, "VT220_ascii", 21, false, 2 },
        FontCase { 132, 1023, 96, "Lucida Console", 7, true, 5 },
        FontCase { 132, 1024, 120, "Lucida Console", 7, false, 3 },
        FontCase { 132, 1279, 96, "Lucida Console", 9, false, 3 },
        FontCase { 132, 1280, 120, "Lucida Console", 9, false, 3 },
        FontCase { 132, 1600, 96, "Lucida Console", 11, false, 3 },
        // Any read-back but 80 takes the 132-column rows.
        FontCase { 100, 1280, 96, "Lucida Console", 11, false, 3 }));

TEST(TerminalSizes, WorkedExample)
{
    const auto window = TerminalLayout::windowSize(15, 15, 30, 10, 20, 80, 3, 1e9);
    EXPECT_EQ(window.width, 12750);
    EXPECT_EQ(window.height, 9600);
    const auto term = TerminalLayout::terminalSize(15, 15, 30, 10, 20, 80, 3);
    EXPECT_EQ(term.width, 12450);
    EXPECT_EQ(term.height, 9000);
    EXPECT_EQ(TerminalLayout::centred(15000, window.width), 1125);
    EXPECT_EQ(TerminalLayout::centred(10000, window.height), 200);
    EXPECT_EQ(TerminalLayout::centred(window.width, term.width), 150);
    EXPECT_EQ(TerminalLayout::centred(window.height, term.height), 300);
}

TEST(TerminalSizes, RoundsHalvesToEven)
{
    // 12.5 twips per pixel: 12.5 × 10 × 85 = 10625 exact; 12.5 × 1 × 85 = 1062.5 → 1062.
    EXPECT_EQ(TerminalLayout::terminalSize(12.5, 12.5, 1, 1, 1, 80, 5).width, 1062);
    EXPECT_EQ(TerminalLayout::terminalSize(12.5, 12.5, 1, 1, 1, 80, 7).width, 1088); // 1087.5 → 1088
}

TEST(TerminalSizes, WindowWiderThanTheScreenTakesTheScreenWidthOnly)
{
    const auto window = TerminalLayout::windowSize(15, 15, 30, 10, 20, 80, 3, 10000.5);
    EXPECT_EQ(window.width, 10000); // 10000.5 rounds to even
    EXPECT_EQ(window.height, 9600);
    // The terminal keeps its width and may reach past the window's edges.
    EXPECT_EQ(TerminalLayout::terminalSize(15, 15, 30, 10, 20, 80, 3).width, 12450);
    EXPECT_LT(TerminalLayout::centred(window.width, 12450), 0);
}

TEST(TerminalSizes, CentringInASmallerAreaGoesNegative)
{
    EXPECT_EQ(TerminalLayout::centred(9000, 12750), -1875);
    EXPECT_EQ(TerminalLayout::centred(1, 2), -0.5); // not rounded
}

TEST(TerminalSizes, ScreenWidthInPixels)
{
    EXPECT_EQ(TerminalLayout::screenWidthPx(1024 * 15, 15), 1024);
    EXPECT_EQ(TerminalLayout::screenWidthPx(1023.5 * 12, 12), 1024);
    EXPECT_EQ(TerminalLayout::screenWidthPx(1e9, 1), 32767);
}

struct PortCase {
    const char *text;
    qint32 want;
};

class PortField : public testing::TestWithParam<PortCase> { };

TEST_P(PortField, NumberAtTheStart)
{
    EXPECT_EQ(TerminalLayout::portNumber(QString::fromUtf8(GetParam().text)), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Ports, PortField,
    testing::Values(PortCase { "7000", 7000 }, PortCase { "", 0 }, PortCase { "abc", 0 },
        PortCase { "22.5", 22 }, PortCase { "23.5", 24 }, PortCase { "  12abc", 12 }, PortCase { "\t23", 23 },
        PortCase { "-5", -5 }, PortCase { "1e3", 1000 }, PortCase { "4e", 4 }, PortCase { ".", 0 },
        PortCase { "+.5", 0 }, PortCase { "99999999999", 0 }, PortCase { "٣", 0 }));

} // namespace
