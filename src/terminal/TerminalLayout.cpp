#include "TerminalLayout.h"

#include <cmath>
#include <limits>

#include "base/Rounding.h"

namespace TerminalLayout {

FontChoice chooseFont(int columns, qint16 screenWidthPx)
{
    const QString vt220 = QStringLiteral("VT220_ascii");
    const QString lucida = QStringLiteral("Lucida Console");
    if (columns == 80) {
        if (screenWidthPx <= 1023)
            return { vt220, 11, 13, true, 3 };
        if (screenWidthPx <= 1279)
            return { vt220, 13, 16, false, 3 };
        if (screenWidthPx <= 1599)
            return { vt220, 18, 21, false, 2 };
        return { vt220, 21, 24, false, 2 };
    }
    if (screenWidthPx <= 1023)
        return { lucida, 6, 7, true, 5 };
    if (screenWidthPx <= 1279)
        return { lucida, 7, 9, false, 3 };
    return { lucida, 9, 11, false, 3 };
}

qint16 screenWidthPx(double screenWidthTwips, double twipsPerPixelX)
{
    const double px = roundHalfEven(screenWidthTwips / twipsPerPixelX);
    if (!(px < 32767.0))
        return 32767;
    if (px < -32768.0)
        return -32768;
    return static_cast<qint16>(px);
}

Size windowSize(double tppX, double tppY, int rows, int cellW, int cellH, int columns, int reserve,
    double screenWidthTwips)
{
    Size size { roundHalfEven(tppX * (static_cast<double>(cellW) * (columns + reserve + 2))),
        roundHalfEven(tppY * (static_cast<double>(rows + 2) * cellH)) };
    if (screenWidthTwips < size.width)
        size.width = roundHalfEven(screenWidthTwips);
    return size;
}

Size terminalSize(double tppX, double tppY, int rows, int cellW, int cellH, int columns, int reserve)
{
    return { roundHalfEven(tppX * (static_cast<double>(cellW) * (columns + reserve))),
        roundHalfEven(tppY * (static_cast<double>(cellH) * rows)) };
}

double centred(double outer, double inner) { return (outer - inner) / 2; }

qint32 portNumber(const QString &text)
{
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    QString number;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        number += text[i++];
    const int digitsFrom = static_cast<int>(number.size());
    while (i < n && text[i].isDigit() && text[i].unicode() < 128)
        number += text[i++];
    if (i < n && text[i] == QLatin1Char('.')) {
        number += text[i++];
        while (i < n && text[i].isDigit() && text[i].unicode() < 128)
            number += text[i++];
    }
    const bool hasDigits = number.size() > digitsFrom
        && !(number.size() == digitsFrom + 1 && number.back() == QLatin1Char('.'));
    if (!hasDigits)
        return 0;
    if (i + 1 < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        int j = i + 1;
        QString exponent(QLatin1Char('e'));
        if (j < n && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')))
            exponent += text[j++];
        const int expDigitsFrom = static_cast<int>(exponent.size());
        while (j < n && text[j].isDigit() && text[j].unicode() < 128)
            exponent += text[j++];
        if (exponent.size() > expDigitsFrom)
            number += exponent;
    }
    bool ok = false;
    const double value = roundHalfEven(number.toDouble(&ok));
    if (!ok || !std::isfinite(value) || value > std::numeric_limits<qint32>::max()
        || value < std::numeric_limits<qint32>::min())
        return 0;
    return static_cast<qint32>(value);
}

} // namespace TerminalLayout
