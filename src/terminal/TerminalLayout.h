#pragma once

#include <QString>

// The terminal window's arithmetic: font choice by column count, screen width and dots per inch,
// and window and terminal sizes in twips from the cells read back. No widgets here.
namespace TerminalLayout {

struct FontChoice {
    QString fontName;
    int sizeWhenHighDpi; // more than 99 dots per inch
    int sizeOtherwise;
    bool twentyFiveRows; // narrow screens take 25 rows instead of 30
    int reserveColumns;
    int sizeFor(qint32 dpi) const { return dpi > 99 ? sizeWhenHighDpi : sizeOtherwise; }
};

// `columns` is 80 or 132 (anything but 80 counts as 132).
FontChoice chooseFont(int columns, qint16 screenWidthPx);

// The screen's width in twips over twips per pixel, rounded half to even; a width past the
// 16-bit limit is held at 32,767 rather than wrapping.
qint16 screenWidthPx(double screenWidthTwips, double twipsPerPixelX);

struct Size {
    double width;
    double height;
};

// One cell larger than the terminal on every side, unless the screen is narrower.
Size windowSize(double tppX, double tppY, int rows, int cellW, int cellH, int columns, int reserve,
    double screenWidthTwips);
Size terminalSize(double tppX, double tppY, int rows, int cellW, int cellH, int columns, int reserve);

// Centred in `outer`; not rounded, and negative when the inner size is larger.
double centred(double outer, double inner);

// The number at the start of a port text: blanks skipped, optional sign, digits with an optional
// fraction and exponent, rounded half to even. No number, or one past 32 bits, gives 0.
qint32 portNumber(const QString &text);

} // namespace TerminalLayout
