#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "components/vt/VtModel.h"
#include "components/vt/VtModelImpl.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The writer's primitives: printable ASCII found and stored into a row's cells sixteen bytes and
// one whole cell at a time. What a flood spends its time in; the fast path's loops are built on
// them. Forced inline: called from the flood loop, where a call costs as much as the work.
#define TESSALY_INLINE inline __attribute__((always_inline))

namespace VtCellWriter {

inline bool isPrintableAscii(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// A cell of the pen, as the two 8-byte halves the stores below write. Built from the pen's fields
// in registers: a cell assembled in memory by narrow stores and read back whole at once stalls on
// the read, which the stores cannot be forwarded to.
struct CellWords {
    std::uint64_t low; // ch, fg.kind, fg.index, fg.r, fg.g
    std::uint64_t high; // fg.b, bg, attrs, width
};

static_assert(sizeof(VtCell) == 16 && offsetof(VtCell, ch) == 0 && offsetof(VtCell, fg) == 4
        && offsetof(VtCell, bg) == 9 && offsetof(VtCell, attrs) == 14 && offsetof(VtCell, width) == 15,
    "cell layout the words assume");
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the words put the first byte lowest");
#endif
static_assert(sizeof(VtColor) == 5 && offsetof(VtColor, kind) == 0 && offsetof(VtColor, index) == 1
        && offsetof(VtColor, r) == 2 && offsetof(VtColor, g) == 3 && offsetof(VtColor, b) == 4,
    "colour layout the words assume");

TESSALY_INLINE CellWords cellWords(const VtModel::Impl::Pen &pen)
{
    auto u = [](auto v) { return static_cast<std::uint64_t>(v); };
    const VtColor &f = pen.fg;
    const VtColor &b = pen.bg;
    return { u(f.kind) << 32 | u(f.index) << 40 | u(f.r) << 48 | u(f.g) << 56,
        u(f.b) | u(b.kind) << 8 | u(b.index) << 16 | u(b.r) << 24 | u(b.g) << 32 | u(b.b) << 40
            | u(pen.attrs) << 48 | u(1) << 56 };
}

// Cells of the pen holding the bytes of `text`, and the bytes into `chars`: the pen's cell is one
// register, each cell that register with its character put in, stored whole.
TESSALY_INLINE void putAscii(
    VtCell *cells, std::uint8_t *chars, const char *text, std::size_t n, const CellWords &pen)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
#if defined(__SSE2__)
    const __m128i cell = _mm_set_epi64x(static_cast<long long>(pen.high), static_cast<long long>(pen.low));
    auto put = [&](std::size_t j) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(cells + j), _mm_or_si128(cell, _mm_cvtsi32_si128(bytes[j])));
    };
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        std::memcpy(chars + j, bytes + j, 4);
        put(j);
        put(j + 1);
        put(j + 2);
        put(j + 3);
    }
    for (; j < n; ++j) {
        chars[j] = bytes[j];
        put(j);
    }
#else
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t first = pen.low | bytes[j];
        auto *out = reinterpret_cast<char *>(cells + j);
        std::memcpy(out, &first, 8);
        std::memcpy(out + 8, &pen.high, 8);
        chars[j] = bytes[j];
    }
#endif
}

// Text [at, len) into `line` from `col` up to the right margin at most; at the margin a wrap is
// left pending, or without wrapping what does not fit lands on the last column, the last byte
// winning.
TESSALY_INLINE void putSegment(VtScreenRing::Line &line, int cols, const VtModel::Impl &model, bool autoWrap,
    const CellWords &words, const char *text, std::size_t len, std::size_t &at, int &col, bool &phantom)
{
    const std::size_t k = std::min(len - at, static_cast<std::size_t>(cols - col));
    putAscii(line.cells.data() + col, line.text.chars() + col, text + at, k, words);
    line.text.wrote(
        static_cast<std::size_t>(col), k, static_cast<std::uint32_t>(words.low >> 32), words.high);
    at += k;
    col += static_cast<int>(k);
    if (col < cols)
        return;
    col = cols - 1;
    if (autoWrap) {
        phantom = true;
    } else if (at < len) {
        line.cells[static_cast<std::size_t>(col)] = model.penCell(static_cast<unsigned char>(text[len - 1]));
        line.text.valid = false;
        at = len;
    }
}

// Length of the run of printable ASCII at the start of [p, p + n).
TESSALY_INLINE std::size_t printableRun(const char *p, std::size_t n)
{
    std::size_t len = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time: as signed bytes, controls and everything from 0x80 are below 0x20.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7f);
    while (len + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + len));
        int stop = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)));
        if (stop != 0)
            return len + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(stop)));
        len += 16;
    }
#endif
    while (len < n && isPrintableAscii(static_cast<unsigned char>(p[len])))
        ++len;
    return len;
}

} // namespace VtCellWriter
