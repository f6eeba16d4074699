#include "components/vt/VtScreenRing.h"

#include <algorithm>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void VtScrollback::reshape(std::size_t capacity)
{
    std::vector<VtRow> ring;
    ring.reserve(capacity);
    const std::size_t kept = std::min(m_count, capacity);
    // The newest lines stay when there is room for fewer.
    for (std::size_t i = m_count - kept; i < m_count; ++i)
        ring.push_back(std::move(m_ring[slot(i)]));
    ring.resize(capacity);
    m_ring = std::move(ring);
    m_start = 0;
    m_count = kept;
}

void VtScrollback::setLimit(std::size_t lines)
{
    m_limit = lines;
    if (m_count > m_limit || m_ring.size() > m_limit)
        reshape(std::min(m_count, m_limit));
}

void VtScrollback::clear()
{
    m_ring.clear();
    m_start = 0;
    m_count = 0;
}

void VtScrollback::push(VtRow &row)
{
    if (m_limit == 0)
        return;
    if (m_count >= m_limit) {
        // The newest line takes the oldest one's slot (the ring is exactly full at the limit).
        std::swap(row, m_ring[m_start]);
        m_start = slot(1);
        // The next line to be handed back has long left the cache; a flood reaches it within
        // a microsecond, and fetching it now keeps the screen from waiting for it then.
        const VtRow &next = m_ring[m_start];
        const auto *bytes = reinterpret_cast<const char *>(next.data());
        const std::size_t size = next.size() * sizeof(VtCell);
        for (std::size_t at = 0; at < size; at += 64)
            __builtin_prefetch(bytes + at, 1, 3);
        return;
    }
    if (m_count == m_ring.size())
        reshape(std::min(m_limit, std::max<std::size_t>(64, 2 * m_ring.size())));
    m_ring[slot(m_count)] = std::move(row);
    ++m_count;
    row = VtRow();
}

bool VtScrollback::popNewest(VtRow &row)
{
    if (m_count == 0)
        return false;
    row = std::move(m_ring[slot(m_count - 1)]);
    --m_count;
    return true;
}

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
}

void VtScreenRing::fill(int row, int colStart, int colEnd, const VtCell &blank)
{
    VtRow &r = line(row);
    if (r.size() != static_cast<std::size_t>(m_cols)) {
        // A row handed back by the scrollback: its storage is reused, its contents are not.
        r.assign(static_cast<std::size_t>(m_cols), blank);
        return;
    }
    fillCells(r.data() + colStart, colEnd - colStart, blank);
}

void VtScreenRing::scrollUp(int top, int bottom, int count, const VtCell &blank, VtScrollback *scrollback)
{
    count = std::min(count, bottom - top);
    if (count <= 0)
        return;
    if (scrollback && top == 0) {
        for (int i = 0; i < count; ++i)
            scrollback->push(line(i));
    }
    if (top == 0 && bottom == m_rows) {
        m_top = (m_top + count) % m_rows;
    } else {
        for (int i = top; i < bottom - count; ++i)
            std::swap(line(i), line(i + count));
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
            std::swap(line(i), line(i - count));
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
        old.push_back(std::move(line(i)));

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
    for (VtRow &row : lines)
        row.resize(static_cast<std::size_t>(cols), blank);

    m_lines = std::move(lines);
    m_rows = rows;
    m_cols = cols;
    m_top = 0;
}
