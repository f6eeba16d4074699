#include "base/TextDecoder.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Utf8.h"

namespace {

using Utf8::isContinuation;
using Utf8::sequenceLength;
using Utf8::validSecond;

enum class Match { Complete, Partial, Invalid };

// Checks the sequence at p (of `available` bytes) against its expected length.
Match matchSequence(const unsigned char *p, std::size_t available, int length)
{
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= available)
            return Match::Partial;
        const bool ok = i == 1 ? validSecond(p[0], p[1]) : isContinuation(p[i]);
        if (!ok)
            return Match::Invalid;
    }
    return Match::Complete;
}

char32_t codePoint(const unsigned char *p, int length)
{
    switch (length) {
    case 2:
        return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
        return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
        return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6)
            | (p[3] & 0x3F);
    }
}

// Length of the leading run of ASCII bytes other than NUL, in whole blocks: the common
// case of MUD text, copied without looking at each byte. The bytes after it are left to the
// careful path.
std::size_t asciiRun(const unsigned char *p, std::size_t size)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        if (_mm_movemask_epi8(_mm_or_si128(block, _mm_cmpeq_epi8(block, zero))) != 0)
            return i;
    }
#endif
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        const bool highBit = word & 0x8080808080808080ull;
        const bool hasNul = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
        if (highBit || hasNul)
            return i;
    }
    return i;
}

void widen(const unsigned char *p, std::size_t size, char16_t *dst)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_unpacklo_epi8(block, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 8), _mm_unpackhi_epi8(block, zero));
    }
#endif
    for (; i < size; ++i)
        dst[i] = p[i];
}

} // namespace

void TextDecoder::decode(const char *data, std::size_t size, QString &out)
{
    auto *p = reinterpret_cast<const unsigned char *>(data);
    // A held partial sequence is completed from the front of the new bytes; at most three
    // are needed, so only that small joint is copied.
    while (m_heldSize > 0 && size > 0) {
        m_held[m_heldSize++] = *p++;
        --size;
        const int length = sequenceLength(m_held[0]);
        const Match match = matchSequence(m_held, m_heldSize, length);
        if (match == Match::Partial)
            continue;
        if (match == Match::Complete) {
            const char32_t cp = codePoint(m_held, length);
            out.append(QString::fromUcs4(&cp, 1));
            m_heldSize = 0;
            m_afterCr = false;
            m_evidence = Evidence::Utf8;
            break;
        }
        // Invalid: the lead stands for itself and the rest is looked at again.
        m_evidence = Evidence::Latin1;
        unsigned char rest[4];
        const std::size_t restSize = m_heldSize - 1;
        std::memcpy(rest, m_held + 1, restSize);
        out.append(QChar(m_held[0]));
        m_heldSize = 0;
        m_afterCr = false;
        decodeSpan(rest, restSize, out, false);
    }
    if (size > 0)
        decodeSpan(p, size, out, false);
}

QString TextDecoder::decodeAll(const QByteArray &bytes)
{
    TextDecoder decoder;
    QString out;
    decoder.decode(bytes.constData(), std::size_t(bytes.size()), out);
    decoder.flush(out);
    return out;
}

void TextDecoder::setLatin1(bool on, QString &out)
{
    flush(out);
    m_latin1 = on;
}

void TextDecoder::flush(QString &out)
{
    if (m_heldSize == 0)
        return;
    unsigned char held[4];
    const std::size_t heldSize = m_heldSize;
    std::memcpy(held, m_held, heldSize);
    m_heldSize = 0;
    decodeSpan(held, heldSize, out, true);
}

void TextDecoder::decodeSpan(const unsigned char *p, std::size_t size, QString &out, bool final)
{
    const qsizetype start = out.size();
    // Every byte gives at most one UTF-16 unit (four-byte sequences give two), so this is enough.
    out.resize(start + qsizetype(size));
    char16_t *dst = reinterpret_cast<char16_t *>(out.data()) + start;
    char16_t *const begin = dst;
    std::size_t i = 0;
    while (i < size) {
        const std::size_t ascii = asciiRun(p + i, size - i);
        if (ascii > 0) {
            widen(p + i, ascii, dst);
            dst += ascii;
            i += ascii;
            m_afterCr = p[i - 1] == '\r';
        }
        if (i >= size)
            break;
        const unsigned char byte = p[i];
        if (byte < 0x80) {
            if (!(byte == 0 && m_afterCr))
                *dst++ = byte;
            m_afterCr = byte == '\r';
            ++i;
            continue;
        }
        m_afterCr = false;
        if (m_latin1) {
            *dst++ = byte;
            ++i;
            continue;
        }
        const int length = sequenceLength(byte);
        const Match match = length == 0 ? Match::Invalid : matchSequence(p + i, size - i, length);
        if (match == Match::Complete) {
            const char32_t cp = codePoint(p + i, length);
            if (cp > 0xFFFF) {
                *dst++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                *dst++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                *dst++ = char16_t(cp);
            }
            i += std::size_t(length);
            m_evidence = Evidence::Utf8;
        } else if (match == Match::Partial && !final) {
            m_heldSize = size - i;
            std::memcpy(m_held, p + i, m_heldSize);
            break;
        } else {
            *dst++ = byte;
            ++i;
            m_evidence = Evidence::Latin1;
        }
    }
    out.resize(start + (dst - begin));
}
