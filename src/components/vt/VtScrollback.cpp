#include "components/vt/VtScrollback.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A style change: the column, then the cell's bytes from fg to attrs.
constexpr std::size_t StyleAt = 4;
constexpr std::size_t StyleBytes = 11;
constexpr std::size_t ChangeBytes = VtLineCode::ChangeBytes;
enum Mode : std::uint8_t { Latin1 = 1, Bmp = 2, Full = 5 }; // bytes per cell; Full adds the width

static_assert(sizeof(VtCell) == 16 && offsetof(VtCell, fg) == StyleAt && offsetof(VtCell, bg) == 9
        && offsetof(VtCell, attrs) == 14 && offsetof(VtCell, width) == 15 && sizeof(VtColor) == 5,
    "a style is the cell's bytes from fg to attrs, and the last word of a cell ends in its width");
static_assert(ChangeBytes == 2 + StyleBytes, "a change is its column and a style");

const std::uint8_t kDefaultStyle[StyleBytes] = {}; // VtColor() twice, no attributes

const std::uint8_t *styleOf(const VtCell &c) { return reinterpret_cast<const std::uint8_t *>(&c) + StyleAt; }

bool plainBlank(const VtCell &c)
{
    return (c.ch == 0 || c.ch == U' ') && c.width == 1
        && std::memcmp(styleOf(c), kDefaultStyle, StyleBytes) == 0;
}

// A cell nothing was written to: what the end of a line may drop. A space the host wrote is kept,
// so a line comes back from the history as it was, whichever way it was written.
bool emptyCell(const VtCell &c)
{
    return c.ch == 0 && c.width == 1 && std::memcmp(styleOf(c), kDefaultStyle, StyleBytes) == 0;
}

template <typename T> void put(std::uint8_t *at, T value) { std::memcpy(at, &value, sizeof value); }
template <typename T> T get(const std::uint8_t *at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The characters of cells [0, n) in `mode`, then the style changes; gives the end.
template <Mode mode>
const std::uint8_t *putCells(const VtCell *cells, std::size_t n, std::uint8_t *out, std::size_t &changes)
{
    std::uint8_t *change = out + n * mode;
    // Bytes 4-7 and 8-14 of the cell before: its style (the default before the first).
    std::uint32_t lowBefore = 0;
    std::uint64_t highBefore = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto *c = reinterpret_cast<const std::uint8_t *>(cells + i);
        const auto ch = get<std::uint32_t>(c);
        const auto low = get<std::uint32_t>(c + 4);
        const auto high = get<std::uint64_t>(c + 8) & 0x00FFFFFFFFFFFFFFu;
        if (mode == Latin1) {
            out[i] = static_cast<std::uint8_t>(ch);
        } else if (mode == Bmp) {
            put(out + 2 * i, static_cast<std::uint16_t>(ch));
        } else {
            put(out + 4 * i, ch);
            out[4 * n + i] = c[15];
        }
        if (low != lowBefore || high != highBefore) {
            put(change, static_cast<std::uint16_t>(i));
            put(change + 2, low);
            put(change + 6, high); // its top byte lands where the next change goes
            change += ChangeBytes;
            ++changes;
            lowBefore = low;
            highBefore = high;
        }
    }
    return change;
}

} // namespace

void VtRowText::setWidth(std::size_t cols)
{
    charRoom = (cols + 15) & ~std::size_t(15);
    valid = false;
    renew();
}

void VtRowText::renew()
{
    capacity = static_cast<std::uint32_t>(charRoom + ChangeRoom);
    bytes = std::make_unique<std::uint8_t[]>(capacity);
}

void VtRowText::grow()
{
    const std::size_t size = capacity + ChangeRoom;
    auto more = std::make_unique<std::uint8_t[]>(size);
    std::memcpy(more.get(), bytes.get(), capacity);
    bytes = std::move(more);
    capacity = static_cast<std::uint32_t>(size);
}

namespace VtLineCode {

std::size_t encode(const VtRow &row, std::uint8_t *out, VtLineHeader &header)
{
    const VtCell *cells = row.data();
    const std::size_t cols = std::min(row.size(), static_cast<std::size_t>(VtModel::MaxCols));
    std::size_t n = cols;
    while (n > 0 && emptyCell(cells[n - 1]))
        --n;
    std::uint32_t chars = 0;
    std::uint32_t wide = 0;
    for (std::size_t i = 0; i < n; ++i) {
        chars |= cells[i].ch;
        wide |= cells[i].width ^ 1u;
    }
    const Mode mode = wide || chars > 0xFFFF ? Full : chars > 0xFF ? Bmp : Latin1;
    std::size_t changes = 0;
    const std::uint8_t *end = mode == Latin1 ? putCells<Latin1>(cells, n, out, changes)
        : mode == Bmp                        ? putCells<Bmp>(cells, n, out, changes)
                                             : putCells<Full>(cells, n, out, changes);
    header.changesAt = static_cast<std::uint32_t>(n * mode);
    header.cols = static_cast<std::uint16_t>(cols);
    header.cells = static_cast<std::uint16_t>(n);
    header.changes = static_cast<std::uint16_t>(changes);
    header.charBytes = mode;
    return static_cast<std::size_t>(end - out);
}

bool seal(VtRowText &text, std::size_t cols, VtLineHeader &header)
{
    const VtCell &fill = text.fill;
    if (!text.valid || cols > static_cast<std::size_t>(VtModel::MaxCols) || text.end > cols
        || text.charRoom < cols)
        return false;
    std::uint8_t *chars = text.chars();
    std::size_t changes = text.changeBytes / ChangeBytes;
    std::size_t n = text.end;
    // Spaces the host wrote at the end of the text are kept as they are: in a row's text they
    // take no room of their own, and they read and draw as the empty cells after them.
    if (n < cols && !plainBlank(fill)) {
        // The fill is kept to the end, in a style of its own where it differs.
        if (fill.width != 1 || fill.ch > 0xFF)
            return false;
        std::memset(chars + n, static_cast<int>(fill.ch), cols - n);
        const auto *f = reinterpret_cast<const std::uint8_t *>(&fill);
        const auto low = get<std::uint32_t>(f + 4);
        const auto high = get<std::uint64_t>(f + 8);
        if (low != text.lastLow || high != text.lastHigh) {
            text.change(n, low, high);
            ++changes;
        }
        n = cols;
    }
    header.changesAt = static_cast<std::uint32_t>(text.charRoom);
    header.cols = static_cast<std::uint16_t>(cols);
    header.cells = static_cast<std::uint16_t>(n);
    header.changes = static_cast<std::uint16_t>(changes);
    header.charBytes = Latin1;
    return true;
}

void decode(const VtLineHeader &header, const std::uint8_t *bytes, VtRow &row)
{
    const std::size_t cols = header.cols;
    const std::size_t n = header.cells;
    const auto mode = static_cast<Mode>(header.charBytes);
    const std::uint8_t *change = bytes + header.changesAt;
    row.resize(cols);
    VtCell *cells = row.data();
    // The styles first, a run at a time, then the characters into them.
    VtCell pen;
    std::size_t at = 0;
    for (std::size_t k = 0; k < header.changes; ++k, change += ChangeBytes) {
        const std::size_t col = get<std::uint16_t>(change);
        std::fill(cells + at, cells + col, pen);
        std::memcpy(reinterpret_cast<std::uint8_t *>(&pen) + StyleAt, change + 2, StyleBytes);
        at = col;
    }
    std::fill(cells + at, cells + n, pen);
    std::fill(cells + n, cells + cols, VtCell());
    for (std::size_t i = 0; i < n; ++i) {
        if (mode == Latin1) {
            cells[i].ch = bytes[i];
        } else if (mode == Bmp) {
            cells[i].ch = get<std::uint16_t>(bytes + 2 * i);
        } else {
            cells[i].ch = get<std::uint32_t>(bytes + 4 * i);
            cells[i].width = bytes[4 * n + i];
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
    const Line &line = m_ring[slot(index)];
    VtLineCode::decode(line.header, line.bytes.get(), row);
}

void VtScrollback::store(Line &line, const VtRow &row, VtRowText *text)
{
    if (text && VtLineCode::seal(*text, row.size(), line.header)) {
        // The row's text is the line now, and the row gets the slot's old bytes for its next text.
        std::swap(line.bytes, text->bytes);
        std::swap(line.capacity, text->capacity);
        text->valid = false;
        return;
    }
    const std::size_t most = VtLineCode::maxBytes(row.size());
    if (m_scratch.size() < most)
        m_scratch.resize(most);
    const std::size_t size = VtLineCode::encode(row, m_scratch.data(), line.header);
    // A line's storage is kept for the next line in its slot unless that one needs more, or far
    // less: a slot that once held a line of wide text does not hold on to that much for good. Far
    // is more than a short line leaves of the bytes a flooded row of a few colours hands over.
    constexpr std::size_t slack = 192;
    if (size > line.capacity || line.capacity - size > slack) {
        line.capacity = static_cast<std::uint32_t>((size + 15) & ~std::size_t(15));
        line.bytes = std::make_unique<std::uint8_t[]>(line.capacity);
    }
    if (size > 0)
        std::memcpy(line.bytes.get(), m_scratch.data(), size);
}

void VtScrollback::push(const VtRow &row, VtRowText *text)
{
    if (m_limit == 0)
        return;
    if (m_count >= m_limit) {
        // The newest line takes the oldest one's slot (the ring is exactly full at the limit).
        Line &line = m_ring[m_start];
        m_start = slot(1);
        store(line, row, text);
        // The slots and bytes next used have long left the cache; fetching them now keeps the
        // next line feeds of a flood from waiting for them.
        __builtin_prefetch(&m_ring[slot(std::min<std::size_t>(8, m_count - 1))], 1, 3);
        if (const std::uint8_t *next = m_ring[m_start].bytes.get()) {
            __builtin_prefetch(next, 1, 3);
            __builtin_prefetch(next + 64, 1, 3);
            __builtin_prefetch(next + 128, 1, 3);
        }
        return;
    }
    if (m_count == m_ring.size())
        reshape(std::min(m_limit, std::max<std::size_t>(64, 2 * m_ring.size())));
    store(m_ring[slot(m_count)], row, text);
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
