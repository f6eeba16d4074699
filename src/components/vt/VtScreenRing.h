#pragma once

#include <cstddef>
#include <vector>

#include "components/vt/VtModel.h"
#include "components/vt/VtScrollback.h"

// The screen's rows in a ring: scrolling the whole screen moves the ring's top, and scrolling a
// full-width region swaps row handles, so no cell is moved either way. Beside each row, what the
// fast path wrote into it (VtRowText), so that a flood's rows go to the scrollback cheaply.
class VtScreenRing {
public:
    VtScreenRing(int rows, int cols, const VtCell &blank);
    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    // A row to change: what the fast path knew of it no longer holds.
    VtRow &line(int row)
    {
        Line &line = m_lines[slot(row)];
        line.text.valid = false;
        return line.cells;
    }
    const VtRow &line(int row) const { return m_lines[slot(row)].cells; }
    // A row with what the fast path knows of it, for a writer that keeps the two in step: the
    // fast path's, which tells the text what it writes into the cells.
    struct Line {
        VtRow cells;
        VtRowText text;
    };
    Line &lineWithText(int row) { return m_lines[slot(row)]; }

    // Content of rows [top, bottom) moves up by `count`; rows leaving the top go to `scrollback`
    // when not null. The rows that appear are filled with `blank`.
    void scrollUp(int top, int bottom, int count, const VtCell &blank, VtScrollback *scrollback);
    void scrollDown(int top, int bottom, int count, const VtCell &blank);
    void fill(int row, int colStart, int colEnd, const VtCell &blank);
    // New geometry; `dropTop` rows leave the top first (to `scrollback` when not null) and
    // `pullTop` rows come back from it above the old first row.
    void resize(int rows, int cols, int dropTop, int pullTop, const VtCell &blank, VtScrollback *scrollback);

private:
    std::size_t slot(int row) const
    {
        const int i = m_top + row;
        return static_cast<std::size_t>(i >= m_rows ? i - m_rows : i);
    }
    // Texts for the rows, none of them known.
    void resetTexts();

    std::vector<Line> m_lines;
    int m_rows;
    int m_cols;
    int m_top = 0;
};
