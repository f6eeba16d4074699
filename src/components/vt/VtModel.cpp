#include "components/vt/VtModel.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <vterm.h>

#include "components/vt/VtFastPath.h"
#include "components/vt/VtModelImpl.h"
#include "components/vt/VtText.h"

namespace {

VtColor toVtColor(const VTermColor &c, bool isBackground)
{
    VtColor out;
    if (isBackground ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c))
        return out;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        out.kind = VtColor::Kind::Indexed;
        out.index = c.indexed.idx;
    } else {
        out.kind = VtColor::Kind::Rgb;
        out.r = c.rgb.red;
        out.g = c.rgb.green;
        out.b = c.rgb.blue;
    }
    return out;
}

std::uint8_t attrBit(VTermAttr attr)
{
    switch (attr) {
    case VTERM_ATTR_BOLD:
        return VtAttr::Bold;
    case VTERM_ATTR_UNDERLINE:
        return VtAttr::Underline;
    case VTERM_ATTR_ITALIC:
        return VtAttr::Italic;
    case VTERM_ATTR_BLINK:
        return VtAttr::Blink;
    case VTERM_ATTR_REVERSE:
        return VtAttr::Reverse;
    case VTERM_ATTR_STRIKE:
        return VtAttr::Strike;
    default:
        return 0;
    }
}

const VtCell &emptyCell()
{
    static const VtCell cell;
    return cell;
}

const VtRow &emptyRow()
{
    static const VtRow row;
    return row;
}

// Query answers worth sending: device attributes (final c), status and cursor position reports
// (n, R). Everything else libvterm may answer (mode and setting reports) is dropped, so the host
// learns nothing beyond the fixed replies.
void keepFixedReplies(const std::string &raw, std::string &out)
{
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t start = i;
        std::size_t body;
        if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[')
            body = i + 2;
        else if (static_cast<unsigned char>(raw[i]) == 0x9b)
            body = i + 1;
        else {
            ++i;
            continue;
        }
        std::size_t j = body;
        while (j < raw.size()
            && ((raw[j] >= '0' && raw[j] <= '9') || raw[j] == ';' || raw[j] == '?' || raw[j] == '>'))
            ++j;
        if (j >= raw.size()) {
            break;
        }
        char final = raw[j];
        if (final == 'c' || final == 'n' || final == 'R')
            out.append(raw, start, j + 1 - start);
        i = j + 1;
    }
}

} // namespace

// ---- libvterm callbacks -------------------------------------------------------------------

namespace {

VtModel::Impl &self(void *user) { return *static_cast<VtModel::Impl *>(user); }

int onPutGlyph(VTermGlyphInfo *info, VTermPos pos, void *user)
{
    // A combining mark comes as the glyph it joins again, with the marks after its base.
    std::size_t count = 0;
    while (count < VTERM_MAX_CHARS_PER_CELL && info->chars[count])
        ++count;
    char32_t chars[VTERM_MAX_CHARS_PER_CELL];
    for (std::size_t i = 0; i < count; ++i)
        chars[i] = info->chars[i];
    self(user).putGlyph(VtText::cluster(chars, count), info->width, pos.row, pos.col);
    return 1;
}

int onMoveCursor(VTermPos pos, VTermPos oldPos, int visible, void *user)
{
    auto &d = self(user);
    d.markRows(oldPos.row, oldPos.row + 1);
    d.moveCursor(pos.row, pos.col, visible != 0);
    return 1;
}

int onScrollRect(VTermRect rect, int downward, int rightward, void *user)
{
    auto &d = self(user);
    // Only whole rows are the ring's business; libvterm moves and erases partial rectangles.
    if (rightward != 0 || rect.start_col != 0 || rect.end_col != d.cols())
        return 0;
    d.scrollRows(rect.start_row, rect.end_row, downward);
    return 1;
}

int onMoveRect(VTermRect dest, VTermRect src, void *user)
{
    self(user).moveRect(dest.start_row, dest.start_col, src.start_row, src.start_col,
        src.end_row - src.start_row, src.end_col - src.start_col);
    return 1;
}

int onErase(VTermRect rect, int, void *user)
{
    auto &d = self(user);
    d.erase(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
    return 1;
}

int onInitPen(void *user)
{
    self(user).setPen(VtModel::Impl::Pen());
    return 1;
}

int onSetPenAttr(VTermAttr attr, VTermValue *val, void *user)
{
    VtModel::Impl::Pen pen = self(user).pen();
    switch (attr) {
    case VTERM_ATTR_FOREGROUND:
        pen.fg = toVtColor(val->color, false);
        break;
    case VTERM_ATTR_BACKGROUND:
        pen.bg = toVtColor(val->color, true);
        break;
    case VTERM_ATTR_UNDERLINE:
        pen.underline = val->number;
        pen.attrs = val->number ? (pen.attrs | VtAttr::Underline) : (pen.attrs & ~VtAttr::Underline);
        break;
    case VTERM_ATTR_FONT:
        pen.font = val->number;
        break;
    default: {
        std::uint8_t bit = attrBit(attr);
        pen.attrs = val->boolean ? (pen.attrs | bit) : (pen.attrs & ~bit);
        break;
    }
    }
    self(user).setPen(pen);
    return 1;
}

int onSetTermProp(VTermProp prop, VTermValue *val, void *user)
{
    auto &d = self(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        d.setCursorShown(val->boolean != 0);
        break;
    case VTERM_PROP_ALTSCREEN:
        d.setAltScreen(val->boolean != 0);
        break;
    case VTERM_PROP_REVERSE:
        d.setReverse(val->boolean != 0);
        break;
    default:
        // Titles and icon names stay the host's business: the caption is never the host's to set.
        break;
    }
    return 1;
}

int onBell(void *user)
{
    auto &d = self(user);
    if (d.bellHandler)
        d.bellHandler();
    return 1;
}

int onResize(int rows, int cols, VTermPos *delta, void *user)
{
    self(user).resizeScreens(rows, cols, delta->row);
    return 1;
}

int onControlFallback(unsigned char control, void *user)
{
    auto &d = self(user);
    if (control == 0x05) {
        d.takeReplies();
        d.send.append(d.answerback);
    }
    return 1;
}

int onIgnoredCsi(const char *, const long[], int, const char *, char, void *) { return 1; }
int onIgnoredString(const char *, size_t, void *) { return 1; }

void onOutput(const char *s, size_t len, void *user) { self(user).raw.append(s, len); }

const VTermStateCallbacks stateCallbacks = {
    onPutGlyph,
    onMoveCursor,
    onScrollRect,
    onMoveRect,
    onErase,
    onInitPen,
    onSetPenAttr,
    onSetTermProp,
    onBell,
    onResize,
    nullptr,
};

const VTermParserCallbacks fallbacks = {
    nullptr,
    onControlFallback,
    nullptr,
    onIgnoredCsi,
    onIgnoredString,
    onIgnoredString,
    nullptr,
};

} // namespace

// ---- Impl -----------------------------------------------------------------------------------

VtModel::Impl::Impl(int rows, int cols)
    : vt(vterm_new(rows, cols), &vterm_free)
    , m_primary(rows, cols, VtCell())
    , m_screen(&m_primary)
{
    vterm_set_utf8(vt.get(), 1);
    vterm_output_set_callback(vt.get(), onOutput, this);
    state = vterm_obtain_state(vt.get());
    vterm_state_set_callbacks(state, &stateCallbacks, this);
    vterm_state_set_unrecognised_fallbacks(state, &fallbacks, this);
    // libvterm's state is unusable until reset once after it is obtained.
    vterm_state_reset(state, 1);
    resetTabs(cols);
    fast = std::make_unique<VtFastPath>(*this);
}

VtModel::Impl::~Impl() = default;

void VtModel::Impl::markScrolled(int count)
{
    // Rows already dirty move up with the pixels the widget scrolls.
    if (!m_damaged) {
        m_damage = VtDamage { 0, 0, 0 };
        m_damaged = true;
    }
    m_damage.scrolled += count;
    m_damage.top = std::max(m_damage.top - count, 0);
    m_damage.bottom = std::max(m_damage.bottom - count, 0);
    if (m_damage.top >= m_damage.bottom)
        m_damage.top = m_damage.bottom = 0;
    markRows(m_screen->rows() - count, m_screen->rows());
}

std::optional<VtDamage> VtModel::Impl::takeDamage()
{
    if (!m_damaged)
        return std::nullopt;
    m_damaged = false;
    return m_damage;
}

void VtModel::Impl::moveCursor(int row, int col, bool visible)
{
    markRows(row, row + 1);
    m_cursorRow = row;
    m_cursorCol = col;
    m_cursorShown = visible;
}

void VtModel::Impl::setCursorShown(bool on)
{
    m_cursorShown = on;
    markRows(m_cursorRow, m_cursorRow + 1);
}

void VtModel::Impl::setReverse(bool on)
{
    m_reverse = on;
    markRows(0, rows());
}

void VtModel::Impl::putGlyph(char32_t ch, int width, int row, int col)
{
    if (m_quietGlyphs || row < 0 || row >= m_screen->rows() || col < 0 || col >= m_screen->cols())
        return;
    VtScreenRing::Line &line = m_screen->lineWithText(row);
    VtCell &c = line.cells[static_cast<std::size_t>(col)];
    VtCell glyph = penCell(ch);
    glyph.width = static_cast<std::uint8_t>(std::max(width, 1));
    // The fast path has a glyph written again to bring libvterm in step: a cell that stays as it
    // was leaves what the fast path knows of the row standing. Compared field by field: the cell
    // just assembled is in registers, and reading it back whole from memory would stall.
    const bool same = c.ch == glyph.ch && c.fg == glyph.fg && c.bg == glyph.bg && c.attrs == glyph.attrs
        && c.width == glyph.width;
    if (width > 1 || !same)
        line.text.valid = false;
    c = glyph;
    for (int i = 1; i < width && col + i < m_screen->cols(); ++i)
        line.cells[static_cast<std::size_t>(col + i)] = penCell(VtCell::WideRight);
    markRows(row, row + 1);
}

void VtModel::Impl::scrollRows(int top, int bottom, int downward)
{
    VtCell blank = penCell(0);
    bool whole = top == 0 && bottom == m_screen->rows();
    if (downward > 0) {
        VtScrollback *sb = m_screen == &m_primary ? &m_scrollback : nullptr;
        m_screen->scrollUp(top, bottom, downward, blank, sb);
        if (whole)
            markScrolled(std::min(downward, m_screen->rows()));
        else
            markRows(top, bottom);
    } else if (downward < 0) {
        m_screen->scrollDown(top, bottom, -downward, blank);
        markRows(top, bottom);
    }
}

void VtModel::Impl::moveRect(int destRow, int destCol, int srcRow, int srcCol, int height, int width)
{
    if (height <= 0 || width <= 0)
        return;
    auto copyRow = [&](int i) {
        const VtRow &from = m_screen->line(srcRow + i);
        VtRow &to = m_screen->line(destRow + i);
        if (&from == &to) {
            std::copy(from.begin() + srcCol, from.begin() + srcCol + width, to.begin() + destCol);
            return;
        }
        auto first = from.begin() + srcCol;
        if (destCol <= srcCol)
            std::copy(first, first + width, to.begin() + destCol);
        else
            std::copy_backward(first, first + width, to.begin() + destCol + width);
    };
    // Overlapping rows are walked away from the destination so no source is overwritten first.
    if (destRow <= srcRow) {
        for (int i = 0; i < height; ++i)
            copyRow(i);
    } else {
        for (int i = height - 1; i >= 0; --i)
            copyRow(i);
    }
    markRows(std::min(destRow, srcRow), std::max(destRow, srcRow) + height);
}

void VtModel::Impl::erase(int top, int bottom, int left, int right)
{
    // libvterm's own m_screen erases with the whole pen, not only its background; kept so the
    // m_screen matches what programs written against it expect.
    VtCell blank = penCell(0);
    top = std::max(top, 0);
    bottom = std::min(bottom, m_screen->rows());
    left = std::max(left, 0);
    right = std::min(right, m_screen->cols());
    if (left >= right)
        return;
    for (int r = top; r < bottom; ++r)
        m_screen->fill(r, left, right, blank);
    markRows(top, bottom);
}

void VtModel::Impl::setAltScreen(bool on)
{
    if (on == (m_screen != &m_primary))
        return;
    if (on) {
        if (!m_alt || m_alt->rows() != m_primary.rows() || m_alt->cols() != m_primary.cols())
            m_alt = std::make_unique<VtScreenRing>(m_primary.rows(), m_primary.cols(), VtCell());
        else
            for (int r = 0; r < m_alt->rows(); ++r)
                m_alt->fill(r, 0, m_alt->cols(), VtCell());
        m_screen = m_alt.get();
    } else {
        m_screen = &m_primary;
    }
    markRows(0, m_screen->rows());
}

void VtModel::Impl::resizeScreens(int rows, int cols, int &deltaRow)
{
    int oldRows = m_primary.rows();
    int drop = 0;
    int pull = 0;
    const bool primaryShown = m_screen == &m_primary;
    if (rows < oldRows) {
        // Rows leave the top only as far as needed to keep the cursor on the m_screen.
        drop = primaryShown ? std::clamp(m_cursorRow - rows + 1, 0, oldRows - rows) : 0;
    } else if (primaryShown) {
        pull = static_cast<int>(
            std::min<std::size_t>(m_scrollback.size(), static_cast<std::size_t>(rows - oldRows)));
    }
    m_primary.resize(rows, cols, drop, pull, VtCell(), &m_scrollback);
    if (m_alt) {
        int altDrop = primaryShown ? 0 : std::clamp(m_cursorRow - rows + 1, 0, std::max(oldRows - rows, 0));
        m_alt->resize(rows, cols, altDrop, 0, VtCell(), nullptr);
        if (!primaryShown)
            drop = altDrop;
    }
    m_screen = primaryShown ? &m_primary : m_alt.get();
    deltaRow = pull - drop;
    resizeTabs(cols);
    m_damaged = false;
    markRows(0, rows);
}

void VtModel::Impl::resetTabs(int cols)
{
    m_tabs.assign(static_cast<std::size_t>(cols), false);
    for (int c = 8; c < cols; c += 8)
        m_tabs[static_cast<std::size_t>(c)] = true;
}

void VtModel::Impl::resizeTabs(int cols)
{
    int old = static_cast<int>(m_tabs.size());
    m_tabs.resize(static_cast<std::size_t>(cols), false);
    // New columns get the default stops, as libvterm gives them.
    for (int c = old; c < cols; ++c)
        m_tabs[static_cast<std::size_t>(c)] = c % 8 == 0;
}

void VtModel::Impl::input(const char *bytes, std::size_t length)
{
    if (length == 0)
        return;
    vterm_input_write(vt.get(), bytes, length);
}

void VtModel::Impl::inputQuietly(const char *bytes, std::size_t length)
{
    m_quietGlyphs = true;
    input(bytes, length);
    m_quietGlyphs = false;
}

void VtModel::Impl::takeReplies()
{
    if (raw.empty())
        return;
    if (inHostInput)
        keepFixedReplies(raw, send);
    else
        send.append(raw);
    raw.clear();
}

void VtModel::Impl::flushOutput()
{
    takeReplies();
    if (send.empty())
        return;
    // Moved out first: the handler may type or write again.
    std::string out;
    out.swap(send);
    if (outputHandler)
        outputHandler(out.data(), out.size());
}

void VtModel::Impl::control(const std::string &sequence)
{
    bool wasHost = inHostInput;
    inHostInput = false;
    fast->feed(sequence.data(), sequence.size());
    inHostInput = wasHost;
}

// ---- VtModel --------------------------------------------------------------------------------

VtModel::VtModel(int rows, int cols)
    : d(std::make_unique<Impl>(std::max(rows, 1), std::clamp(cols, 1, MaxCols)))
{
}

VtModel::~VtModel() = default;

void VtModel::write(const char *bytes, std::size_t length)
{
    if (!bytes || length == 0)
        return;
    d->inHostInput = true;
    d->fast->write(bytes, length);
    d->takeReplies();
    d->inHostInput = false;
    d->flushOutput();
}

void VtModel::resize(int rows, int cols)
{
    rows = std::max(rows, 1);
    cols = std::clamp(cols, 1, MaxCols);
    if (rows == d->rows() && cols == d->cols())
        return;
    const bool rowsChanged = rows != d->rows();
    d->fast->sync();
    vterm_set_size(d->vt.get(), rows, cols);
    d->fast->reload();
    d->fast->resized();
    if (rowsChanged) {
        // libvterm keeps the margins across a resize even where they no longer fit, and its next
        // line feed then moves rows that are not there. DECSTBM homes the cursor, so it is put
        // back (a wrap pending at the right margin is lost, as on any cursor move). A change of
        // columns alone leaves the rows' margins as they were.
        VTermPos pos;
        vterm_state_get_cursorpos(d->state, &pos);
        d->control("\x1b[r\x1b[" + std::to_string(pos.row + 1) + ";" + std::to_string(pos.col + 1) + "H");
    }
    d->flushOutput();
}

int VtModel::rows() const { return d->screen().rows(); }
int VtModel::cols() const { return d->screen().cols(); }

const VtCell &VtModel::cell(int row, int col) const
{
    if (row < 0 || row >= d->screen().rows() || col < 0 || col >= d->screen().cols())
        return emptyCell();
    return d->screen().line(row)[static_cast<std::size_t>(col)];
}

const VtRow &VtModel::screenRow(int row) const
{
    if (row < 0 || row >= d->screen().rows())
        return emptyRow();
    return d->screen().line(row);
}

QString VtModel::rowText(int row) const { return textOf(screenRow(row)); }

QString VtModel::textOf(const VtRow &line)
{
    QString text;
    text.reserve(static_cast<int>(line.size()));
    bool wideLeft = false; // the cell before is the left half of a wide character
    for (const VtCell &c : line) {
        const bool rightHalf = c.ch == VtCell::WideRight;
        if (rightHalf && wideLeft) {
            wideLeft = false;
            continue;
        }
        wideLeft = !rightHalf && c.width == 2;
        // What is shown: a half whose other half was written over is a blank, and so is
        // concealed text.
        if (c.ch == 0 || rightHalf || (c.attrs & VtAttr::Conceal))
            text.append(QLatin1Char(' '));
        else
            VtText::append(text, c.ch);
    }
    int end = static_cast<int>(text.size());
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    text.truncate(end);
    return text;
}

std::size_t VtModel::scrollbackCount() const { return d->scrollback().size(); }

void VtModel::copyScrollbackLine(std::size_t index, VtRow &out) const
{
    if (index >= d->scrollback().size())
        out.clear();
    else
        d->scrollback().line(index, out);
}

std::size_t VtModel::scrollbackBytes() const { return d->scrollback().bytes(); }

void VtModel::setScrollbackLimit(std::size_t lines) { d->setScrollbackLimit(lines); }
std::size_t VtModel::scrollbackLimit() const { return d->scrollback().limit(); }

int VtModel::cursorRow() const { return d->cursorRow(); }
int VtModel::cursorCol() const { return d->cursorCol(); }

bool VtModel::cursorVisible() const { return d->cursorShown(); }
bool VtModel::altScreen() const { return !d->onPrimary(); }

std::optional<VtDamage> VtModel::takeDamage() { return d->takeDamage(); }

void VtModel::setOutputHandler(std::function<void(const char *bytes, std::size_t length)> handler)
{
    d->outputHandler = std::move(handler);
}

void VtModel::setBellHandler(std::function<void()> handler) { d->bellHandler = std::move(handler); }

namespace {

VTermModifier toVTermMod(int mods)
{
    int m = 0;
    if (mods & VtMod::Shift)
        m |= VTERM_MOD_SHIFT;
    if (mods & VtMod::Alt)
        m |= VTERM_MOD_ALT;
    if (mods & VtMod::Ctrl)
        m |= VTERM_MOD_CTRL;
    return static_cast<VTermModifier>(m);
}

// VT320 codes of F13..F20 (libvterm stops at F12): CSI n ~.
int highFunctionCode(int n)
{
    static const int codes[] = { 25, 26, 28, 29, 31, 32, 33, 34 };
    return codes[n - 13];
}

} // namespace

void VtModel::keypadEnter(int mod)
{
    // libvterm sends LF for the numeric keypad's Enter; a VT320 sends what Return sends.
    vterm_keyboard_key(d->vt.get(), VTERM_KEY_KP_ENTER, static_cast<VTermModifier>(mod));
    if (d->raw == "\n") {
        d->raw.clear();
        vterm_keyboard_key(d->vt.get(), VTERM_KEY_ENTER, static_cast<VTermModifier>(mod));
    }
    d->flushOutput();
}

void VtModel::keyChar(char32_t c, int mods)
{
    if (c == 0) {
        // libvterm's keyboard functions cannot send NUL, which a VT320 sends for Ctrl+Space.
        d->takeReplies();
        if (mods & VtMod::Alt)
            d->send += '\x1b';
        d->send += '\0';
        d->flushOutput();
        return;
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return;
    vterm_keyboard_unichar(d->vt.get(), static_cast<uint32_t>(c), toVTermMod(mods));
    d->flushOutput();
}

void VtModel::key(VtKey key, int mods, int functionNumber)
{
    VTermModifier mod = toVTermMod(mods);
    VTermKey k = VTERM_KEY_NONE;
    switch (key) {
    case VtKey::Enter:
        k = VTERM_KEY_ENTER;
        break;
    case VtKey::Tab:
        k = VTERM_KEY_TAB;
        break;
    case VtKey::Backspace:
        k = VTERM_KEY_BACKSPACE;
        break;
    case VtKey::Escape:
        k = VTERM_KEY_ESCAPE;
        break;
    case VtKey::Up:
        k = VTERM_KEY_UP;
        break;
    case VtKey::Down:
        k = VTERM_KEY_DOWN;
        break;
    case VtKey::Left:
        k = VTERM_KEY_LEFT;
        break;
    case VtKey::Right:
        k = VTERM_KEY_RIGHT;
        break;
    case VtKey::Insert:
        k = VTERM_KEY_INS;
        break;
    case VtKey::Delete:
        k = VTERM_KEY_DEL;
        break;
    case VtKey::Home:
        k = VTERM_KEY_HOME;
        break;
    case VtKey::End:
        k = VTERM_KEY_END;
        break;
    case VtKey::PageUp:
        k = VTERM_KEY_PAGEUP;
        break;
    case VtKey::PageDown:
        k = VTERM_KEY_PAGEDOWN;
        break;
    case VtKey::KeypadEnter:
        keypadEnter(mod);
        return;
    case VtKey::Function:
        if (functionNumber < 1 || functionNumber > 20)
            return;
        if (functionNumber > 12) {
            char buf[24];
            int m = static_cast<int>(mod);
            int n = m ? std::snprintf(buf, sizeof buf, "\x1b[%d;%d~", highFunctionCode(functionNumber), m + 1)
                      : std::snprintf(buf, sizeof buf, "\x1b[%d~", highFunctionCode(functionNumber));
            d->send.append(buf, static_cast<std::size_t>(n));
            d->flushOutput();
            return;
        }
        k = static_cast<VTermKey>(VTERM_KEY_FUNCTION(functionNumber));
        break;
    case VtKey::Keypad0:
    case VtKey::Keypad1:
    case VtKey::Keypad2:
    case VtKey::Keypad3:
    case VtKey::Keypad4:
    case VtKey::Keypad5:
    case VtKey::Keypad6:
    case VtKey::Keypad7:
    case VtKey::Keypad8:
    case VtKey::Keypad9:
        k = static_cast<VTermKey>(
            VTERM_KEY_KP_0 + (static_cast<int>(key) - static_cast<int>(VtKey::Keypad0)));
        break;
    case VtKey::KeypadPeriod:
        k = VTERM_KEY_KP_PERIOD;
        break;
    case VtKey::KeypadPlus:
        k = VTERM_KEY_KP_PLUS;
        break;
    case VtKey::KeypadMinus:
        k = VTERM_KEY_KP_MINUS;
        break;
    case VtKey::KeypadMultiply:
        k = VTERM_KEY_KP_MULT;
        break;
    case VtKey::KeypadDivide:
        k = VTERM_KEY_KP_DIVIDE;
        break;
    case VtKey::KeypadComma:
        k = VTERM_KEY_KP_COMMA;
        break;
    }
    vterm_keyboard_key(d->vt.get(), k, mod);
    d->flushOutput();
}

void VtModel::setTabStops(const std::vector<int> &columns)
{
    d->fast->sync();
    int col = d->cursorCol();
    std::string seq = "\x1b[3g";
    for (int c : columns) {
        if (c < 1 || c > d->cols())
            continue;
        seq += "\x1b[" + std::to_string(c) + "G\x1bH";
    }
    // Back to the column the cursor was in; the row never moved.
    seq += "\x1b[" + std::to_string(col + 1) + "G";
    d->control(seq);
}

std::vector<int> VtModel::tabStops() const
{
    std::vector<int> out;
    for (std::size_t c = 0; c < d->tabs().size(); ++c)
        if (d->tabs()[c])
            out.push_back(static_cast<int>(c) + 1);
    return out;
}

void VtModel::clearScreen() { d->control("\x1b[2J\x1b[H"); }

void VtModel::setAutoWrap(bool on) { d->control(on ? "\x1b[?7h" : "\x1b[?7l"); }
void VtModel::setReverseVideo(bool on) { d->control(on ? "\x1b[?5h" : "\x1b[?5l"); }
void VtModel::setNewLineMode(bool on) { d->control(on ? "\x1b[20h" : "\x1b[20l"); }
void VtModel::setApplicationKeypad(bool on) { d->control(on ? "\x1b=" : "\x1b>"); }
void VtModel::setApplicationCursorKeys(bool on) { d->control(on ? "\x1b[?1h" : "\x1b[?1l"); }
void VtModel::setCursorVisible(bool on) { d->control(on ? "\x1b[?25h" : "\x1b[?25l"); }

void VtModel::setBoldHighBright(bool on)
{
    d->fast->sync();
    d->setBoldHighBright(on);
    vterm_state_set_bold_highbright(d->state, on ? 1 : 0);
}

bool VtModel::reverseVideo() const { return d->reverse(); }

void VtModel::setAnswerback(const QString &text) { d->answerback = text.toUtf8().toStdString(); }

void VtModel::setFastPathEnabled(bool on) { d->fast->setEnabled(on); }
