#pragma once

#include <cstddef>
#include <vector>

#include "components/vt/VtModel.h"

// Lines that left the top of the screen, oldest first, in a ring of rows. Rows are moved in and
// out, never copied; a row evicted at the limit is handed back so the screen can reuse its storage.
class VtScrollback {
public:
    std::size_t size() const { return m_count; }
    const VtRow &line(std::size_t index) const { return m_ring[slot(index)]; }
    std::size_t limit() const { return m_limit; }
    void setLimit(std::size_t lines);
    // Takes `row` and leaves in it a row whose storage may be reused (its contents are stale).
    void push(VtRow &row);
    // Moves the newest line into `row`; false when empty.
    bool popNewest(VtRow &row);
    void clear();

private:
    std::size_t slot(std::size_t index) const
    {
        const std::size_t at = m_start + index;
        return at >= m_ring.size() ? at - m_ring.size() : at;
    }
    // Lines in order, oldest first, in a ring of `capacity` slots.
    void reshape(std::size_t capacity);

    std::vector<VtRow> m_ring;
    std::size_t m_start = 0; // slot of the oldest line
    std::size_t m_count = 0;
    std::size_t m_limit = 10000;
};

// The screen's rows in a ring: scrolling the whole screen moves the ring's top, and scrolling a
// full-width region swaps row handles, so no cell is moved either way.
class VtScreenRing {
public:
    VtScreenRing(int rows, int cols, const VtCell &blank);
    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    VtRow &line(int row)
    {
        int i = m_top + row;
        return m_lines[static_cast<std::size_t>(i >= m_rows ? i - m_rows : i)];
    }
    const VtRow &line(int row) const { return const_cast<VtScreenRing *>(this)->line(row); }

    // Content of rows [top, bottom) moves up by `count`; rows leaving the top go to `scrollback`
    // when not null. The rows that appear are filled with `blank`.
    void scrollUp(int top, int bottom, int count, const VtCell &blank, VtScrollback *scrollback);
    void scrollDown(int top, int bottom, int count, const VtCell &blank);
    void fill(int row, int colStart, int colEnd, const VtCell &blank);
    // New geometry; `dropTop` rows leave the top first (to `scrollback` when not null) and
    // `pullTop` rows come back from it above the old first row.
    void resize(int rows, int cols, int dropTop, int pullTop, const VtCell &blank, VtScrollback *scrollback);

private:
    std::vector<VtRow> m_lines;
    int m_rows;
    int m_cols;
    int m_top = 0;
};
