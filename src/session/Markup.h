#pragma once

#include <optional>

#include <QString>

// The in-band sound markup in the server's text: ESC "[{" name ";" flag "}" asks for a tune and
// ESC "[[" name ";" flag "]" for a sound effect. Cutting is pure: it returns the text to show and
// what to play, or nothing when the chunk must be dropped.
namespace Markup {

struct Result {
    QString text;
    QString musicName;
    QString soundName;
    bool flag = false; // the flag of the last sequence cut
};

// All music sequences are cut before any sound-effect sequence; the last name of each kind wins,
// also when empty. Linear in the chunk's length. std::nullopt when a flag does not convert or a
// field lies past the position limit.
std::optional<Result> cut(const QString &chunk);

// A flag is a number (zero false, any other true) or True / False in any letter case.
std::optional<bool> toFlag(QStringView text);

} // namespace Markup
