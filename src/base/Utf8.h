#pragma once

// The byte rules of UTF-8 that the decoders of the world's text share.
namespace Utf8 {

// Length of the sequence a lead byte starts: 1 for ASCII, 0 for a byte that never starts one.
constexpr int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The second byte has tighter bounds after some leads: they rule out overlong forms, UTF-16
// surrogates and code points above U+10FFFF.
constexpr bool validSecond(unsigned char lead, unsigned char second)
{
    switch (lead) {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return second >= 0x80 && second <= 0xBF;
    }
}

constexpr bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

} // namespace Utf8
