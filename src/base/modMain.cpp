#include "modMain.h"

namespace {

// Positions are 1-based and, in the search for the field's start, held in 16 bits.
constexpr qint32 kMaxPosition = 32767;

qsizetype findMatch(const QString &text, const QString &delimiter, qsizetype fromIndex)
{
    return text.indexOf(delimiter, fromIndex, Qt::CaseInsensitive);
}

} // namespace

FieldOverflow::FieldOverflow()
    : std::overflow_error("field position past 32767")
{
}

namespace modMain {

QString ExtractField(const QString &text, qint16 n, const QString &delimiter)
{
    if (n < 1)
        return {};
    if (delimiter.isEmpty())
        return n == 1 ? text : QString();

    qsizetype start = 0; // 0-based; the 1-based position is start + 1
    for (qint16 i = 1; i < n; ++i) {
        const qsizetype match = findMatch(text, delimiter, start);
        if (match < 0)
            return {};
        const qsizetype matchPosition = match + 1;
        const qsizetype after = matchPosition + delimiter.size();
        if (matchPosition > kMaxPosition || after > kMaxPosition)
            throw FieldOverflow();
        start = after - 1;
    }
    const qsizetype end = findMatch(text, delimiter, start);
    if (start >= text.size())
        return {};
    return text.mid(start, end < 0 ? -1 : end - start);
}

} // namespace modMain
