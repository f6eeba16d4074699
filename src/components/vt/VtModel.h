#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

// The screen model of the terminal: libvterm's state layer parses and keeps the VT state, and
// this class keeps the cells in a ring of rows (so scrolling moves no cells) plus a bounded
// scrollback. What floods are made of is written past libvterm, and some of what libvterm gets
// wrong is put right before it sees it: VtFastPath.h says how, and why it is built that way.
// No widget code: the painter and the widget read it.

struct VtColor {
    enum class Kind : std::uint8_t { Default, Indexed, Rgb };
    Kind kind = Kind::Default;
    std::uint8_t index = 0; // for Indexed: 0..255
    std::uint8_t r = 0, g = 0, b = 0; // for Rgb
    bool operator==(const VtColor &o) const
    {
        return kind == o.kind && index == o.index && r == o.r && g == o.g && b == o.b;
    }
    bool operator!=(const VtColor &o) const { return !(*this == o); }
};

namespace VtAttr {
enum : std::uint8_t {
    Bold = 1,
    Underline = 2,
    Italic = 4,
    Blink = 8,
    Reverse = 16,
    Strike = 32,
    Conceal = 64, // drawn as blanks of the cell's background, read as blanks
    Faint = 128
};
}

struct VtCell {
    // The right half of a wide character.
    static constexpr char32_t WideRight = 0xFFFFFFFFu;
    char32_t ch = 0; // 0 is an empty cell; a base with combining marks is a VtText cluster
    VtColor fg, bg;
    std::uint8_t attrs = 0; // VtAttr bits
    std::uint8_t width = 1; // 2 on the left half of a wide character
};

using VtRow = std::vector<VtCell>;

// Keys other than printable characters, as a VT320 sends them.
enum class VtKey {
    Enter,
    Tab,
    Backspace,
    Escape,
    Up,
    Down,
    Left,
    Right,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    KeypadEnter,
    Function, // with a number 1..20
    // The numeric keypad: its digits and signs in numeric mode, ESC O p..y and the like in
    // application keypad mode.
    Keypad0,
    Keypad1,
    Keypad2,
    Keypad3,
    Keypad4,
    Keypad5,
    Keypad6,
    Keypad7,
    Keypad8,
    Keypad9,
    KeypadPeriod,
    KeypadPlus,
    KeypadMinus,
    KeypadMultiply,
    KeypadDivide,
    KeypadComma
};

namespace VtMod {
enum : int { None = 0, Shift = 1, Alt = 2, Ctrl = 4 };
}

// Rows changed since the last takeDamage(): [top, bottom), and how many rows the whole screen
// scrolled up in that time (the widget may scroll its pixels instead of repainting).
struct VtDamage {
    int top = 0;
    int bottom = 0;
    int scrolled = 0;
};

// Damage: the widget scrolls its pixels up by `scrolled` rows first, then repaints rows
// [top, bottom).
class VtModel {
public:
    // Columns are at most this many: the scrollback numbers them in 16 bits.
    static constexpr int MaxCols = 0xFFFF;

    VtModel(int rows, int cols);
    ~VtModel();
    VtModel(const VtModel &) = delete;
    VtModel &operator=(const VtModel &) = delete;

    // Bytes from the host, UTF-8. An incomplete trailing UTF-8 sequence is held for the next call.
    void write(const char *bytes, std::size_t length);
    // Keeps the text where it fits; rows leaving the top go to the scrollback. Columns are clamped
    // to 1..MaxCols. When the number of rows changes the scroll region goes back to the whole
    // screen; the cursor stays where it was (clamped to the new size).
    void resize(int rows, int cols);
    int rows() const;
    int cols() const;

    // row 0 is the top of the screen. Out of range gives an empty cell.
    const VtCell &cell(int row, int col) const;
    // Added for the painter: one whole screen row (cols() cells); out of range gives an empty row.
    const VtRow &screenRow(int row) const;
    // The text of any row (a screen row or a scrollback line), as rowText() gives it.
    static QString textOf(const VtRow &line);
    // The text of one screen row as it is shown: wide right halves skipped (a half left over
    // from an overwritten wide character, and concealed text, are blanks), trailing blanks trimmed.
    QString rowText(int row) const;

    // Lines that left the top of the screen, index 0 the oldest; bounded by the limit.
    std::size_t scrollbackCount() const;
    // Line `index` into `out`, whose storage is reused: the cells the row had when it left the
    // screen, as many as the screen had columns then. They are kept compactly, so this decodes
    // them. Out of range gives an empty row.
    void copyScrollbackLine(std::size_t index, VtRow &out) const;
    // Added for benchmarks: the bytes the scrollback holds.
    std::size_t scrollbackBytes() const;
    // Default 10000 lines; 0 keeps none. Lowering it drops the oldest lines at once.
    void setScrollbackLimit(std::size_t lines);
    std::size_t scrollbackLimit() const;

    int cursorRow() const;
    int cursorCol() const;
    bool cursorVisible() const;
    // The alternate screen is in use (full-screen programs); the scrollback is not fed then.
    bool altScreen() const;

    // Nothing when no row changed. Apply `scrolled` first, then repaint [top, bottom).
    std::optional<VtDamage> takeDamage();

    // Bytes the terminal sends to the host: typed keys and answers to queries.
    void setOutputHandler(std::function<void(const char *bytes, std::size_t length)> handler);
    // Added: called on BEL from the host.
    void setBellHandler(std::function<void()> handler);
    // 0 sends NUL (Ctrl+Space, Ctrl+@, Ctrl+2); Alt prefixes ESC.
    void keyChar(char32_t c, int mods);
    void key(VtKey key, int mods, int functionNumber = 0);

    // 1-based column numbers; replaces every stop.
    void setTabStops(const std::vector<int> &columns);
    std::vector<int> tabStops() const;
    // Empties the screen and homes the cursor, keeping the pen and modes.
    void clearScreen();

    void setAutoWrap(bool on);
    void setReverseVideo(bool on);
    void setNewLineMode(bool on);
    void setApplicationKeypad(bool on);
    void setApplicationCursorKeys(bool on);
    void setCursorVisible(bool on);
    // Bold text in the 8 basic colours is drawn in their bright forms.
    void setBoldHighBright(bool on);
    bool reverseVideo() const;
    // Sent in reply to ENQ; empty sends nothing.
    void setAnswerback(const QString &text);

    // Added for tests and benchmarks: off, every byte goes through libvterm's state layer. The
    // screen is the same either way; on (the default) is faster.
    void setFastPathEnabled(bool on);

    class Impl;

private:
    void keypadEnter(int mod);
    std::unique_ptr<Impl> d;
};
