#pragma once

#include <QFont>
#include <QString>

class QPaintDevice;

// The terminal's fonts: which installed family draws a requested name, and the cell it gives.
namespace VtFont {

// The family that draws `name`: the name itself when installed, else its stand-in ("VT220_ascii" is
// drawn with "Glass TTY VT220", "Lucida Console" with "DejaVu Sans Mono"), else the system's fixed font.
QString familyFor(const QString &name);

// A fixed-pitch font of that family; points below 1 or not a number are taken as 1.
QFont make(const QString &name, double points, bool bold);

// Pixels of one character cell of `font` on `device` (null: the primary screen).
struct Cell {
    int widthPx = 1;
    int heightPx = 1;
    int ascentPx = 1;
};
Cell measure(const QFont &font, const QPaintDevice *device);

// Letter spacing that makes every glyph of `font` advance exactly `cellWidthPx`, so runs of text
// stay on the grid whatever the font's fractional advance.
QFont onGrid(QFont font, int cellWidthPx, const QPaintDevice *device);

// A font for glyphs `font` lacks: "DejaVu Sans Mono" (else the system's fixed font) at the
// largest pixel size whose glyphs fit a cell of `cellWidthPx` x `cellHeightPx`.
QFont fallbackFor(const QFont &font, int cellWidthPx, int cellHeightPx, const QPaintDevice *device);

} // namespace VtFont
