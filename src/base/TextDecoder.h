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
    // Every byte as Latin-1 from now on (a world that agreed on it); a sequence held back is
    // given out first, as Latin-1.
    void setLatin1(bool on, QString &out);
    // What the non-ASCII bytes decoded so far last showed: a valid UTF-8 sequence, or a byte
    // that could only be Latin-1. Latin-1 mode shows nothing.
    enum class Evidence { None, Utf8, Latin1 };
    Evidence lastEvidence() const { return m_evidence; }
    // The whole of `bytes` at once, as a file's contents.
    static QString decodeAll(const QByteArray &bytes);

private:
    void decodeSpan(const unsigned char *p, std::size_t size, QString &out, bool final);

    unsigned char m_held[4] = {};
    std::size_t m_heldSize = 0;
    bool m_afterCr = false;
    bool m_latin1 = false;
    Evidence m_evidence = Evidence::None;
};
