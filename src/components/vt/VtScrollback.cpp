#include "components/vt/VtScrollback.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// An encoded line: header (cols, cells kept, style changes: 16 bits each; bytes per character),
// the characters, then the style changes (column: 16 bits; the cell's fg, bg and attrs as they
// lie in the cell). In the machine's byte order: the encoding never leaves the process.
constexpr std::size_t HeaderBytes = 7;
constexpr std::size_t StyleAt = 4; // fg, bg, attrs
constexpr std::size_t StyleBytes = 11;
constexpr std::size_t ChangeBytes = 2 + StyleBytes;
enum Mode : std::uint8_t { Latin1 = 1, Bmp = 2, Full = 5 }; // bytes per cell; Full adds the width

static_assert(sizeof(VtCell) == 16 && offsetof(VtCell, fg) == StyleAt && offsetof(VtCell, bg) == 9
        && offsetof(VtCell, attrs) == 14 && offsetof(VtCell, width) == 15 && sizeof(VtColor) == 5,
    "a style is the cell's bytes from fg to attrs");
static_assert(VtLineCode::maxBytes(1) >= HeaderBytes + ChangeBytes + Full, "room for every cell's change");

const std::uint8_t kDefaultStyle[StyleBytes] = {}; // VtColor() twice, no attributes

const std::uint8_t *styleOf(const VtCell &c) { return reinterpret_cast<const std::uint8_t *>(&c) + StyleAt; }

bool plainBlank(const VtCell &c)
{
    return (c.ch == 0 || c.ch == U' ') && c.width == 1 && std::memcmp(styleOf(c), kDefaultStyle, StyleBytes) == 0;
}

template <typename T> void put(std::uint8_t *at, T value) { std::memcpy(at, &value, sizeof value); }
template <typename T> T get(const std::uint8_t *at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint8_t *putChange(std::uint8_t *at, std::size_t col, const VtCell &c)
{
    put(at, static_cast<std::uint16_t>(col));
    std::memcpy(at + 2, styleOf(c), StyleBytes);
    return at + ChangeBytes;
}

std::size_t finish(std::uint8_t *out, std::size_t cols, std::size_t cells, std::size_t changes, Mode mode,
    const std::uint8_t *end)
{
    put(out, static_cast<std::uint16_t>(cols));
    put(out + 2, static_cast<std::uint16_t>(cells));
    put(out + 4, static_cast<std::uint16_t>(changes));
    out[6] = mode;
    return static_cast<std::size_t>(end - out);
}

// Any line, cell by cell.
std::size_t encodeAny(const VtCell *cells, std::size_t cols, std::uint8_t *out)
{
    std::size_t n = cols;
    while (n > 0 && plainBlank(cells[n - 1]))
        --n;
    std::uint32_t chars = 0;
    bool narrow = true;
    for (std::size_t i = 0; i < n; ++i) {
        chars |= cells[i].ch;
        narrow = narrow && cells[i].width == 1;
    }
    const Mode mode = !narrow || chars > 0xFFFF ? Full : chars > 0xFF ? Bmp : Latin1;
    std::uint8_t *at = out + HeaderBytes;
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t ch = cells[i].ch;
        if (mode == Latin1)
            at[i] = static_cast<std::uint8_t>(ch);
        else if (mode == Bmp)
            put(at + 2 * i, static_cast<std::uint16_t>(ch));
        else
            put(at + 4 * i, static_cast<std::uint32_t>(ch));
    }
    at += n * (mode == Full ? 4 : mode);
    if (mode == Full) {
        for (std::size_t i = 0; i < n; ++i)
            at[i] = cells[i].width;
        at += n;
    }
    std::size_t changes = 0;
    const std::uint8_t *style = kDefaultStyle;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::memcmp(styleOf(cells[i]), style, StyleBytes) != 0) {
            at = putChange(at, i, cells[i]);
            style = styleOf(cells[i]);
            ++changes;
        }
    }
    return finish(out, cols, n, changes, mode, at);
}

#if defined(__SSE2__)
// Rows up to this wide take the fast way.
constexpr std::size_t NarrowCells = 1024;

// 12 bytes of a cell, its style and width, differ from the cell before (a blank before the first).
bool changesAt(const VtCell *cells, std::size_t i)
{
    static const VtCell blank;
    const auto *c = reinterpret_cast<const std::uint8_t *>(cells + i);
    const auto *before = i == 0 ? reinterpret_cast<const std::uint8_t *>(&blank) : c - sizeof(VtCell);
    return ((get<std::uint64_t>(c + 8) ^ get<std::uint64_t>(before + 8))
               | (get<std::uint32_t>(c + 4) ^ get<std::uint32_t>(before + 4)))
        != 0;
}

// Narrow Latin-1 text, what nearly all of a MUD's history is, the way a flood can afford on each
// line feed: one pass over the cells, with no branch that depends on them, packs the characters
// to bytes and marks each four cells whose style or width changes somewhere; only those are then
// looked at one by one. Where the plain blanks at the end begin follows from the last change and
// the last character that is not blank. A width that changes counts as a change, so checking the
// width at the changes checks every cell's. Gives 0 when a cell is wide or outside Latin-1, or the
// row is too wide; what it wrote is then of no use.
std::size_t encodeNarrow(const VtCell *cells, std::size_t cols, std::uint8_t *out)
{
    if (cols == 0 || cols > NarrowCells)
        return 0;
    static const VtCell blank;
    std::uint8_t *chars = out + HeaderBytes;
    constexpr std::size_t words = NarrowCells / 4 / 64;
    std::uint64_t changed[words] = {}; // a bit for each four cells
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&blank));
    __m128i seen = _mm_setzero_si128(); // the characters or'ed
    const __m128i zero = _mm_setzero_si128();
    const __m128i space = _mm_set1_epi8(' ');
    long lastChar = -1; // the last cell whose character is not a blank
    // Sixteen cells from `at`, which are cells [i, i + 16) of the row.
    auto block = [&](const VtCell *at, std::size_t i) __attribute__((always_inline))
    {
        __m128i ch[4];
        for (std::size_t g = 0; g < 4; ++g) {
            auto load = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 4 * g + k)); };
            const __m128i v0 = load(0), v1 = load(1), v2 = load(2), v3 = load(3);
            const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(v0, before), _mm_cmpeq_epi32(v1, v0)),
                _mm_and_si128(_mm_cmpeq_epi32(v2, v1), _mm_cmpeq_epi32(v3, v2)));
            // The first of the four words is the character.
            const unsigned alike = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(same))) | 1u;
            const std::size_t group = i / 4 + g;
            changed[group / 64] |= static_cast<std::uint64_t>(alike != 0xFu) << (group % 64);
            ch[g] = _mm_unpacklo_epi64(_mm_unpacklo_epi32(v0, v1), _mm_unpacklo_epi32(v2, v3));
            seen = _mm_or_si128(seen, ch[g]);
            before = v3;
        }
        // Narrowed by saturation: right when they are Latin-1, which `seen` tells.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ch[0], ch[1]), _mm_packs_epi32(ch[2], ch[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(chars + i), bytes);
        const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(bytes, zero), _mm_cmpeq_epi8(bytes, space));
        const unsigned marks = ~static_cast<unsigned>(_mm_movemask_epi8(blanks)) & 0xFFFFu;
        lastChar = marks ? static_cast<long>(i) + 31 - __builtin_clz(marks) : lastChar;
    };
    const std::size_t whole = cols & ~std::size_t(15);
    for (std::size_t i = 0; i < whole; i += 16)
        block(cells + i, i);
    if (whole < cols) {
        // The last cell repeated to a whole block changes nothing the block tells.
        VtCell tail[16];
        std::memcpy(tail, cells + whole, (cols - whole) * sizeof(VtCell));
        std::fill(tail + (cols - whole), tail + 16, cells[cols - 1]);
        block(tail, whole);
    }
    const __m128i high = _mm_andnot_si128(_mm_set1_epi32(0xFF), seen);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero)) != 0xFFFF)
        return 0;

    // Where the plain blanks begin: after the last character, unless the style of the last
    // change is not plain (then nothing is), or begins after it.
    std::size_t n = static_cast<std::size_t>(lastChar + 1);
    long lastGroup = -1;
    for (std::size_t w = 0; w < words; ++w)
        lastGroup = changed[w] ? static_cast<long>(w * 64 + 63) - __builtin_clzll(changed[w]) : lastGroup;
    if (lastGroup >= 0) {
        std::size_t p = static_cast<std::size_t>(lastGroup) * 4 + 3;
        while (!changesAt(cells, std::min(p, cols - 1)) || p >= cols)
            --p;
        n = plainBlank(VtCell { U' ', cells[p].fg, cells[p].bg, cells[p].attrs, cells[p].width })
            ? std::max(n, p)
            : cols;
    }
    n = std::min(n, cols);

    std::uint8_t *at = chars + n; // the style changes follow the characters
    std::uint32_t wide = 0;
    for (std::size_t w = 0; w < words; ++w) {
        for (std::uint64_t bits = changed[w]; bits; bits &= bits - 1) {
            const std::size_t first = (w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))) * 4;
            for (std::size_t i = first; i < first + 4; ++i) {
                // Written always, kept only when it is a change: the room for it is there.
                const std::size_t c = std::min(i, cols - 1);
                const bool change = i < n && changesAt(cells, c);
                put(at, static_cast<std::uint16_t>(i));
                std::memcpy(at + 2, styleOf(cells[c]), StyleBytes);
                at += change * ChangeBytes;
                wide |= change * (cells[c].width ^ 1u);
            }
        }
    }
    if (wide)
        return 0;
    const std::size_t changes = static_cast<std::size_t>(at - (chars + n)) / ChangeBytes;
    return finish(out, cols, n, changes, Latin1, at);
}
#endif

} // namespace

namespace VtLineCode {

std::size_t encode(const VtRow &row, std::uint8_t *out)
{
    const std::size_t cols = std::min(row.size(), static_cast<std::size_t>(VtModel::MaxCols));
#if defined(__SSE2__)
    if (const std::size_t size = encodeNarrow(row.data(), cols, out))
        return size;
#endif
    return encodeAny(row.data(), cols, out);
}

void decode(const std::uint8_t *data, VtRow &row)
{
    const std::size_t cols = get<std::uint16_t>(data);
    const std::size_t n = get<std::uint16_t>(data + 2);
    const std::size_t changes = get<std::uint16_t>(data + 4);
    const Mode mode = static_cast<Mode>(data[6]);
    const std::uint8_t *chars = data + HeaderBytes;
    const std::uint8_t *change = chars + n * mode;
    row.resize(cols);
    VtCell *cells = row.data();
    // The styles first, a run at a time, then the characters into them.
    VtCell pen;
    std::size_t at = 0;
    for (std::size_t k = 0; k < changes; ++k, change += ChangeBytes) {
        const std::size_t col = get<std::uint16_t>(change);
        std::fill(cells + at, cells + col, pen);
        std::memcpy(reinterpret_cast<std::uint8_t *>(&pen) + StyleAt, change + 2, StyleBytes);
        at = col;
    }
    std::fill(cells + at, cells + n, pen);
    std::fill(cells + n, cells + cols, VtCell());
    for (std::size_t i = 0; i < n; ++i) {
        if (mode == Latin1) {
            cells[i].ch = chars[i];
        } else if (mode == Bmp) {
            cells[i].ch = get<std::uint16_t>(chars + 2 * i);
        } else {
            cells[i].ch = get<std::uint32_t>(chars + 4 * i);
            cells[i].width = chars[4 * n + i];
        }
    }
}

} // namespace VtLineCode

void VtScrollback::reshape(std::size_t capacity)
{
    std::vector<Line> ring;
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

void VtScrollback::line(std::size_t index, VtRow &row) const
{
    VtLineCode::decode(m_ring[slot(index)].bytes.get(), row);
}

void VtScrollback::store(Line &line, const VtRow &row)
{
    const std::size_t most = VtLineCode::maxBytes(row.size());
    if (m_scratch.size() < most)
        m_scratch.resize(most);
    const std::size_t size = VtLineCode::encode(row, m_scratch.data());
    // A line's storage is kept for the next line in its slot unless that one needs more, or far
    // less: a slot that once held a line of wide text does not hold on to that much for good.
    constexpr std::size_t slack = 1024;
    if (size > line.capacity || line.capacity - size > slack) {
        line.capacity = static_cast<std::uint32_t>((size + 15) & ~std::size_t(15));
        line.bytes.reset(new std::uint8_t[line.capacity]);
    }
    std::memcpy(line.bytes.get(), m_scratch.data(), size);
}

void VtScrollback::push(const VtRow &row)
{
    if (m_limit == 0)
        return;
    if (m_count >= m_limit) {
        // The newest line takes the oldest one's slot (the ring is exactly full at the limit).
        Line &line = m_ring[m_start];
        m_start = slot(1);
        store(line, row);
        // The storage next to be reused has long left the cache; fetching it now keeps the next
        // line feed of a flood from waiting for it.
        const Line &next = m_ring[m_start];
        for (std::size_t at = 0; at < next.capacity && at < 256; at += 64)
            __builtin_prefetch(next.bytes.get() + at, 1, 3);
        return;
    }
    if (m_count == m_ring.size())
        reshape(std::min(m_limit, std::max<std::size_t>(64, 2 * m_ring.size())));
    store(m_ring[slot(m_count)], row);
    ++m_count;
}

bool VtScrollback::popNewest(VtRow &row)
{
    if (m_count == 0)
        return false;
    line(m_count - 1, row);
    --m_count;
    return true;
}

std::size_t VtScrollback::bytes() const
{
    std::size_t total = m_ring.capacity() * sizeof(Line) + m_scratch.capacity();
    for (const Line &line : m_ring)
        total += line.capacity;
    return total;
}
