#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include <QByteArray>

#include "components/vt/VtModel.h"

#include "VtTestColors.h"

namespace {

void feed(VtModel &m, const std::string &bytes) { m.write(bytes.data(), bytes.size()); }

// Plain blanks at the end of `row` made empty cells.
VtRow withoutPlainEnd(VtRow row)
{
    for (auto i = row.size(); i > 0; --i) {
        VtCell &c = row[i - 1];
        if ((c.ch != 0 && c.ch != U' ') || c.attrs != 0 || c.width != 1 || c.fg != VtColor()
            || c.bg != VtColor())
            break;
        c = VtCell();
    }
    return row;
}

QString scrollbackText(const VtModel &m, std::size_t index)
{
    VtRow line;
    m.copyScrollbackLine(index, line);
    return VtModel::textOf(line);
}

// Both paths of the model must give the same screen, so every table runs with the fast path on
// and off.
struct TextCase {
    const char *name;
    const char *input;
    int row;
    const char *want; // UTF-8 text of the row, trailing blanks trimmed
    int cursorRow, cursorCol;
};

void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class ScreenTextTest : public testing::TestWithParam<std::tuple<TextCase, bool>> { };

TEST_P(ScreenTextTest, RowShowsText)
{
    const auto &[c, fast] = GetParam();
    VtModel m(5, 20);
    m.setFastPathEnabled(fast);
    feed(m, c.input);
    EXPECT_EQ(m.rowText(c.row), QString::fromUtf8(c.want));
    EXPECT_EQ(m.cursorRow(), c.cursorRow);
    EXPECT_EQ(m.cursorCol(), c.cursorCol);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ScreenTextTest,
    testing::Combine(
        testing::Values(TextCase { "plain", "hello", 0, "hello", 0, 5 },
            TextCase { "crlf", "ab\r\ncd", 1, "cd", 1, 2 },
            TextCase { "lf keeps column", "ab\ncd", 1, "  cd", 1, 4 },
            TextCase { "cup", "\x1b[3;5HX", 2, "    X", 2, 5 },
            TextCase { "relative moves", "\x1b[2B\x1b[3CX\x1b[AY", 1, "    Y", 1, 5 },
            TextCase { "backspace", "abc\b\bX", 0, "aXc", 0, 2 },
            TextCase { "erase to end of line", "abcdef\x1b[1;3H\x1b[K", 0, "ab", 0, 2 },
            TextCase { "erase to start of line", "abcdef\x1b[1;3H\x1b[1K", 0, "   def", 0, 2 },
            TextCase { "erase screen", "abc\r\ndef\x1b[2J", 1, "", 1, 3 },
            TextCase { "erase chars", "abcdef\r\x1b[2X", 0, "  cdef", 0, 0 },
            TextCase { "insert chars", "abcdef\r\x1b[2@", 0, "  abcdef", 0, 0 },
            TextCase { "delete chars", "abcdef\r\x1b[2P", 0, "cdef", 0, 0 },
            TextCase { "insert line", "one\r\ntwo\x1b[1;1H\x1b[L", 1, "one", 0, 0 },
            TextCase { "delete line", "one\r\ntwo\x1b[1;1H\x1b[M", 0, "two", 0, 0 },
            TextCase { "default tab", "a\tb", 0, "a       b", 0, 9 },
            TextCase { "tab set by HTS", "\x1b[3g\x1b[1;4H\x1bH\ra\tb", 0, "a  b", 0, 4 },
            TextCase { "utf8", "caf\xc3\xa9", 0, "caf\xc3\xa9", 0, 4 },
            TextCase { "wide",
                "\xe4\xb8\xad"
                "x",
                0, "\xe4\xb8\xadx", 0, 3 },
            TextCase { "line drawing set", "\x1b(0qx\x1b(Bq", 0, "\xe2\x94\x80\xe2\x94\x82q", 0, 3 },
            TextCase { "osc title ignored", "\x1b]0;evil title\x07ok", 0, "ok", 0, 2 },
            TextCase { "osc 52 ignored", "\x1b]52;c;aGVsbG8=\x1b\\ok", 0, "ok", 0, 2 },
            TextCase { "wrap at margin", "abcdefghijklmnopqrstuv", 1, "uv", 1, 2 },
            TextCase { "pending wrap then cr", "abcdefghijklmnopqrst\rX", 0, "Xbcdefghijklmnopqrst", 0, 1 },
            TextCase { "line feed that scrolls keeps a pending wrap", "\x1b[5;1Habcdefghijklmnopqrst\nok", 4,
                "ok", 4, 2 },
            TextCase { "double width line", "\x1b#6abcdefghijk", 0, "abcdefghijk", 0, 11 },
            TextCase { "double width line moved by a scroll", "\x1b[5;1H\x1b#6\n\x1b[Aabcdefghijk", 3,
                "abcdefghijk", 3, 11 },
            TextCase { "overlong sgr dropped", "a\x1b[;;;;;;;;;;;;;;;;;1mb", 0, "ab", 0, 2 },
            TextCase { "every mode of a list is set", "\x1b[?1;7labcdefghijklmnopqrstuv", 0,
                "abcdefghijklmnopqrsv", 0, 19 },
            TextCase { "autowrap off", "\x1b[?7labcdefghijklmnopqrstuv", 0, "abcdefghijklmnopqrsv", 0, 19 },
            TextCase { "scroll region", "\x1b[2;4r\x1b[4;1Ha\nb\nc", 1, "a", 3, 3 },
            TextCase { "reverse index at top", "top\x1b[H\x1bM", 1, "top", 0, 0 },
            TextCase { "newline mode", "\x1b[20hab\ncd", 1, "cd", 1, 2 },
            TextCase { "save restore",
                "ab\x1b"
                "7\x1b[4;4Hx\x1b"
                "8c",
                0, "abc", 0, 3 },
            TextCase { "repeat with nothing to repeat ignored, never hangs", "\x1b[1;41bab\x1b[3b", 0,
                "abbbb", 0, 5 },
            TextCase { "intermediate before [ ignored, never hangs", "\x1b'[bbb", 0, "bbb", 0, 3 },
            TextCase { "intermediate before ] or P ignored", "\x1b#]x\x1b(Py", 0, "xy", 0, 2 },
            TextCase { "apc body not shown", "\x1b_secret\x1b\\ok", 0, "ok", 0, 2 },
            TextCase { "pm body not shown", "\x1b^secret\x07ok", 0, "ok", 0, 2 },
            TextCase { "controls inside a string do nothing", "\x1b]0;a\r\nb\x07q", 0, "q", 0, 1 },
            TextCase { "second leader drops the sequence", "x\x1b[?1;?2hy", 0, "xy", 0, 2 },
            TextCase { "parameter after intermediate drops it", "x\x1b[1 ;2my", 0, "xy", 0, 2 },
            TextCase { "c1 control in utf8 shows replacement",
                "a\xc2\x81"
                "b",
                0,
                "a\xef\xbf\xbd"
                "b",
                0, 3 },
            TextCase { "delete ignored",
                "ab\x7f"
                "c",
                0, "abc", 0, 3 },
            TextCase { "combining mark joins its letter", "e\xcc\x81x", 0, "e\xcc\x81x", 0, 2 },
            TextCase { "orphaned right half reads as a blank", "\xe4\xb8\xadx\ra", 0, "a x", 0, 1 },
            TextCase { "concealed text reads as blanks", "a\x1b[8mpw\x1b[28mb", 0, "a  b", 0, 4 },
            // Where tmux differs, as xterm does it: CHT, the United Kingdom set, a repeat that
            // wraps at the margin.
            TextCase { "forward tab", "\x1b[2Ia\x1b[Zb", 0, "                b", 0, 17 },
            TextCase { "united kingdom set", "\x1b(A#\x1b(B#", 0, "\xc2\xa3#", 0, 2 },
            TextCase { "repeat wraps at the margin", "xxxxxxxxxxxxxxxxxx\x1b[4b", 1, "xx", 1, 2 },
            TextCase { "repeat of an accented letter", "caf\xc3\xa9\x1b[2b", 0, "caf\xc3\xa9\xc3\xa9\xc3\xa9",
                0, 6 },
            TextCase { "repeat is at most a line", "x\x1b[999b", 1, "x", 1, 1 },
            TextCase { "invalid utf8 shows replacement",
                "a\xff"
                "b",
                0,
                "a\xef\xbf\xbd"
                "b",
                0, 3 }),
        testing::Bool()));

struct CellCase {
    const char *name;
    const char *input;
    int row, col;
    char32_t ch;
    std::uint8_t attrs;
    VtColor fg, bg;
};

void PrintTo(const CellCase &c, std::ostream *os) { *os << c.name; }

class CellAttrTest : public testing::TestWithParam<std::tuple<CellCase, bool>> { };

TEST_P(CellAttrTest, CellCarriesPen)
{
    const auto &[c, fast] = GetParam();
    VtModel m(5, 20);
    m.setFastPathEnabled(fast);
    feed(m, c.input);
    const VtCell &cell = m.cell(c.row, c.col);
    EXPECT_EQ(static_cast<std::uint32_t>(cell.ch), static_cast<std::uint32_t>(c.ch));
    EXPECT_EQ(cell.attrs, c.attrs);
    EXPECT_TRUE(cell.fg == c.fg);
    EXPECT_TRUE(cell.bg == c.bg);
}

INSTANTIATE_TEST_SUITE_P(Pens, CellAttrTest,
    testing::Combine(
        testing::Values(CellCase { "plain", "a", 0, 0, U'a', 0, VtColor(), VtColor() },
            CellCase { "ansi colours", "\x1b[31;42mx", 0, 0, U'x', 0, indexed(1), indexed(2) },
            CellCase { "bright colours", "\x1b[91;102mx", 0, 0, U'x', 0, indexed(9), indexed(10) },
            CellCase { "256 colours", "\x1b[38;5;200;48;5;17mx", 0, 0, U'x', 0, indexed(200), indexed(17) },
            CellCase { "true colour", "\x1b[38;2;1;2;3;48;2;250;251;252mx", 0, 0, U'x', 0, rgb(1, 2, 3),
                rgb(250, 251, 252) },
            CellCase { "attributes", "\x1b[1;3;4;5;7;9mx", 0, 0, U'x',
                VtAttr::Bold | VtAttr::Italic | VtAttr::Underline | VtAttr::Blink | VtAttr::Reverse
                    | VtAttr::Strike,
                VtColor(), VtColor() },
            CellCase { "colour without its value ignored", "\x1b[31m\x1b[1;38m\x1b[48;5mx", 0, 0, U'x',
                VtAttr::Bold, indexed(1), VtColor() },
            // xterm leaves the colour as it was; tmux takes the default.
            CellCase { "colour out of range ignored", "\x1b[32m\x1b[38;5;300mx", 0, 0, U'x', 0, indexed(2),
                VtColor() },
            CellCase { "reset", "\x1b[1;31mx\x1b[0my", 0, 1, U'y', 0, VtColor(), VtColor() },
            CellCase {
                "attribute off", "\x1b[1;4mx\x1b[22my", 0, 1, U'y', VtAttr::Underline, VtColor(), VtColor() },
            CellCase { "default colour", "\x1b[31;44mx\x1b[39;49my", 0, 1, U'y', 0, VtColor(), VtColor() },
            CellCase {
                "bold stays unbrightened", "\x1b[1;32mx", 0, 0, U'x', VtAttr::Bold, indexed(2), VtColor() },
            CellCase { "erase keeps the whole pen", "\x1b[7;44m\x1b[K", 0, 5, 0, VtAttr::Reverse, VtColor(),
                indexed(4) },
            CellCase {
                "scrolled in line has the pen", "\x1b[5;1H\x1b[41m\n", 4, 0, 0, 0, VtColor(), indexed(1) },
            CellCase { "wide right half", "\x1b[33m\xe4\xb8\xad", 0, 1, VtCell::WideRight, 0, indexed(3),
                VtColor() }),
        testing::Bool()));

// Text written past libvterm, then a sequence handed over to it: the screen must be what libvterm
// alone makes of the same bytes (the hand-over's cursor, pending wrap, pen and combining join).
struct HandOverCase {
    const char *name;
    const char *input;
};

void PrintTo(const HandOverCase &c, std::ostream *os) { *os << c.name; }

class HandOverTest : public testing::TestWithParam<HandOverCase> { };

TEST_P(HandOverTest, FastPathLeavesWhatLibvtermAloneLeaves)
{
    VtModel fast(4, 10);
    VtModel slow(4, 10);
    slow.setFastPathEnabled(false);
    feed(fast, GetParam().input);
    feed(slow, GetParam().input);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(fast.rowText(r), slow.rowText(r)) << "row " << r;
        for (int c = 0; c < 10; ++c) {
            EXPECT_EQ(fast.cell(r, c).attrs, slow.cell(r, c).attrs) << r << "," << c;
            EXPECT_TRUE(fast.cell(r, c).fg == slow.cell(r, c).fg) << r << "," << c;
            EXPECT_TRUE(fast.cell(r, c).bg == slow.cell(r, c).bg) << r << "," << c;
        }
    }
    EXPECT_EQ(fast.cursorRow(), slow.cursorRow());
    EXPECT_EQ(fast.cursorCol(), slow.cursorCol());
}

INSTANTIATE_TEST_SUITE_P(Cases, HandOverTest,
    testing::Values(HandOverCase { "cursor after text", "abc\x1b[BX" },
        HandOverCase { "pending wrap kept", "0123456789\x1b[4hX" },
        HandOverCase { "pending wrap ended by a move", "0123456789\x1b[DX" },
        HandOverCase { "pen after text", "\x1b[1;31mab\x1b[K\x1b[2@c" },
        HandOverCase { "faint pen kept past libvterm", "\x1b[2ma\x1b[4hb" },
        HandOverCase { "faint after text stays off the text", "ab\x1b[2;32m\xc3\xa9" },
        HandOverCase { "combining mark after fast text", "abc\xcc\x81" },
        HandOverCase { "combining mark after a line feed", "abc\r\n\xcc\x81" },
        HandOverCase { "combining mark at the margin", "0123456789\xcc\x81" },
        HandOverCase { "save after fast text, restore after more",
            "ab\x1b"
            "7cd\r\n\x1b[1mef\x1b"
            "8X" },
        HandOverCase { "scroll then region", "1\r\n2\r\n3\r\n4\r\n5\x1b[2;3r\x1b[3;1Hx\ny" }));

TEST(VtModelTest, BoldHighBrightBrightensBasicColours)
{
    VtModel m(2, 10);
    m.setBoldHighBright(true);
    feed(m, "\x1b[1;32mx\x1b[22;33my");
    EXPECT_TRUE(m.cell(0, 0).fg == indexed(10));
    EXPECT_TRUE(m.cell(0, 1).fg == indexed(3));
}

TEST(VtModelTest, Utf8SplitAcrossWritesIsHeldBack)
{
    const std::string text = "ab\xe4\xb8\xad\xc3\xa9z";
    for (std::size_t split = 1; split < text.size(); ++split) {
        VtModel m(2, 10);
        feed(m, text.substr(0, split));
        feed(m, text.substr(split));
        EXPECT_EQ(m.rowText(0), QString::fromUtf8("ab\xe4\xb8\xad\xc3\xa9z")) << "split at " << split;
    }
}

TEST(VtModelTest, ScrollbackTakesLinesLeavingTopAndIsBounded)
{
    VtModel m(3, 10);
    EXPECT_EQ(m.scrollbackLimit(), 10000u);
    m.setScrollbackLimit(4);
    for (int i = 0; i < 10; ++i)
        feed(m, "line" + std::to_string(i) + "\r\n");
    ASSERT_EQ(m.scrollbackCount(), 4u);
    EXPECT_EQ(scrollbackText(m, 0), QStringLiteral("line4"));
    EXPECT_EQ(scrollbackText(m, 3), QStringLiteral("line7"));
    EXPECT_EQ(m.rowText(0), QStringLiteral("line8"));
    EXPECT_EQ(m.rowText(1), QStringLiteral("line9"));
    m.setScrollbackLimit(1);
    ASSERT_EQ(m.scrollbackCount(), 1u);
    EXPECT_EQ(scrollbackText(m, 0), QStringLiteral("line7"));
    VtRow beyond(3);
    m.copyScrollbackLine(5, beyond);
    EXPECT_TRUE(beyond.empty());
}

TEST(VtModelTest, ScrollRegionAtTopFeedsScrollbackButOthersDoNot)
{
    VtModel m(4, 10);
    feed(m, "\x1b[1;3r\x1b[3;1Ha\nb\nc\x1b[r\x1b[2;4r\x1b[4;1Hd\ne");
    EXPECT_EQ(m.scrollbackCount(), 2u);
}

// A region set before a resize must not outlive it: line feeds at the bottom scroll the whole new
// screen, and the cursor stays where it was.
TEST(VtModelTest, ResizeResetsTheScrollRegionAndKeepsTheCursor)
{
    const struct {
        const char *name;
        int rows, cols;
        const char *setup;
        int newRows, newCols;
        int cursorRow, cursorCol; // after the resize
    } cases[] = {
        { "region below the new bottom", 24, 20, "\x1b[5;20r\x1b[3;4H", 10, 20, 2, 3 },
        { "cursor inside the cut region", 24, 20, "\x1b[2;22r\x1b[6;7H", 8, 20, 5, 6 },
        { "region of the last rows", 10, 20, "\x1b[9;10r\x1b[9;2H", 4, 20, 3, 1 },
        { "region kept short by a taller screen", 6, 20, "\x1b[1;6r\x1b[2;3H", 12, 20, 1, 2 },
        { "region in origin mode", 24, 20, "\x1b[5;20r\x1b[?6h\x1b[2;4H", 10, 30, 5, 3 },
        { "narrower too", 24, 40, "\x1b[3;24r\x1b[4;35H", 6, 20, 3, 19 },
        { "alternate screen", 24, 20, "\x1b[?1049h\x1b[5;20r\x1b[3;4H", 10, 20, 2, 3 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool fastPath : { true, false }) {
            VtModel m(c.rows, c.cols);
            m.setFastPathEnabled(fastPath);
            feed(m, c.setup);
            m.resize(c.newRows, c.newCols);
            EXPECT_EQ(m.cursorRow(), c.cursorRow);
            EXPECT_EQ(m.cursorCol(), c.cursorCol);
            // A full screen of lines, then one more: the whole screen scrolls.
            feed(m, "\x1b[?6l\x1b[2Jtop");
            for (int i = 0; i < c.newRows - 1; ++i)
                feed(m, "\r\n");
            feed(m, "end");
            EXPECT_EQ(m.rowText(0), QStringLiteral("top"));
            feed(m, "\n");
            EXPECT_NE(m.rowText(0), QStringLiteral("top"));
            EXPECT_EQ(m.rowText(c.newRows - 2), QStringLiteral("end"));
        }
    }
}

// Margins on rows still fit when only the width changes, so that change leaves them alone.
TEST(VtModelTest, ResizeOfColumnsAloneKeepsTheScrollRegion)
{
    for (bool fastPath : { true, false }) {
        SCOPED_TRACE(fastPath ? "fast path" : "libvterm only");
        VtModel m(6, 10);
        m.setFastPathEnabled(fastPath);
        feed(m, "\x1b[2;4rtop\x1b[4;1Hlast");
        m.resize(6, 20);
        feed(m, "\nX");
        EXPECT_EQ(m.rowText(0), QStringLiteral("top"));
        EXPECT_EQ(m.rowText(2), QStringLiteral("last"));
        EXPECT_EQ(m.rowText(3), QStringLiteral("    X"));
        EXPECT_EQ(m.rowText(4), QString());
    }
}

TEST(VtModelTest, AltScreenKeepsPrimaryAndScrollback)
{
    VtModel m(3, 10);
    feed(m, "main\r\n\x1b[?1049h");
    EXPECT_TRUE(m.altScreen());
    EXPECT_EQ(m.rowText(0), QString());
    feed(m, "1\r\n2\r\n3\r\n4\r\n");
    EXPECT_EQ(m.scrollbackCount(), 0u);
    feed(m, "\x1b[?1049l");
    EXPECT_FALSE(m.altScreen());
    EXPECT_EQ(m.rowText(0), QStringLiteral("main"));
}

TEST(VtModelTest, ResizeKeepsCursorLineAndPullsScrollbackBack)
{
    VtModel m(4, 10);
    feed(m, "a\r\nb\r\nc\r\nd");
    m.resize(2, 10);
    EXPECT_EQ(m.rowText(0), QStringLiteral("c"));
    EXPECT_EQ(m.rowText(1), QStringLiteral("d"));
    EXPECT_EQ(m.cursorRow(), 1);
    EXPECT_EQ(m.scrollbackCount(), 2u);
    m.resize(4, 132);
    EXPECT_EQ(m.cols(), 132);
    EXPECT_EQ(m.rowText(0), QStringLiteral("a"));
    EXPECT_EQ(m.rowText(3), QStringLiteral("d"));
    EXPECT_EQ(m.cursorRow(), 3);
    feed(m, "\r" + std::string(130, 'x') + "yz");
    EXPECT_EQ(m.cell(3, 131).ch, U'z');
    m.resize(4, 80);
    EXPECT_EQ(m.rowText(3).size(), 80);
    EXPECT_EQ(m.cell(0, 100).ch, 0u); // out of range: the empty cell, no crash
}

TEST(VtModelTest, TabStopsReplaceEveryStop)
{
    VtModel m(2, 40);
    m.setTabStops({ 5, 12 });
    EXPECT_EQ(m.tabStops(), (std::vector<int> { 5, 12 }));
    feed(m, "\ta\tb\tc");
    EXPECT_EQ(
        m.rowText(0), QStringLiteral("    a      b") + QString(27, QLatin1Char(' ')) + QStringLiteral("c"));
    feed(m, "\x1b[1;20H\x1bH");
    EXPECT_EQ(m.tabStops(), (std::vector<int> { 5, 12, 20 }));
    feed(m, "\x1b[1;5H\x1b[g");
    EXPECT_EQ(m.tabStops(), (std::vector<int> { 12, 20 }));
    feed(m, "\x1b[3g");
    EXPECT_TRUE(m.tabStops().empty());
}

TEST(VtModelTest, ClearScreenEmptiesAndHomes)
{
    VtModel m(3, 10);
    feed(m, "abc\r\ndef");
    m.clearScreen();
    EXPECT_EQ(m.rowText(0), QString());
    EXPECT_EQ(m.rowText(1), QString());
    EXPECT_EQ(m.cursorRow(), 0);
    EXPECT_EQ(m.cursorCol(), 0);
    feed(m, "x");
    EXPECT_EQ(m.rowText(0), QStringLiteral("x"));
}

TEST(VtModelTest, DamageCoversChangedRowsAndCountsScrolls)
{
    VtModel m(5, 10);
    m.takeDamage();
    EXPECT_FALSE(m.takeDamage().has_value());
    feed(m, "\x1b[3;1Hx");
    auto d = m.takeDamage();
    ASSERT_TRUE(d.has_value());
    EXPECT_LE(d->top, 2);
    EXPECT_GE(d->bottom, 3);
    EXPECT_EQ(d->scrolled, 0);
    feed(m, "\x1b[5;1H");
    m.takeDamage();
    feed(m, "\n\n");
    d = m.takeDamage();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->scrolled, 2);
    EXPECT_EQ(d->bottom, 5);
    EXPECT_LE(d->top, 3);
}

struct ReplyCase {
    const char *name;
    const char *input;
    const char *want;
};

void PrintTo(const ReplyCase &c, std::ostream *os) { *os << c.name; }

class ReplyTest : public testing::TestWithParam<ReplyCase> { };

TEST_P(ReplyTest, OnlyFixedQueriesAreAnswered)
{
    const auto &c = GetParam();
    VtModel m(5, 20);
    m.setAnswerback(QStringLiteral("tessaly"));
    std::string out;
    m.setOutputHandler([&](const char *b, std::size_t n) { out.append(b, n); });
    feed(m, "\x1b[2;3H");
    feed(m, c.input);
    EXPECT_EQ(out, c.want);
}

INSTANTIATE_TEST_SUITE_P(Queries, ReplyTest,
    testing::Values(ReplyCase { "device attributes", "\x1b[c", "\x1b[?1;2c" },
        ReplyCase { "cursor position", "\x1b[6n", "\x1b[2;3R" }, ReplyCase { "status", "\x1b[5n", "\x1b[0n" },
        ReplyCase { "answerback", "\x05", "tessaly" }, ReplyCase { "mode report dropped", "\x1b[?1$p", "" },
        ReplyCase { "setting report dropped", "\x1bP$qm\x1b\\", "" },
        ReplyCase { "title report never", "\x1b]2;x\x07\x1b[21t", "" },
        ReplyCase { "clipboard read never", "\x1b]52;c;?\x07", "" }));

TEST(VtModelTest, EmptyAnswerbackSendsNothing)
{
    VtModel m(2, 10);
    int calls = 0;
    m.setOutputHandler([&](const char *, std::size_t) { ++calls; });
    feed(m, "\x05");
    EXPECT_EQ(calls, 0);
}

} // namespace

// Inputs the fuzzer found, in its own format (first byte: screen size, second: write size, then
// what the host sends), so a finding is pasted here as it is reported. Each must finish, and both
// paths must end with the same screen.
class FuzzFindingTest : public testing::TestWithParam<const char *> { };

TEST_P(FuzzFindingTest, FinishesAndBothPathsAgree)
{
    const QByteArray data = QByteArray::fromBase64(GetParam());
    ASSERT_GE(data.size(), 2);
    const auto head = static_cast<unsigned char>(data[0]);
    const int rows = 2 + (head & 7);
    const int cols = 8 + ((head >> 3) & 7) * 11;
    const auto chunk = static_cast<std::size_t>(1 + static_cast<unsigned char>(data[1]) % 64);
    VtModel fast(rows, cols);
    VtModel slow(rows, cols);
    slow.setFastPathEnabled(false);
    std::string replies[2];
    fast.setOutputHandler([&](const char *b, std::size_t n) { replies[0].append(b, n); });
    slow.setOutputHandler([&](const char *b, std::size_t n) { replies[1].append(b, n); });
    for (std::size_t i = 2; i < static_cast<std::size_t>(data.size()); i += chunk) {
        std::size_t n = std::min(chunk, static_cast<std::size_t>(data.size()) - i);
        fast.write(data.constData() + i, n);
        slow.write(data.constData() + i, n);
    }
    EXPECT_EQ(replies[0], replies[1]);
    auto compare = [&](const char *when) {
        ASSERT_EQ(fast.cursorRow(), slow.cursorRow()) << when;
        ASSERT_EQ(fast.cursorCol(), slow.cursorCol()) << when;
        ASSERT_EQ(fast.scrollbackCount(), slow.scrollbackCount()) << when;
        auto sameRow = [&](const VtRow &x, const VtRow &y, const std::string &which) {
            ASSERT_EQ(x.size(), y.size()) << when << ", " << which;
            for (std::size_t c = 0; c < x.size(); ++c) {
                const VtCell &a = x[c];
                const VtCell &b = y[c];
                ASSERT_TRUE(
                    a.ch == b.ch && a.attrs == b.attrs && a.fg == b.fg && a.bg == b.bg && a.width == b.width)
                    << when << ", " << which << " cell " << c << ": U+" << std::hex << std::uint32_t(a.ch)
                    << " vs U+" << std::uint32_t(b.ch);
            }
        };
        for (int r = 0; r < fast.rows(); ++r)
            sameRow(fast.screenRow(r), slow.screenRow(r), "row " + std::to_string(r));
        // The fast path's rows go to the history from what it wrote, the others' from their cells:
        // the same but for plain blanks at the end, which may be spaces or empty cells.
        VtRow x, y;
        for (std::size_t i = 0; i < fast.scrollbackCount(); ++i) {
            fast.copyScrollbackLine(i, x);
            slow.copyScrollbackLine(i, y);
            sameRow(withoutPlainEnd(x), withoutPlainEnd(y), "history line " + std::to_string(i));
        }
    };
    compare("after the input");
    // What the host left behind must also act alike on what comes next.
    fast.resize(rows + 1, cols + 3);
    slow.resize(rows + 1, cols + 3);
    feed(fast, "ok\r\n");
    feed(slow, "ok\r\n");
    compare("after a resize and more text");
}

INSTANTIATE_TEST_SUITE_P(Found, FuzzFindingTest,
    testing::Values(
        // ESC ' [ started a REP in libvterm that the scanner took for text.
        "NQobJ1tiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJyGzt4G1"
        "sxSi9bPzEwNDloZC1s",
        // U+0081 in UTF-8 moved libvterm's cursor to column -1.
        "IGXCgUz3/28bWzRoWFkBADRscOo6AHBgAABC",
        "AXp6evpcenp6enolenp6M4cjAEBgAAA9enp6anp6enp6euwGjs3ChXp6enp6erF6enp6Csyzenp6enp6egrMs+"
        "hhYmNkcWtcXFxcXF"
        "xcXFxcXBs7KGI=",
        // A line feed at the bottom after text up to the margin, then a wider screen.
        "AAAYEgsgAAAApeSkzcTFchtbDAAAADQ7MUgAGBILIAAAAKXkpM3ExXIbYQo=",
        // Margins naming the bottom row, then a taller screen: the region no longer covers it.
        "IX4SG1sBOzRyCgpb",
        // Margins given as sub-parameters, which libvterm reads as arguments of their own.
        "DwAAABIDJHIbWzo0chtbNDsxSGEKYmEKY1tb"));
