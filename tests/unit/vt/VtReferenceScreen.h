#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "components/vt/VtModel.h"

struct VTerm;
struct VTermScreen;

// libvterm's own screen layer, the yardstick the model is compared with: cells read through
// vterm_screen_get_cell, turned into the model's cell type.
class VtReferenceScreen {
public:
    VtReferenceScreen(int rows, int cols, bool boldHighBright = false);
    ~VtReferenceScreen();
    void write(const char *bytes, std::size_t length);
    VtCell cell(int row, int col) const;
    int cursorRow() const;
    int cursorCol() const;
    // Text of the lines libvterm pushed off the top, oldest first.
    const std::vector<std::string> &scrollback() const { return m_scrollback; }
    std::vector<std::string> &scrollbackForCallback() { return m_scrollback; }

private:
    std::unique_ptr<VTerm, void (*)(VTerm *)> m_vt;
    VTermScreen *m_screen = nullptr;
    std::vector<std::string> m_scrollback;
};
