#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QString>

#include "base/modMain.h"

// Input layout: two bytes of field number (little-endian, signed), one byte of delimiter length,
// the delimiter, then the text (all UTF-8, invalid bytes replaced as anywhere else).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    qint16 n;
    std::memcpy(&n, data, sizeof n);
    const size_t delimiterBytes = qMin<size_t>(data[2], size - 3);
    const char *bytes = reinterpret_cast<const char *>(data) + 3;
    const QString delimiter = QString::fromUtf8(bytes, static_cast<qsizetype>(delimiterBytes));
    const QString text
        = QString::fromUtf8(bytes + delimiterBytes, static_cast<qsizetype>(size - 3 - delimiterBytes));
    try {
        const QString field = modMain::ExtractField(text, n, delimiter);
        // A field is always a piece of the text: never longer, and found in it.
        if (field.size() > text.size() || (!field.isEmpty() && !text.contains(field, Qt::CaseSensitive)))
            __builtin_trap();
        if (n < 1 && !field.isEmpty())
            __builtin_trap();
    } catch (const FieldOverflow &) {
        // The one failure callers are told to expect.
    }
    return 0;
}
