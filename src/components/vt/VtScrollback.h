#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "components/vt/VtModel.h"

// How a line of the history is kept. A cell on the screen takes 16 bytes, and most of a MUD's
// history is narrow text in a few colours followed by blanks, so a line is kept as: its width,
// the cells up to the last one that is not a plain blank (ch 0 or ' ', default colours, no
// attributes), their characters one byte each when all are Latin-1 and narrow (two when all are
// in the BMP and narrow, else four and a width byte each), and where the colours or attributes
// change, the column and the new style (the line starts in the default style). A flood encodes a
// line on every line feed: plain Latin-1 text is encoded in one pass over the cells.
namespace VtLineCode {

// Room encode() needs at most for a row of `cells` cells.
constexpr std::size_t maxBytes(std::size_t cells) { return 20 + cells * 18; }

// Writes `row` to `out`, which has room for maxBytes(row.size()); gives the bytes written. Rows are
// at most VtModel::MaxCols wide; cells past that are not kept.
std::size_t encode(const VtRow &row, std::uint8_t *out);

// The row that `data` (written by encode()) holds, into `row`, whose storage is reused: as many
// cells as it had, the same cells, except that the plain blanks that ended it all come back as
// empty cells (ch 0), which read and draw as the spaces did.
void decode(const std::uint8_t *data, VtRow &row);

} // namespace VtLineCode

// Lines that left the top of the screen, oldest first, in a ring of encoded lines. Each line has
// one allocation of its own; at the limit the newest line takes the oldest one's slot and its
// storage, so a flood that has filled the history allocates nothing more.
class VtScrollback {
public:
    std::size_t size() const { return m_count; }
    // Line `index` (0 the oldest, below size()) decoded into `row`.
    void line(std::size_t index, VtRow &row) const;
    std::size_t limit() const { return m_limit; }
    void setLimit(std::size_t lines);
    // Keeps a copy of `row`; at the limit the oldest line goes.
    void push(const VtRow &row);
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
    };
    std::size_t slot(std::size_t index) const
    {
        const std::size_t at = m_start + index;
        return at >= m_ring.size() ? at - m_ring.size() : at;
    }
    // Lines in order, oldest first, in a ring of `capacity` slots.
    void reshape(std::size_t capacity);
    void store(Line &line, const VtRow &row);

    std::vector<Line> m_ring;
    std::size_t m_start = 0; // slot of the oldest line
    std::size_t m_count = 0;
    std::size_t m_limit = 10000;
    std::vector<std::uint8_t> m_scratch; // a line is encoded here, then copied to its own storage
};
