#include "components/vt/VtFastPath.h"

#include <vterm.h>

#include "components/vt/VtModelImpl.h"

namespace {

// Length a UTF-8 sequence starting with `lead` has; 0 for a byte that starts none.
int sequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// How many bytes at the end of [bytes, bytes + length) start a UTF-8 sequence that is not complete.
std::size_t incompleteTail(const char *bytes, std::size_t length)
{
    for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
        auto c = static_cast<unsigned char>(bytes[length - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        int need = sequenceLength(c);
        return need > static_cast<int>(back) ? back : 0;
    }
    return 0;
}

} // namespace

VtFastPath::VtFastPath(VtModel::Impl &model)
    : m(model)
{
}

void VtFastPath::setEnabled(bool on)
{
    sync();
    m_enabled = on;
}

void VtFastPath::write(const char *bytes, std::size_t length)
{
    if (!m_held.empty()) {
        // Complete the held sequence from the front of this write, or give up on it at the first
        // byte that cannot continue it (libvterm then shows the replacement character).
        std::size_t need = static_cast<std::size_t>(sequenceLength(static_cast<unsigned char>(m_held[0])));
        std::size_t i = 0;
        while (m_held.size() < need && i < length && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80)
            m_held.push_back(bytes[i++]);
        if (m_held.size() < need && i == length)
            return;
        std::string head;
        head.swap(m_held);
        feed(head.data(), head.size());
        bytes += i;
        length -= i;
    }
    std::size_t tail = incompleteTail(bytes, length);
    m_held.assign(bytes + length - tail, tail);
    feed(bytes, length - tail);
}

void VtFastPath::feed(const char *bytes, std::size_t length) { m.input(bytes, length); }

void VtFastPath::sync() { }

void VtFastPath::reload() { }
