#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "components/vt/VtModel.h"

// How a line of the history is kept. A cell on the screen takes 16 bytes, and most of a MUD's
// history is narrow text in a few colours followed by blanks, so a line is kept as its characters,
// one byte each when all are Latin-1 and narrow (two when all are in the BMP and narrow, else four
// and then a width byte each), and its style changes: the column where the colours or attributes
// change (16 bits) and the new fg, bg and attrs as a cell has them (11 bytes); the line starts in
// the default style. The empty cells (ch 0, default colours, no attributes) that end a row are not
// kept; spaces the host wrote are. The header says where the parts lie in the line's bytes; all of it is in
// the machine's byte order, since it never leaves the process.
struct VtLineHeader {
    std::uint32_t changesAt = 0; // where the style changes begin, after the characters
    std::uint16_t cols = 0; // the cells the row had
    std::uint16_t cells = 0; // the cells kept: the rest are empty
    std::uint16_t changes = 0;
    std::uint8_t charBytes = 1; // 1, 2, or 5 (four and the width)
};

namespace VtLineCode {

constexpr std::size_t ChangeBytes = 13;

// Room encode() needs at most for a row of `cells` cells.
constexpr std::size_t maxBytes(std::size_t cells) { return cells * (5 + ChangeBytes) + 1; }

// Writes `row` to `out`, which has room for maxBytes(row.size()), and says in `header` what it
// wrote; gives the bytes written. Rows are at most VtModel::MaxCols wide; cells past that are not
// kept.
std::size_t encode(const VtRow &row, std::uint8_t *out, VtLineHeader &header);

// The row that `bytes` with `header` holds, into `row`, whose storage is reused: as many cells as
// it had, the same cells.
void decode(const VtLineHeader &header, const std::uint8_t *bytes, VtRow &row);

} // namespace VtLineCode

// What the fast path wrote into a screen row since the row was last blanked whole, kept as it
// writes, so that in a flood a row goes to the history without its cells being read: the history
// takes the bytes over as they are. Cells [0, end) hold the characters at the start of the bytes,
// in the styles of the changes that follow them at `charRoom`; cells [end, cols) hold `fill`. Any
// other change to the row sets `valid` false, and the row is encoded from its cells then.
struct VtRowText {
    // Bytes 4-7 and 8-15 of a cell in the default style, narrow.
    static constexpr std::uint32_t DefaultLow = 0;
    static constexpr std::uint64_t DefaultHigh = std::uint64_t(1) << 56;
    // Room for a few changes beyond the characters, what the bytes grow by when there are more,
    // and the most a row's bytes keep: bytes that grew for a row of many colours are not handed
    // on to every line of the history.
    static constexpr std::size_t ChangeRoom = 4 * VtLineCode::ChangeBytes + 12;
    static constexpr std::size_t MostChangeRoom = 4 * ChangeRoom;

    bool valid = false; // the fields below tell what the row holds
    std::size_t end = 0; // where the fast path stopped writing
    VtCell fill; // what the row was blanked with
    // Bytes 4-7 and 8-15 of the last cell written: its style and width.
    std::uint32_t lastLow = DefaultLow;
    std::uint64_t lastHigh = DefaultHigh;
    std::size_t charRoom = 0; // the row's width, rounded up to 16
    std::size_t changeBytes = 0; // the changes written after charRoom
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t capacity = 0;

    // For a row of `cols` cells, not known yet.
    void setWidth(std::size_t cols);
    // The row is all `blank` now. Its bytes may be any with room enough: they may have been
    // handed over from the history.
    void reset(const VtCell &blank)
    {
        if (capacity < charRoom + ChangeRoom || capacity > charRoom + MostChangeRoom)
            renew();
        valid = true;
        end = 0;
        fill = blank;
        changeBytes = 0;
        lastLow = DefaultLow;
        lastHigh = DefaultHigh;
    }
    // Where the fast path puts the characters of the row's cells: room for the row's width.
    std::uint8_t *chars() { return bytes.get(); }
    // `count` narrow cells from `col` whose characters are in chars(), in the style and width
    // given as bytes 4-7 and 8-15 of their cells. Only text that goes on where the last left off
    // is followed.
    void wrote(std::size_t col, std::size_t count, std::uint32_t low, std::uint64_t high)
    {
        valid = valid && col == end && count > 0;
        if (valid && (low != lastLow || high != lastHigh))
            change(col, low, high);
        end = col + count;
    }
    // The style and width from `col` on, as in wrote().
    void change(std::size_t col, std::uint32_t low, std::uint64_t high)
    {
        // The last 8 bytes are stored whole: the width lands where the next change goes.
        if (charRoom + changeBytes + VtLineCode::ChangeBytes + 1 > capacity)
            grow();
        std::uint8_t *at = bytes.get() + charRoom + changeBytes;
        const auto column = static_cast<std::uint16_t>(col);
        std::memcpy(at, &column, 2);
        std::memcpy(at + 2, &low, 4);
        std::memcpy(at + 6, &high, 8);
        changeBytes += VtLineCode::ChangeBytes;
        lastLow = low;
        lastHigh = high;
    }

private:
    // Bytes of the usual size, or more room for changes, keeping what they hold.
    void renew();
    void grow();
};

namespace VtLineCode {

// Makes the bytes of `text`, a row of `cols` cells, a line (characters and changes as encode()
// writes them, where the text has them) and says so in `header`: the cells up to where the fast
// path stopped writing (spaces it wrote last are kept), then the fill unless it is a plain blank.
// False when `text` cannot tell: not valid, or a fill that is not one narrow Latin-1 character.
bool seal(VtRowText &text, std::size_t cols, VtLineHeader &header);

} // namespace VtLineCode

// Lines that left the top of the screen, oldest first, in a ring of encoded lines. Each line has
// one allocation of its own; at the limit the newest line takes the oldest one's slot and its
// storage, so a flood that has filled the history allocates nothing more. A row the fast path
// wrote gives its bytes to its slot and takes the ones the slot had.
class VtScrollback {
public:
    std::size_t size() const { return m_count; }
    // Line `index` (0 the oldest, below size()) decoded into `row`.
    void line(std::size_t index, VtRow &row) const;
    std::size_t limit() const { return m_limit; }
    void setLimit(std::size_t lines);
    // Keeps `row`, taking over the bytes of `text` when that tells what it holds (may be null:
    // then the row's cells are encoded); at the limit the oldest line goes.
    void push(const VtRow &row, VtRowText *text = nullptr);
    // Moves the newest line into `row`; false when empty.
    bool popNewest(VtRow &row);
    void clear();
    // What the history holds in bytes: the lines' storage and the ring, without the allocator's
    // own overhead.
    std::size_t bytes() const;

private:
    struct Line {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::uint32_t capacity = 0;
        VtLineHeader header;
    };
    std::size_t slot(std::size_t index) const
    {
        const std::size_t at = m_start + index;
        return at >= m_ring.size() ? at - m_ring.size() : at;
    }
    // Lines in order, oldest first, in a ring of `capacity` slots.
    void reshape(std::size_t capacity);
    void store(Line &line, const VtRow &row, VtRowText *text);

    std::vector<Line> m_ring;
    std::size_t m_start = 0; // slot of the oldest line
    std::size_t m_count = 0;
    std::size_t m_limit = 10000;
    std::vector<std::uint8_t> m_scratch; // a row's cells are encoded here, then copied to its line
};
