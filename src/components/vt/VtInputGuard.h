#pragma once

#include <cstddef>
#include <string>

// The input guard: pure functions over host bytes that decide what may reach libvterm 0.1.4 and
// in what form. libvterm hangs, overruns or reads differently from the model's scanner on some
// input; what it would mishandle is dropped or made safe here, on every path, before any of it
// is handed over. No state: each answer depends on the bytes alone.
namespace VtInputGuard {

// How many bytes at the end of [bytes, bytes + length) start a UTF-8 sequence that is not complete.
std::size_t incompleteTail(const char *bytes, std::size_t length);

// A run of bytes from 0x80 up as libvterm may be given it: each byte that starts no valid UTF-8
// character, and each C1 control spelt in UTF-8, becomes U+FFFD. libvterm decodes broken UTF-8
// differently depending on where its writes begin, and 0.1.4 takes a C1 control for a glyph of
// width -1 that walks the cursor off the left edge. `out` is replaced.
void wellFormedText(const char *p, std::size_t n, std::string &out);

// A control sequence (ESC "[" ... final) read as libvterm reads it. A sub-parameter (after ':')
// counts as a number of its own, as libvterm takes it everywhere but in SGR.
struct Csi {
    static constexpr int MaxArgs = 16;
    char leader = 0; // one of < = > ? right after the "["
    std::string intermediates;
    long args[MaxArgs]; // -1 for a missing number; numbers past 100000 count as 100000
    int argc = 0;
    char final = 0;
    // libvterm 0.1.4 reads it as a VT320 does: no leader byte past the start, no parameter after
    // an intermediate (it gives up there and prints the rest as text), and fewer than 16
    // separators (it writes past its argument array beyond 16 numbers).
    bool safe = false;
    bool wellFormed = false; // the first two of those; SGR is read by the model, not libvterm
};
Csi readCsi(const std::string &sequence);

// An escape sequence with intermediates whose final byte starts a control sequence or string
// ("[", "]", "P"): libvterm 0.1.4 drops the intermediates and starts one there, so what follows
// would be read one way by the scanner and another by libvterm. A VT320 ignores the sequence.
bool startsHiddenSequence(const std::string &escape);

} // namespace VtInputGuard
