#include "VtReferenceScreen.h"

#include <vterm.h>

#include "components/vt/VtText.h"

namespace {

VtColor toColor(const VTermColor &c, bool background)
{
    VtColor out;
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c))
        return out;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        out.kind = VtColor::Kind::Indexed;
        out.index = c.indexed.idx;
        return out;
    }
    out.kind = VtColor::Kind::Rgb;
    out.r = c.rgb.red;
    out.g = c.rgb.green;
    out.b = c.rgb.blue;
    return out;
}

void appendUtf8(std::string &out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int pushLine(int cols, const VTermScreenCell *cells, void *user)
{
    std::string text;
    for (int i = 0; i < cols; ++i) {
        std::uint32_t c = cells[i].chars[0];
        if (c == 0xFFFFFFFFu)
            continue;
        appendUtf8(text, c == 0 ? ' ' : c);
        for (int k = 1; c != 0 && k < VTERM_MAX_CHARS_PER_CELL && cells[i].chars[k]; ++k)
            appendUtf8(text, cells[i].chars[k]);
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    static_cast<VtReferenceScreen *>(user)->scrollbackForCallback().push_back(text);
    return 1;
}

const VTermScreenCallbacks callbacks
    = { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, pushLine, nullptr };

} // namespace

VtReferenceScreen::VtReferenceScreen(int rows, int cols, bool boldHighBright)
    : m_vt(vterm_new(rows, cols), &vterm_free)
{
    vterm_set_utf8(m_vt.get(), 1);
    m_screen = vterm_obtain_screen(m_vt.get());
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_set_callbacks(m_screen, &callbacks, this);
    vterm_screen_reset(m_screen, 1);
    vterm_state_set_bold_highbright(vterm_obtain_state(m_vt.get()), boldHighBright ? 1 : 0);
}

VtReferenceScreen::~VtReferenceScreen() = default;

void VtReferenceScreen::write(const char *bytes, std::size_t length)
{
    vterm_input_write(m_vt.get(), bytes, length);
}

VtCell VtReferenceScreen::cell(int row, int col) const
{
    VTermScreenCell c;
    vterm_screen_get_cell(m_screen, VTermPos { row, col }, &c);
    VtCell out;
    if (c.chars[0] == 0xFFFFFFFFu) {
        out.ch = VtCell::WideRight;
    } else {
        char32_t chars[VTERM_MAX_CHARS_PER_CELL];
        std::size_t count = 0;
        while (count < VTERM_MAX_CHARS_PER_CELL && c.chars[count])
            chars[count] = c.chars[count], ++count;
        out.ch = VtText::cluster(chars, count);
    }
    out.width = static_cast<std::uint8_t>(c.width < 1 ? 1 : c.width);
    out.fg = toColor(c.fg, false);
    out.bg = toColor(c.bg, true);
    out.attrs = static_cast<std::uint8_t>((c.attrs.bold ? VtAttr::Bold : 0)
        | (c.attrs.underline ? VtAttr::Underline : 0) | (c.attrs.italic ? VtAttr::Italic : 0)
        | (c.attrs.blink ? VtAttr::Blink : 0) | (c.attrs.reverse ? VtAttr::Reverse : 0)
        | (c.attrs.strike ? VtAttr::Strike : 0));
    return out;
}

int VtReferenceScreen::cursorRow() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(m_vt.get()), &pos);
    return pos.row;
}

int VtReferenceScreen::cursorCol() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(m_vt.get()), &pos);
    return pos.col;
}
