#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// Turns bytes from the world (the data of a telnet stream) or from a file into text. Valid
// UTF-8 is decoded; a byte that cannot start or continue a valid sequence stands for itself as
// Latin-1, so nothing is ever lost. A sequence cut off at the end of one piece waits for the
// next, and the NUL of the telnet CR NUL line end is dropped even when the pair is split.
class TextDecoder {
public:
    // Appends the text of `size` bytes at `data` to `out`.
    void decode(const char *data, std::size_t size, QString &out);
    // End of stream: a sequence still waiting is given out as Latin-1.
    void flush(QString &out);
    // The whole of `bytes` at once, as a file's contents.
    static QString decodeAll(const QByteArray &bytes);

private:
    void decodeSpan(const unsigned char *p, std::size_t size, QString &out, bool final);

    unsigned char m_held[4] = {};
    std::size_t m_heldSize = 0;
    bool m_afterCr = false;
};
