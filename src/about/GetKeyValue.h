#pragma once

#include <QString>

#include <optional>

#include "components/system/Registry.h"

namespace about {

// The buffer a value is read into; larger values count as missing.
constexpr quint32 kKeyValueBufferBytes = 1024;

// Reads value SubKeyRef of key KeyName below KeyRoot as text into KeyVal. true when the value was
// read; false, with KeyVal empty, for a key or value that is missing or cannot be read, or data
// over kKeyValueBufferBytes. A string value loses one trailing NUL and is read in the locale's
// 8-bit encoding (as file names are); a 32-bit number becomes its unsigned decimal digits; any
// other type leaves KeyVal as it was (and still gives true).
// Zero-byte data is an error, not an answer: nullopt, KeyVal unchanged. The key is always closed.
std::optional<bool> GetKeyValue(
    Registry &registry, HKEY KeyRoot, const QString &KeyName, const QString &SubKeyRef, QString &KeyVal);

} // namespace about
