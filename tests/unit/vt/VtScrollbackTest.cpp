// The history's line encoding: rows go in and come back cell for cell, whether they are encoded
// from their cells or from what the fast path wrote.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/vt/VtModel.h"
#include "components/vt/VtScrollback.h"
#include "components/vt/VtText.h"

#include "VtTestColors.h"

namespace {

// Fills the cell in field order: character, foreground, background, attributes, width. Callers
// that use the result as a style for row() pass 0 as the character, because row() replaces it.
VtCell cell(char32_t ch, VtColor fg = VtColor(), VtColor bg = VtColor(), std::uint8_t attrs = 0,
    std::uint8_t width = 1)
{
    return VtCell { ch, fg, bg, attrs, width };
}

// Builds the text of a failed comparison. Attributes and width are single bytes, which a stream
// would print as raw characters, so they go through int. The switch back to decimal after the code
// point keeps the later numbers from coming out in hex.
std::string describe(const VtCell &c)
{
    std::ostringstream s;
    s << "U+" << std::hex << std::uint32_t(c.ch) << std::dec << " fg " << int(c.fg.kind) << "/"
      << int(c.fg.index) << "/" << int(c.fg.r) << "," << int(c.fg.g) << "," << int(c.fg.b) << " bg "
      << int(c.bg.kind) << "/" << int(c.bg.index) << "/" << int(c.bg.r) << "," << int(c.bg.g) << ","
      << int(c.bg.b) << " attrs " << int(c.attrs) << " width " << int(c.width);
    return s.str();
}

bool same(const VtCell &a, const VtCell &b)
{
    return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.attrs == b.attrs && a.width == b.width;
}

// The size check has to come first because the loop indexes both rows by the size of one. A failed
// ASSERT leaves only this helper, so the calling test carries on with its next statement. Cells
// use EXPECT, so one run lists each differing column.
void expectRows(const VtRow &got, const VtRow &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same(got[i], want[i]))
            << "cell " << i << ": " << describe(got[i]) << ", want " << describe(want[i]);
}

// A row of `cols` empty cells with `text` (Latin-1 bytes) from column 0 in the given cell's style.
VtRow row(int cols, const char *text = "", const VtCell &style = VtCell())
{
    VtRow r(static_cast<std::size_t>(cols));
    // Only the terminating zero ends the loop, so the text must not be longer than cols. Columns
    // after the text keep the default cell, not the style.
    for (std::size_t i = 0; text[i]; ++i) {
        r[i] = style;
        // Going through unsigned char keeps bytes above 0x7F positive: "\xe9" becomes U+00E9 even
        // where char is signed.
        r[i].ch = static_cast<unsigned char>(text[i]);
    }
    return r;
}

struct RowCase {
    const char *name;
    // A function rather than a finished row, so the cells are built inside the running test and
    // not when the cases are registered.
    std::function<VtRow()> make;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name as the parameter's
// value.
void PrintTo(const RowCase &c, std::ostream *os) { *os << c.name; }

class LineCodeTest : public testing::TestWithParam<RowCase> { };

TEST_P(LineCodeTest, RowComesBackCellForCell)
{
    const VtRow in = GetParam().make();
    // Encoding writes through a bare pointer, so the buffer is sized beforehand from the cell
    // count; the returned size is then held against that bound.
    std::vector<std::uint8_t> bytes(VtLineCode::maxBytes(in.size()));
    VtLineHeader header;
    const std::size_t size = VtLineCode::encode(in, bytes.data(), header);
    ASSERT_LE(size, bytes.size());
    // Three cells also make decode resize both ways: down to none for "no cells", up for the other
    // cases.
    VtRow out(3, cell(U'x', indexed(1))); // storage from an earlier row must not show through
    VtLineCode::decode(header, bytes.data(), out);
    expectRows(out, in);
}

INSTANTIATE_TEST_SUITE_P(Rows, LineCodeTest,
    testing::Values(RowCase { "plain ASCII", [] { return row(20, "You hit the goblin."); } },
        RowCase { "empty", [] { return row(80); } }, RowCase { "no cells", [] { return VtRow(); } },
        RowCase { "written spaces at the end stay, the empty cells after them go",
            [] {
                // Columns 0 to 4 are written, 5 to 8 empty, 9 is a written space, 10 and 11 empty.
                // The decoded row must still have all 12 cells, with the space told apart from the
                // empty cells around it.
                VtRow r = row(12, "ab   ");
                r[9] = cell(U' ');
                return r;
            } },
        RowCase { "blanks in a background colour at the end stay",
            [] {
                VtRow r = row(10, "ab");
                // These cells hold no character, only a background, so an encoder that looked for
                // the row's end by character alone would lose them.
                for (int i = 5; i < 10; ++i)
                    r[static_cast<std::size_t>(i)] = cell(0, VtColor(), indexed(4));
                return r;
            } },
        RowCase { "an underlined blank at the end stays",
            [] {
                VtRow r = row(10, "ab");
                r[9] = cell(U' ', VtColor(), VtColor(), VtAttr::Underline);
                return r;
            } },
        RowCase { "gaps and spaces inside the text stay as they were",
            [] {
                VtRow r = row(10, "a  b");
                // Column 1 becomes an empty cell while column 2 stays a written space. Both look
                // blank on screen, yet they must come back different.
                r[1] = VtCell();
                r[6] = cell(U'c');
                return r;
            } },
        RowCase { "a full row", [] { return row(8, "abcdefgh", cell(0, indexed(3), rgb(1, 2, 3))); } },
        RowCase { "Latin-1 letters", [] { return row(10, "caf\xe9 \xff\xa0"); } },
        RowCase { "colours of every kind",
            [] {
                VtRow r = row(12, "abcdefghijkl");
                r[1].fg = indexed(9);
                r[2].fg = indexed(200);
                // Index 0 is an explicit colour here, which must not be confused with the default
                // background.
                r[2].bg = indexed(0);
                r[3].fg = rgb(200, 120, 40);
                r[4].bg = rgb(0, 0, 1);
                r[5].fg = rgb(255, 255, 255);
                r[5].bg = indexed(255);
                r[7].bg = rgb(9, 8, 7);
                return r;
            } },
        RowCase { "every attribute, alone and together",
            [] {
                VtRow r = row(12, "abcdefghijk");
                const std::uint8_t each[] = { VtAttr::Bold, VtAttr::Underline, VtAttr::Italic, VtAttr::Blink,
                    VtAttr::Reverse, VtAttr::Strike, VtAttr::Conceal, VtAttr::Faint };
                // Columns 0 to 7 get one attribute each, column 8 gets none, column 9 all eight
                // bits and column 10 a pair.
                for (std::size_t i = 0; i < 8; ++i)
                    r[i].attrs = each[i];
                r[9].attrs = 0xFF;
                r[10].attrs = VtAttr::Conceal | VtAttr::Reverse;
                return r;
            } },
        RowCase { "colour fields beyond the kind are kept",
            [] {
                VtRow r = row(6, "ab");
                r[1].fg.index = 7; // a default colour that still carries an index
                // Column 4 lies past the text and has nothing but this one colour field to set it
                // apart from an empty cell.
                r[4].bg.r = 1;
                return r;
            } },
        RowCase { "characters of the BMP",
            [] {
                VtRow r = row(10, "x");
                // U+2500 and U+0416 do not fit in one byte, while their neighbours 'x' and 'y' do,
                // so the row mixes both sizes.
                r[1] = cell(0x2500);
                r[2] = cell(0x0416, rgb(1, 1, 1));
                r[3] = cell(U'y');
                return r;
            } },
        RowCase { "a narrow character past the BMP",
            [] {
                VtRow r = row(6, "a");
                // U+1D400 needs more than 16 bits but takes one column, so width cannot be told
                // from the size of the code point.
                r[1] = cell(0x1D400);
                return r;
            } },
        RowCase { "wide characters, one cut at the edge",
            [] {
                VtRow r = row(7, "a");
                // A wide character takes two cells: the character with width 2, then WideRight in
                // the same colour.
                r[1] = cell(0x4E2D, indexed(2), VtColor(), 0, 2);
                r[2] = cell(VtCell::WideRight, indexed(2));
                r[3] = cell(U'b');
                r[6] = cell(0x6587, VtColor(), VtColor(), 0, 2); // no room for its right half
                return r;
            } },
        RowCase { "a right half left over from an overwritten wide character",
            [] {
                VtRow r = row(5, "ab");
                // The cell to the left is a plain 'b' of width 1, so a right half has to be kept
                // for itself and not derived from a wide neighbour.
                r[2] = cell(VtCell::WideRight);
                return r;
            } },
        RowCase { "base characters with combining marks",
            [] {
                const char32_t acute[] = { U'e', 0x0301 };
                const char32_t both[] = { U'a', 0x0308, 0x0323 };
                VtRow r = row(6, "x");
                // The whole sequence is packed into the one char32_t a cell can hold, and the
                // round trip must return that same value.
                r[1] = cell(VtText::cluster(acute, 2), indexed(5));
                r[2] = cell(VtText::cluster(both, 3));
                return r;
            } },
        RowCase { "a row wider than the screen it left",
            [] {
                VtRow r = row(300, "wide");
                // Column 299 does not fit in one byte, and the empty cells in columns 4 to 298
                // form a long gap before it.
                r[299] = cell(U'z', indexed(1));
                return r;
            } },
        RowCase { "a row of thousands of columns", [] {
                     VtRow r = row(5000, "start");
                     // Every seventh column changes letter and colour: column 7 is 'h' in colour
                     // 7, and column 4998 is 'g' in colour 134. Column 0 is overwritten too, so
                     // the 's' of "start" becomes 'a'.
                     for (std::size_t i = 0; i < r.size(); i += 7)
                         r[i] = cell(U'a' + i % 26, indexed(static_cast<int>(i % 256)));
                     return r;
                 } }));

// A row's cells as they stood just before it left the screen, against the line the history then
// holds: with the fast path that is what it wrote, without it the cells themselves.
struct HostCase {
    const char *name;
    int cols;
    const char *text; // from the home position; the first row then leaves the screen
};

void PrintTo(const HostCase &c, std::ostream *os) { *os << c.name; }

class HistoryLineTest : public testing::TestWithParam<HostCase> { };

TEST_P(HistoryLineTest, RowLeavesTheScreenAsItWas)
{
    const HostCase &c = GetParam();
    // Both ways of writing must meet the same expectation, each on a fresh model so that no
    // history carries over.
    for (bool fast : { true, false }) {
        SCOPED_TRACE(fast ? "fast path" : "libvterm only");
        VtModel m(3, c.cols);
        m.setFastPathEnabled(fast);
        const std::string text = c.text;
        m.write(text.data(), text.size());
        const VtRow before = m.screenRow(0);
        // The text may already have scrolled lines out, so the count is taken here. It is also the
        // index the next line to leave will get, as index 0 is the oldest.
        const std::size_t count = m.scrollbackCount();
        // Moves to the bottom of the three rows, where a line feed scrolls by exactly one. The 3
        // must match the row count given to the model.
        const std::string scroll = "\x1b[3;1H\n";
        m.write(scroll.data(), scroll.size());
        ASSERT_EQ(m.scrollbackCount(), count + 1);
        VtRow line;
        m.copyScrollbackLine(count, line);
        expectRows(line, before);
    }
}

// Widths are chosen to fit the text. At 10 columns the 16 characters that wrap leave "0123456789"
// in the first row; with wrapping off, the later ones keep replacing the last column.
INSTANTIATE_TEST_SUITE_P(Text, HistoryLineTest,
    testing::Values(HostCase { "plain text", 40, "The orc swings his axe at you." },
        HostCase { "colours changing along the line", 40,
            "\x1b[1;31mThe orc\x1b[0m swings \x1b[38;5;208mhis\x1b[38;2;200;120;40m axe\x1b[22;39;49m." },
        HostCase { "spaces at the end, plain and coloured", 40, "ab   \x1b[44m  \x1b[0m   " },
        HostCase { "plain spaces after coloured text", 40, "\x1b[32mgreen\x1b[0m    " },
        HostCase { "ends in a colour", 40, "\x1b[1;33mgold coins" },
        HostCase { "a background colour that the line feed fills the new row with", 20,
            "first\x1b[44m\r\n\n\nblue row\r\nnext" },
        HostCase { "the row filled with the background of an erase", 20, "\x1b[45m\x1b[2Kmagenta\x1b[0m" },
        HostCase { "erased to its end in a colour", 20, "abcdef\x1b[4G\x1b[41m\x1b[K" },
        HostCase { "overwritten after a carriage return", 20, "abcdef\rXY" },
        HostCase { "overwritten in another colour", 20, "abcdef\r\x1b[35mXY\x1b[0m" },
        HostCase { "a line that wraps", 10, "0123456789abcdef" },
        HostCase { "text pinned at the margin without wrap", 10, "\x1b[?7l0123456789abcdef" },
        HostCase { "Latin-1 and wide characters", 20, "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87!" },
        HostCase { "a combining mark", 20, "e\xcc\x81t\xc3\xa9" },
        HostCase { "a wide character cut at the edge", 5, "abcd\xe4\xb8\xad" },
        HostCase { "an inserted character", 20, "abcdef\x1b[3G\x1b[@X" },
        HostCase { "reverse and concealed", 20, "\x1b[7mrev\x1b[0m \x1b[8msecret\x1b[0m x" },
        HostCase { "a colour for every character", 30,
            "\x1b[30ma\x1b[31mb\x1b[32mc\x1b[33md\x1b[34me\x1b[35mf\x1b[36mg\x1b[37mh\x1b[30mi\x1b[31mj\x1b["
            "32mk\x1b[33ml\x1b[34mm\x1b[35mn\x1b[36mo\x1b[37mp\x1b[30mq\x1b[31mr\x1b[32ms\x1b[33mt\x1b["
            "34mu\x1b[35mv\x1b[36mw\x1b[37mx" },
        HostCase { "an empty line", 20, "" },
        HostCase { "a blank line in a colour", 20, "\x1b[46m\x1b[2K\x1b[0m" }));

TEST(VtScrollbackTest, LinesKeptInOrderAcrossTheLimitAndPulledBack)
{
    VtScrollback history;
    history.setLimit(3);
    // Seven pushes against a limit of 3 drop rows 0 to 3, so index 0 then reads row 4 and index 2
    // reads row 6.
    for (int i = 0; i < 7; ++i)
        history.push(row(8, std::to_string(i).c_str(), cell(0, indexed(i))));
    ASSERT_EQ(history.size(), 3u);
    VtRow line;
    for (std::size_t i = 0; i < 3; ++i) {
        history.line(i, line);
        expectRows(line, row(8, std::to_string(4 + i).c_str(), cell(0, indexed(4 + static_cast<int>(i)))));
    }
    // Popping hands back row 6 and removes it, which leaves 4 and 5, so the next push lands at
    // index 2 again. That row has 12 columns instead of 8, as lines of different widths may share
    // the history.
    ASSERT_TRUE(history.popNewest(line));
    expectRows(line, row(8, "6", cell(0, indexed(6))));
    history.push(row(12, "longer", cell(0, rgb(1, 2, 3))));
    history.line(2, line);
    expectRows(line, row(12, "longer", cell(0, rgb(1, 2, 3))));
    // Lowering the limit drops the oldest lines at once, without waiting for a push: 4 and 5 go
    // and "longer" stays.
    history.setLimit(1);
    ASSERT_EQ(history.size(), 1u);
    history.line(0, line);
    expectRows(line, row(12, "longer", cell(0, rgb(1, 2, 3))));
    // With a limit of 0 a push keeps nothing, and popping from the empty history reports false.
    history.setLimit(0);
    history.push(row(4, "x"));
    EXPECT_EQ(history.size(), 0u);
    EXPECT_FALSE(history.popNewest(line));
}

} // namespace
