#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace demo {

// One line a player typed, without its line end. An over-long line arrives as empty text with
// tooLong set, once its end has been seen, so the player can be told and nothing of it is acted on.
struct Line {
    std::string text;
    bool tooLong = false;
};

// Assembles typed bytes into lines. CR, LF, CR LF and CR NUL each end one line; backspace and
// DEL take back the last character (keys arrive one by one while the server echoes). Memory
// stays within maxBytes however long a line runs.
class LineReader {
public:
    explicit LineReader(std::size_t maxBytes);

    // Appends the lines that `data` completes to `lines`.
    void feed(const char *data, std::size_t size, std::vector<Line> &lines);

private:
    void endLine(std::vector<Line> &lines);
    void eraseLastCharacter();

    std::size_t m_maxBytes;
    std::string m_pending;
    bool m_tooLong = false;
    bool m_afterCr = false;
};

// Typed text made safe to show to anyone: invalid UTF-8 becomes U+FFFD, control characters (C0,
// DEL, C1, ESC above all, which would let a player inject markup or terminal commands into other
// players' screens) are dropped, tabs become spaces, and leading and trailing blanks go.
std::string cleanTypedText(const std::string &bytes);

// Number of characters (code points) in valid UTF-8 text.
std::size_t characterCount(const std::string &utf8);

// Breaks UTF-8 text without control characters into lines of at most `width` characters at
// spaces; a word longer than a line is cut. A width below 1 counts as 1.
std::vector<std::string> wrapWords(const std::string &utf8, int width);

} // namespace demo
