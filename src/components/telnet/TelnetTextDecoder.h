#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// Turns the data bytes of a telnet stream into text. Valid UTF-8 is decoded; a byte that
// cannot start or continue a valid sequence stands for itself as Latin-1, so nothing the
// server sends is ever lost. A sequence cut off at the end of one piece waits for the next,
// and the NUL of the telnet CR NUL line end is dropped even when the pair is split.
class TelnetTextDecoder {
public:
    // Appends the text of `size` bytes at `data` to `out`.
    void decode(const char *data, std::size_t size, QString &out);
    // End of stream: a sequence still waiting is given out as Latin-1.
    void flush(QString &out);
    // True while the bytes of an unfinished sequence are held back.
    bool holdsPartial() const { return m_heldSize > 0; }

private:
    void decodeSpan(const unsigned char *p, std::size_t size, QString &out, bool final);

    unsigned char m_held[4] = {};
    std::size_t m_heldSize = 0;
    bool m_afterCr = false;
};
