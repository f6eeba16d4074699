#include "components/vt/VtInputGuard.h"

#include <algorithm>

#include "base/Utf8.h"

namespace VtInputGuard {

std::size_t incompleteTail(const char *bytes, std::size_t length)
{
    for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
        auto c = static_cast<unsigned char>(bytes[length - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        int need = Utf8::sequenceLength(c);
        return need > static_cast<int>(back) ? back : 0;
    }
    return 0;
}

void wellFormedText(const char *p, std::size_t n, std::string &out)
{
    out.clear();
    std::size_t i = 0;
    while (i < n) {
        auto c = static_cast<unsigned char>(p[i]);
        int need = Utf8::sequenceLength(c);
        bool ok = need > 0 && i + static_cast<std::size_t>(need) <= n;
        for (int k = 1; ok && k < need; ++k) {
            auto b = static_cast<unsigned char>(p[i + static_cast<std::size_t>(k)]);
            ok = k == 1 ? Utf8::validSecond(c, b) : Utf8::isContinuation(b);
        }
        if (ok && c == 0xC2 && static_cast<unsigned char>(p[i + 1]) < 0xA0) {
            out += "\xef\xbf\xbd";
            i += 2;
        } else if (ok) {
            out.append(p + i, static_cast<std::size_t>(need));
            i += static_cast<std::size_t>(need);
        } else {
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
}

Csi readCsi(const std::string &s)
{
    Csi csi;
    std::size_t i = 2;
    if (i < s.size() && s[i] >= 0x3c && s[i] <= 0x3f)
        csi.leader = s[i++];
    long cur = -1;
    for (; i < s.size() && s[i] >= 0x30 && s[i] <= 0x3b; ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            cur = std::min((cur < 0 ? 0 : cur) * 10 + (c - '0'), 100000L);
        } else if (c == ';' || c == ':') {
            if (csi.argc < Csi::MaxArgs)
                csi.args[csi.argc++] = cur;
            cur = -1;
        }
    }
    if (csi.argc < Csi::MaxArgs)
        csi.args[csi.argc++] = cur;
    for (; i + 1 < s.size() && s[i] >= 0x20 && s[i] <= 0x2f; ++i)
        csi.intermediates += s[i];
    csi.final = s.empty() ? 0 : s.back();
    csi.wellFormed = i + 1 == s.size();
    const auto separators = std::count(s.begin(), s.end(), ';') + std::count(s.begin(), s.end(), ':');
    csi.safe = csi.wellFormed && separators < 16;
    return csi;
}

bool startsHiddenSequence(const std::string &escape)
{
    const char final = escape.empty() ? 0 : escape.back();
    return escape.size() > 2 && (final == '[' || final == ']' || final == 'P');
}

} // namespace VtInputGuard
