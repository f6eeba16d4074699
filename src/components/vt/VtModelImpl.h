#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/vt/VtModel.h"
#include "components/vt/VtScreenRing.h"
#include "components/vt/VtSgr.h"

struct VTerm;
struct VTermState;
class VtFastPath;

// The model's private state, shared by the libvterm callbacks and the fast path.
struct VtModel::Impl {
    Impl(int rows, int cols);
    ~Impl();

    using Pen = VtPen;

    VtCell penCell(char32_t ch) const
    {
        VtCell c;
        c.ch = ch;
        c.fg = pen.fg;
        c.bg = pen.bg;
        c.attrs = pen.attrs;
        return c;
    }
    // Inline: the fast path marks rows several times per line of a flood.
    void markRows(int top, int bottom)
    {
        top = std::max(top, 0);
        bottom = std::min(bottom, screen->rows());
        if (top >= bottom)
            return;
        if (!damaged) {
            damage = VtDamage { top, bottom, 0 };
            damaged = true;
            return;
        }
        if (damage.top == damage.bottom) {
            damage.top = top;
            damage.bottom = bottom;
            return;
        }
        damage.top = std::min(damage.top, top);
        damage.bottom = std::max(damage.bottom, bottom);
    }
    void markScrolled(int count);
    void putGlyph(char32_t ch, int width, int row, int col);
    void scrollRows(int top, int bottom, int downward);
    void moveRect(int destRow, int destCol, int srcRow, int srcCol, int height, int width);
    void erase(int top, int bottom, int left, int right);
    void setAltScreen(bool on);
    void resizeScreens(int rows, int cols, int &deltaRow);
    void resetTabs(int cols);
    void resizeTabs(int cols);
    // Straight into libvterm's parser.
    void input(const char *bytes, std::size_t length);
    // Moves libvterm's replies to `send`, filtered when the host asked for them.
    void takeReplies();
    void flushOutput();
    // A sequence of our own (settings), fed like host bytes but answered unfiltered.
    void control(const std::string &sequence);

    std::unique_ptr<VTerm, void (*)(VTerm *)> vt;
    VTermState *state = nullptr;
    VtScreenRing primary;
    std::unique_ptr<VtScreenRing> alt;
    VtScreenRing *screen;
    VtScrollback scrollback;
    Pen pen;

    int cursorRow = 0;
    int cursorCol = 0;
    bool cursorShown = true;
    bool reverse = false;
    std::vector<bool> tabs; // per column, 0-based

    VtDamage damage;
    bool damaged = false;

    std::function<void(const char *, std::size_t)> outputHandler;
    std::function<void()> bellHandler;
    std::string raw; // libvterm's output not yet looked at
    std::string send; // ready for the output handler
    bool inHostInput = false;
    bool boldHighBright = false;
    bool quietGlyphs = false; // libvterm is being told of a glyph the screen already has

    std::string answerback;

    std::unique_ptr<VtFastPath> fast;
};
