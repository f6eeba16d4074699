#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/vt/VtModel.h"
#include "components/vt/VtScreenRing.h"
#include "components/vt/VtScrollback.h"
#include "components/vt/VtSgr.h"

struct VTerm;
struct VTermState;
class VtFastPath;

// The model's private state: the screens, the scrollback, the cursor, the pen, the tab stops
// and the damage, with one writer. The libvterm callbacks and the fast path change it only
// through the operations below (its fields are this class's alone); the libvterm plumbing at the
// end is open to both.
class VtModel::Impl {
public:
    Impl(int rows, int cols);
    ~Impl();

    using Pen = VtPen;

    // ---- reading
    int rows() const { return m_screen->rows(); }
    int cols() const { return m_screen->cols(); }
    const VtScreenRing &screen() const { return *m_screen; }
    bool onPrimary() const { return m_screen == &m_primary; }
    const VtScrollback &scrollback() const { return m_scrollback; }
    int cursorRow() const { return m_cursorRow; }
    int cursorCol() const { return m_cursorCol; }
    bool cursorShown() const { return m_cursorShown; }
    bool reverse() const { return m_reverse; }
    const Pen &pen() const { return m_pen; }
    bool boldHighBright() const { return m_boldHighBright; }
    const std::vector<bool> &tabs() const { return m_tabs; }
    std::optional<VtDamage> takeDamage();

    VtCell penCell(char32_t ch) const
    {
        VtCell c;
        c.ch = ch;
        c.fg = m_pen.fg;
        c.bg = m_pen.bg;
        c.attrs = m_pen.attrs;
        return c;
    }

    // ---- the cells
    // The fast path's writer stores cells of a screen row itself, marking what it wrote.
    VtScreenRing &writableScreen() { return *m_screen; }
    // Inline: the fast path marks rows several times per line of a flood.
    void markRows(int top, int bottom)
    {
        top = std::max(top, 0);
        bottom = std::min(bottom, m_screen->rows());
        if (top >= bottom)
            return;
        if (!m_damaged) {
            m_damage = VtDamage { top, bottom, 0 };
            m_damaged = true;
            return;
        }
        if (m_damage.top == m_damage.bottom) {
            m_damage.top = top;
            m_damage.bottom = bottom;
            return;
        }
        m_damage.top = std::min(m_damage.top, top);
        m_damage.bottom = std::max(m_damage.bottom, bottom);
    }
    void markScrolled(int count);
    void putGlyph(char32_t ch, int width, int row, int col);
    void scrollRows(int top, int bottom, int downward);
    void moveRect(int destRow, int destCol, int srcRow, int srcCol, int height, int width);
    void erase(int top, int bottom, int left, int right);
    void setAltScreen(bool on);
    void resizeScreens(int rows, int cols, int &deltaRow);
    void setScrollbackLimit(std::size_t lines) { m_scrollback.setLimit(lines); }

    // ---- cursor, pen, screen modes, tab stops
    void setCursor(int row, int col)
    {
        m_cursorRow = row;
        m_cursorCol = col;
    }
    // libvterm moved the cursor: the rows it left and reached are repainted.
    void moveCursor(int row, int col, bool visible);
    void setCursorShown(bool on);
    void setReverse(bool on);
    void applySgr(const VtSgrParams &params) { vtApplySgr(m_pen, params, m_boldHighBright); }
    void setPen(const Pen &pen) { m_pen = pen; }
    void setBoldHighBright(bool on) { m_boldHighBright = on; }
    void resetTabs(int cols);
    void resizeTabs(int cols);
    void setTab(int col, bool on)
    {
        if (col >= 0 && col < static_cast<int>(m_tabs.size()))
            m_tabs[static_cast<std::size_t>(col)] = on;
    }
    void clearTabs() { m_tabs.assign(m_tabs.size(), false); }

    // ---- libvterm
    // Straight into libvterm's parser.
    void input(const char *bytes, std::size_t length);
    // The same, with the glyphs libvterm reports not drawn: it is being told of a glyph the
    // screen already has.
    void inputQuietly(const char *bytes, std::size_t length);
    // Moves libvterm's replies to `send`, filtered when the host asked for them.
    void takeReplies();
    void flushOutput();
    // A sequence of our own (settings), fed like host bytes but answered unfiltered.
    void control(const std::string &sequence);

    std::unique_ptr<VTerm, void (*)(VTerm *)> vt;
    VTermState *state = nullptr;
    std::function<void(const char *, std::size_t)> outputHandler;
    std::function<void()> bellHandler;
    std::string raw; // libvterm's output not yet looked at
    std::string send; // ready for the output handler
    bool inHostInput = false;
    std::string answerback;
    std::unique_ptr<VtFastPath> fast;

private:
    VtScreenRing m_primary;
    std::unique_ptr<VtScreenRing> m_alt;
    VtScreenRing *m_screen;
    VtScrollback m_scrollback;
    Pen m_pen;
    int m_cursorRow = 0;
    int m_cursorCol = 0;
    bool m_cursorShown = true;
    bool m_reverse = false;
    bool m_boldHighBright = false;
    bool m_quietGlyphs = false;
    std::vector<bool> m_tabs; // per column, 0-based
    VtDamage m_damage;
    bool m_damaged = false;
};
