#include "TextUtil.h"

#include <algorithm>

namespace demo {

namespace {

    const char kReplacement[] = "\xEF\xBF\xBD";

    bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

    // Length of the valid UTF-8 sequence at text[i], or 0 when it is not one (overlong forms,
    // surrogates and values above U+10FFFF included).
    std::size_t validSequenceLength(const std::string &text, std::size_t i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
            return 1;
        std::size_t length = 0;
        unsigned int value = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            value = c & 0x07;
        } else {
            return 0;
        }
        if (i + length > text.size())
            return 0;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (!isContinuation(next))
                return 0;
            value = (value << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
        const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
        if (overlong || surrogate || value > 0x10FFFF)
            return 0;
        return length;
    }

    bool isC1Control(const std::string &text, std::size_t i, std::size_t length)
    {
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        return length == 2 && static_cast<unsigned char>(text[i]) == 0xC2
            && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    }

    std::string trimmed(const std::string &text)
    {
        const auto first = text.find_first_not_of(' ');
        if (first == std::string::npos)
            return {};
        const auto last = text.find_last_not_of(' ');
        return text.substr(first, last - first + 1);
    }

} // namespace

LineReader::LineReader(std::size_t maxBytes)
    : m_maxBytes(maxBytes)
{
    m_pending.reserve(maxBytes);
}

void LineReader::feed(const char *data, std::size_t size, std::vector<Line> &lines)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        const bool afterCr = m_afterCr;
        m_afterCr = c == '\r';
        if (c == '\r') {
            endLine(lines);
        } else if (c == '\n' || c == '\0') {
            // The second half of CR LF or CR NUL ends nothing more; LF alone ends a line.
            if (!afterCr && c == '\n')
                endLine(lines);
        } else if (c == '\b' || c == '\x7f') {
            eraseLastCharacter();
        } else if (m_pending.size() < m_maxBytes) {
            m_pending.push_back(c);
        } else {
            m_tooLong = true;
        }
    }
}

void LineReader::endLine(std::vector<Line> &lines)
{
    Line line;
    line.tooLong = m_tooLong;
    if (!m_tooLong)
        line.text = m_pending;
    lines.push_back(std::move(line));
    m_pending.clear();
    m_tooLong = false;
}

void LineReader::eraseLastCharacter()
{
    // Once a line has overflowed it is lost anyway; taking back characters cannot save it.
    if (m_tooLong)
        return;
    while (!m_pending.empty() && isContinuation(static_cast<unsigned char>(m_pending.back())))
        m_pending.pop_back();
    if (!m_pending.empty())
        m_pending.pop_back();
}

std::string cleanTypedText(const std::string &bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = validSequenceLength(bytes, i);
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\t')
            out.push_back(' ');
        else if (length == 1 && (c < 0x20 || c == 0x7F))
            ; // dropped
        else if (!isC1Control(bytes, i, length))
            out.append(bytes, i, length);
        i += length;
    }
    return trimmed(out);
}

std::size_t characterCount(const std::string &utf8)
{
    std::size_t count = 0;
    for (const char c : utf8)
        count += isContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return count;
}

std::vector<std::string> wrapWords(const std::string &utf8, int width)
{
    const std::size_t limit = width < 1 ? 1 : static_cast<std::size_t>(width);
    std::vector<std::string> lines;
    std::string line;
    std::size_t lineChars = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        if (utf8[pos] == ' ') {
            ++pos;
            continue;
        }
        const std::size_t end = std::min(utf8.find(' ', pos), utf8.size());
        std::string word = utf8.substr(pos, end - pos);
        pos = end;
        std::size_t wordChars = characterCount(word);
        if (lineChars > 0 && lineChars + 1 + wordChars > limit) {
            lines.push_back(line);
            line.clear();
            lineChars = 0;
        }
        while (wordChars > limit) {
            // Cut on a character boundary: skip continuation bytes after the limit.
            std::size_t cut = 0;
            for (std::size_t chars = 0; chars < limit; ++chars) {
                ++cut;
                while (cut < word.size() && isContinuation(static_cast<unsigned char>(word[cut])))
                    ++cut;
            }
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
            wordChars -= limit;
        }
        if (lineChars > 0) {
            line.push_back(' ');
            ++lineChars;
        }
        line += word;
        lineChars += wordChars;
    }
    if (lineChars > 0)
        lines.push_back(line);
    return lines;
}

} // namespace demo
