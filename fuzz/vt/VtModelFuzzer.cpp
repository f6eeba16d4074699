// Arbitrary host bytes into the screen model, twice: with the fast path and without. Both must
// survive (no crash, no hang, no sanitizer report) and end with the same screen, cursor,
// scrollback and replies, since the fast path is only a quicker way to the same screen.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "components/vt/VtModel.h"

namespace {

void compareOrDie(const VtModel &a, const VtModel &b)
{
    if (a.rows() != b.rows() || a.cols() != b.cols() || a.cursorRow() != b.cursorRow()
        || a.cursorCol() != b.cursorCol() || a.scrollbackCount() != b.scrollbackCount()
        || a.altScreen() != b.altScreen())
        std::abort();
    for (int r = 0; r < a.rows(); ++r) {
        for (int c = 0; c < a.cols(); ++c) {
            const VtCell &x = a.cell(r, c);
            const VtCell &y = b.cell(r, c);
            if (x.ch != y.ch || x.attrs != y.attrs || x.fg != y.fg || x.bg != y.bg || x.width != y.width)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    // First byte: screen size and write size; the rest is what the host sends.
    const int rows = 2 + (data[0] & 7);
    const int cols = 8 + ((data[0] >> 3) & 7) * 11;
    const std::size_t chunk = 1 + data[1] % 64;
    data += 2;
    size -= 2;

    VtModel fast(rows, cols);
    VtModel slow(rows, cols);
    slow.setFastPathEnabled(false);
    fast.setScrollbackLimit(50);
    slow.setScrollbackLimit(50);
    std::size_t replies[2] = { 0, 0 };
    fast.setOutputHandler([&](const char *, std::size_t n) { replies[0] += n; });
    slow.setOutputHandler([&](const char *, std::size_t n) { replies[1] += n; });

    for (std::size_t i = 0; i < size; i += chunk) {
        std::size_t n = size - i < chunk ? size - i : chunk;
        const char *bytes = reinterpret_cast<const char *>(data + i);
        fast.write(bytes, n);
        slow.write(bytes, n);
        fast.takeDamage();
        slow.takeDamage();
    }
    compareOrDie(fast, slow);
    if (replies[0] != replies[1])
        std::abort();
    // Geometry changes and typing after whatever the host left behind.
    fast.resize(rows + 1, cols + 3);
    slow.resize(rows + 1, cols + 3);
    fast.keyChar(U'x', VtMod::Ctrl);
    slow.keyChar(U'x', VtMod::Ctrl);
    fast.write("ok\r\n", 4);
    slow.write("ok\r\n", 4);
    compareOrDie(fast, slow);
    return 0;
}
