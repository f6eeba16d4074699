#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <optional>

// The pure parts of the character set and environment subnegotiations: reading what the world
// sends, and writing what is answered, without the protocol state around them.
namespace TelnetNegotiation {

// The character set of the world's text and of what is typed. ASCII is sent as Latin-1 would
// be, with '?' for what it cannot hold.
enum class Charset { Utf8, Latin1, Ascii };

// The character set a name stands for, in any letter case and with or without its dashes
// ("utf8", "ISO_8859-1", "latin1", "US-ASCII"); nothing for one the client cannot use.
std::optional<Charset> charsetNamed(const QByteArray &name);

struct CharsetChoice {
    Charset charset;
    QByteArray name; // as the world wrote it, for the answer
};

// The best of the names in the body of a CHARSET REQUEST (after its command byte): an optional
// "[TTABLE]" and version byte, then a separator byte before each name. UTF-8 is preferred over
// Latin-1 over ASCII; nothing when the list holds none of them or is malformed.
std::optional<CharsetChoice> chooseCharset(const QByteArray &body);

// What the client asks for, as a REQUEST body: UTF-8 first, Latin-1 as the fallback.
QByteArray charsetRequest();

// One variable of a NEW-ENVIRON IS or INFO body: its type byte (VAR or USERVAR), the name and,
// when `value` is set, VALUE and the value. Bytes that would read as a type are escaped.
QByteArray environmentEntry(
    unsigned char type, const QByteArray &name, const std::optional<QByteArray> &value);

} // namespace TelnetNegotiation
