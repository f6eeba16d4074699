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
    : m_lines(static_cast<std::size_t>(rows), VtRow(static_cast<std::size_t>(cols), blank))
    , m_rows(rows)
    , m_cols(cols)
{
    resetTexts();
    for (VtRowText &text : m_texts)
        text.reset(blank);
}

void VtScreenRing::resetTexts()
{
    m_texts = std::vector<VtRowText>(static_cast<std::size_t>(m_rows));
    for (VtRowText &text : m_texts)
        text.setWidth(static_cast<std::size_t>(m_cols));
}

void VtScreenRing::swapRows(int a, int b)
{
    std::swap(m_lines[slot(a)], m_lines[slot(b)]);
    std::swap(m_texts[slot(a)], m_texts[slot(b)]);
}

void VtScreenRing::fill(int row, int colStart, int colEnd, const VtCell &blank)
{
    const std::size_t i = slot(row);
    fillCells(m_lines[i].data() + colStart, colEnd - colStart, blank);
    if (colStart == 0 && colEnd == m_cols)
        m_texts[i].reset(blank);
    else
        m_texts[i].valid = false;
}

void VtScreenRing::scrollUp(int top, int bottom, int count, const VtCell &blank, VtScrollback *scrollback)
{
    count = std::min(count, bottom - top);
    if (count <= 0)
        return;
    if (scrollback && top == 0) {
        // A row's text may give its bytes to the scrollback: the row is filled below, which
        // gives it new ones before the fast path writes again.
        for (int i = 0; i < count; ++i)
            scrollback->push(m_lines[slot(i)], &m_texts[slot(i)]);
    }
    if (top == 0 && bottom == m_rows) {
        m_top = (m_top + count) % m_rows;
    } else {
        for (int i = top; i < bottom - count; ++i)
            swapRows(i, i + count);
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
            swapRows(i, i - count);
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
        old.push_back(std::move(m_lines[slot(i)]));

    std::vector<VtRow> lines;
    lines.reserve(static_cast<std::size_t>(rows));
    std::vector<VtRow> pulled;
    for (int i = 0; i < pullTop && scrollback; ++i) {
        VtRow row;
        if (!scrollback->popNewest(row))
            break;
        pulled.push_back(std::move(row));
    }
    for (auto it = pulled.rbegin(); it != pulled.rend(); ++it)
        lines.push_back(std::move(*it));
    for (int i = 0; i < dropTop && i < m_rows; ++i) {
        if (scrollback)
            scrollback->push(old[static_cast<std::size_t>(i)]);
    }
    for (int i = std::max(dropTop, 0); i < m_rows && static_cast<int>(lines.size()) < rows; ++i)
        lines.push_back(std::move(old[static_cast<std::size_t>(i)]));
    while (static_cast<int>(lines.size()) < rows)
        lines.emplace_back(static_cast<std::size_t>(cols), blank);
    // Rows pulled back from the scrollback are as wide as the screen again.
    for (VtRow &row : lines)
        row.resize(static_cast<std::size_t>(cols), blank);

    m_lines = std::move(lines);
    m_rows = rows;
    m_cols = cols;
    m_top = 0;
    resetTexts();
}
