#include "components/vt/VtScreenRing.h"

#include <algorithm>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "components/vt/VtScrollback.h"

namespace {

// Every line feed of a flood blanks a whole row; std::fill copies a cell field by field.
void fillCells(VtCell *cells, int n, const VtCell &blank)
{
#if defined(__SSE2__)
    static_assert(sizeof(VtCell) == 16, "a cell is one 16-byte store");
    const __m128i cell = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&blank));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cells + i), cell);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cells + i + 1), cell);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cells + i + 2), cell);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cells + i + 3), cell);
    }
    for (; i < n; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cells + i), cell);
#else
    std::fill(cells, cells + n, blank);
#endif
}

} // namespace

VtScreenRing::VtScreenRing(int rows, int cols, const VtCell &blank)
    : m_lines(static_cast<std::size_t>(rows))
    , m_rows(rows)
    , m_cols(cols)
{
    for (Line &line : m_lines) {
        line.cells.assign(static_cast<std::size_t>(cols), blank);
        line.text.setWidth(static_cast<std::size_t>(cols));
        line.text.reset(blank);
    }
}

void VtScreenRing::resetTexts()
{
    for (Line &line : m_lines) {
        line.text = VtRowText();
        line.text.setWidth(static_cast<std::size_t>(m_cols));
    }
}

void VtScreenRing::fill(int row, int colStart, int colEnd, const VtCell &blank)
{
    Line &line = m_lines[slot(row)];
    fillCells(line.cells.data() + colStart, colEnd - colStart, blank);
    if (colStart == 0 && colEnd == m_cols)
        line.text.reset(blank);
    else
        line.text.valid = false;
}

void VtScreenRing::scrollUp(int top, int bottom, int count, const VtCell &blank, VtScrollback *scrollback)
{
    count = std::min(count, bottom - top);
    if (count <= 0)
        return;
    if (scrollback && top == 0) {
        // A row's text may give its bytes to the scrollback: the row is filled below, which
        // gives it new ones before the fast path writes again.
        for (int i = 0; i < count; ++i) {
            Line &line = m_lines[slot(i)];
            scrollback->push(line.cells, &line.text);
        }
    }
    if (top == 0 && bottom == m_rows) {
        m_top = (m_top + count) % m_rows;
    } else {
        for (int i = top; i < bottom - count; ++i)
            std::swap(m_lines[slot(i)], m_lines[slot(i + count)]);
    }
    for (int i = bottom - count; i < bottom; ++i)
        fill(i, 0, m_cols, blank);
}

void VtScreenRing::scrollDown(int top, int bottom, int count, const VtCell &blank)
{
    count = std::min(count, bottom - top);
    if (count <= 0)
        return;
    if (top == 0 && bottom == m_rows) {
        m_top = (m_top - count % m_rows + m_rows) % m_rows;
    } else {
        for (int i = bottom - 1; i >= top + count; --i)
            std::swap(m_lines[slot(i)], m_lines[slot(i - count)]);
    }
    for (int i = top; i < top + count; ++i)
        fill(i, 0, m_cols, blank);
}

void VtScreenRing::resize(
    int rows, int cols, int dropTop, int pullTop, const VtCell &blank, VtScrollback *scrollback)
{
    std::vector<VtRow> old;
    old.reserve(static_cast<std::size_t>(m_rows));
    for (int i = 0; i < m_rows; ++i)
        old.push_back(std::move(m_lines[slot(i)].cells));

    std::vector<VtRow> kept;
    kept.reserve(static_cast<std::size_t>(rows));
    std::vector<VtRow> pulled;
    for (int i = 0; i < pullTop && scrollback; ++i) {
        VtRow row;
        if (!scrollback->popNewest(row))
            break;
        pulled.push_back(std::move(row));
    }
    for (auto it = pulled.rbegin(); it != pulled.rend(); ++it)
        kept.push_back(std::move(*it));
    for (int i = 0; i < dropTop && i < m_rows; ++i) {
        if (scrollback)
            scrollback->push(old[static_cast<std::size_t>(i)]);
    }
    for (int i = std::max(dropTop, 0); i < m_rows && static_cast<int>(kept.size()) < rows; ++i)
        kept.push_back(std::move(old[static_cast<std::size_t>(i)]));
    while (static_cast<int>(kept.size()) < rows)
        kept.emplace_back(static_cast<std::size_t>(cols), blank);

    m_lines = std::vector<Line>(static_cast<std::size_t>(rows));
    m_rows = rows;
    m_cols = cols;
    m_top = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Rows pulled back from the scrollback are as wide as the screen again.
        kept[i].resize(static_cast<std::size_t>(cols), blank);
        m_lines[i].cells = std::move(kept[i]);
    }
    resetTexts();
}
