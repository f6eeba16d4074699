#pragma once

#include <random>
#include <string>

// Deterministic stress input for the terminal: printable text, UTF-8 and wide characters, and
// the control sequences a host uses (moves, erases, scroll regions, insert and delete, reverse
// index, tabs, OSC, save and restore, modes, character sets, the alternate screen).
inline std::string vtStressInput(unsigned seed, std::size_t bytes, int rows, int cols)
{
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto num = [&](int lo, int hi) { return std::to_string(lo + pick(hi - lo + 1)); };
    static const char *const words[]
        = { "the", "orc", "swings", "at", "you", "and", "misses", "gold", "coins", "North", "exits:", "[",
              "]", "HP:", "100/100", "--", "You", "say", "'hello'", "a", "dragon" };
    static const char *const glyphs[] = { "\xc3\xa9", "\xc3\xbc", "\xe4\xb8\xad", "\xe6\x96\x87",
        "\xe2\x94\x80", "\xf0\x9f\x98\x80", "e\xcc\x81", "\xef\xbc\xa1" };
    static const char *const sgr[] = { "0", "1", "22", "4", "24", "7", "27", "3", "23", "5", "9", "31", "32",
        "33", "37", "39", "41", "44", "49", "90", "97", "100", "107", "38;5;196", "48;5;22", "38;2;10;200;30",
        "48;2;1;2;3", "1;31", "0;1;33;44", "21", "4:3", "", ";1", "1;", "30;47", "1;38;5;2", "38;5;2;1",
        "1;22;31", "32;1;22;1", "1;92;104", "39;49", "0;7;4", "22;27;24", "35;45;1", "38;2;0;0;0;48;5;255",
        "1;2", "34;1;30" };
    std::string out;
    // Up and down moves inside a scroll region are where libvterm is known to be wrong (it
    // ignores the margins); the model follows the reference terminals there instead.
    bool region = false;
    while (out.size() < bytes) {
        int r = pick(100);
        if (r < 30) {
            int n = 1 + pick(8);
            for (int i = 0; i < n; ++i) {
                out += words[pick(sizeof words / sizeof *words)];
                out += ' ';
            }
        } else if (r < 36) {
            out += glyphs[pick(sizeof glyphs / sizeof *glyphs)];
        } else if (r < 46) {
            out += pick(3) == 0 ? "\n" : "\r\n";
        } else if (r < 56) {
            out += "\x1b[";
            out += sgr[pick(sizeof sgr / sizeof *sgr)];
            out += 'm';
        } else if (r < 62) {
            out += "\x1b[" + num(1, rows + 1) + ";" + num(1, cols + 2) + "H";
        } else if (r < 66) {
            out += "\x1b[" + num(0, 5) + (region ? "CDGd"[pick(4)] : "ABCDGd"[pick(6)]);
        } else if (r < 70) {
            out += "\x1b[" + num(0, 2) + "JK"[pick(2)];
        } else if (r < 74) {
            out += "\x1b[" + num(1, 6) + "X@PLMST"[pick(7)];
        } else if (r < 77) {
            region = pick(2) != 0;
            if (region)
                out += "\x1b[" + num(1, rows / 2) + ";" + num(rows / 2 + 1, rows) + "r";
            else
                out += "\x1b[r";
        } else if (r < 80) {
            static const char *const index[] = { "\x1bM",
                "\x1b"
                "D",
                "\x1b"
                "E" };
            out += index[pick(3)];
        } else if (r < 83) {
            out += pick(3) == 0 ? "\x1bH" : (pick(2) ? "\t" : (pick(4) ? "\x1b[g" : "\x1b[3g"));
        } else if (r < 85) {
            out += pick(2) ? "\x1b]0;title " + num(0, 99) + "\x07" : "\x1b]2;other\x1b\\";
        } else if (r < 88) {
            out += pick(2) ? "\x1b"
                             "7"
                           : "\x1b"
                             "8";
        } else if (r < 90) {
            out += pick(2) ? "\x1b[4h" : "\x1b[4l";
        } else if (r < 92) {
            out += pick(3) ? "\x1b[?7h" : "\x1b[?7l";
        } else if (r < 94) {
            // Closed at once: libvterm's own screen stops applying G0 to ASCII that follows a UTF-8
            // character in the same write, which the model (rightly) does not copy.
            out += pick(2) ? "\x1b(0lqqk\x1b(B" : "\x1b(0x\x1b[Ctu\x1b(B";
        } else if (r < 95) {
            out += pick(2) ? "\x1b[?1049h" : "\x1b[?1049l";
        } else if (r < 97) {
            out += "\b";
        } else {
            out += std::string(
                static_cast<std::size_t>(cols - 1 + pick(3)), static_cast<char>('a' + pick(26)));
        }
    }
    // Leave the host's modes as a flood would find them.
    out += "\x1b[r\x1b[4l\x1b[?7h\x1b(B\x1b[?1049l\x1b[0m";
    return out;
}
