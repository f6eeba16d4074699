#pragma once

#include <cstddef>
#include <vector>

#include "components/vt/VtModel.h"

class VtScrollback;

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
