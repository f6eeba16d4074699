#pragma once

#include <stdexcept>

#include <QString>

// Raised when a field position passes the 16-bit limit; callers that own a chunk of input or a
// file catch it and give up on that input.
class FieldOverflow : public std::overflow_error {
public:
    FieldOverflow();
};

namespace modMain {

// Field `n` (from 1) of `text` cut at `delimiter` (letters matched without regard to case).
// A field that is not there is the empty text; so is every field for n < 1. An empty delimiter
// never matches. Throws FieldOverflow when a match before the field lies past position 32,767.
QString ExtractField(const QString &text, qint16 n, const QString &delimiter);

} // namespace modMain
