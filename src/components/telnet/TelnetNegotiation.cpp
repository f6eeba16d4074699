#include "TelnetNegotiation.h"

#include <cstddef>
#include <libtelnet.h>

namespace TelnetNegotiation {

namespace {

    QByteArray squeezed(const QByteArray &name)
    {
        QByteArray out;
        for (const char c : name) {
            if (c != '-' && c != '_' && c != ' ')
                out += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        return out;
    }

    void appendEscaped(QByteArray &out, const QByteArray &text)
    {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte <= TELNET_ENVIRON_USERVAR)
                out += char(TELNET_ENVIRON_ESC);
            out += c;
        }
    }

} // namespace

std::optional<Charset> charsetNamed(const QByteArray &name)
{
    const QByteArray key = squeezed(name);
    if (key == "UTF8")
        return Charset::Utf8;
    for (const char *latin1 : { "ISO88591", "ISO885911987", "LATIN1", "L1", "IBM819", "CP819", "ISOIR100" }) {
        if (key == latin1)
            return Charset::Latin1;
    }
    for (const char *ascii : { "USASCII", "ASCII", "ANSIX3.41968", "ISO646US", "US", "CP367", "IBM367" }) {
        if (key == ascii)
            return Charset::Ascii;
    }
    return std::nullopt;
}

std::optional<CharsetChoice> chooseCharset(const QByteArray &body)
{
    QByteArray list = body;
    if (list.startsWith("[TTABLE]"))
        list = list.mid(9); // the marker and its version byte: translation tables are not offered
    if (list.size() < 2)
        return std::nullopt;
    const QByteArrayList names = list.mid(1).split(list.at(0));
    std::optional<CharsetChoice> best;
    for (const QByteArray &name : names) {
        const std::optional<Charset> charset = charsetNamed(name);
        // Listed from the most wanted down: a lower enum value is a better choice.
        if (charset && (!best || int(*charset) < int(best->charset)))
            best = CharsetChoice { *charset, name };
    }
    return best;
}

QByteArray charsetRequest() { return QByteArrayLiteral(";UTF-8;ISO-8859-1"); }

QByteArray environmentEntry(
    unsigned char type, const QByteArray &name, const std::optional<QByteArray> &value)
{
    QByteArray out(1, char(type));
    appendEscaped(out, name);
    if (value) {
        out += char(TELNET_ENVIRON_VALUE);
        appendEscaped(out, *value);
    }
    return out;
}

} // namespace TelnetNegotiation
