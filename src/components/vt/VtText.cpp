#include "components/vt/VtText.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "components/vt/VtModel.h"

namespace {

struct Clusters {
    std::mutex mutex;
    std::vector<std::u32string> texts;
    std::map<std::u32string, char32_t> numbers;
};

Clusters &clusters()
{
    static Clusters table;
    return table;
}

void appendOne(QString &out, char32_t ch)
{
    if (ch < 0x10000) {
        out.append(QChar(static_cast<char16_t>(ch)));
    } else if (ch <= 0x10FFFF) {
        out.append(QChar(QChar::highSurrogate(ch)));
        out.append(QChar(QChar::lowSurrogate(ch)));
    }
}

} // namespace

namespace VtText {

char32_t cluster(const char32_t *chars, std::size_t count)
{
    if (count == 0)
        return 0;
    if (count == 1)
        return chars[0];
    std::u32string text(chars, count);
    Clusters &t = clusters();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto found = t.numbers.find(text);
    if (found != t.numbers.end())
        return found->second;
    if (t.texts.size() >= MaxClusters)
        return chars[0];
    const char32_t number = ClusterBase + static_cast<char32_t>(t.texts.size());
    t.texts.push_back(text);
    t.numbers.emplace(std::move(text), number);
    return number;
}

void append(QString &out, char32_t ch)
{
    if (ch == 0 || ch == VtCell::WideRight)
        return;
    if (!isCluster(ch)) {
        appendOne(out, ch);
        return;
    }
    Clusters &t = clusters();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::size_t i = ch - ClusterBase;
    if (i < t.texts.size())
        for (char32_t c : t.texts[i])
            appendOne(out, c);
}

char32_t base(char32_t ch)
{
    if (!isCluster(ch))
        return ch;
    Clusters &t = clusters();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::size_t i = ch - ClusterBase;
    return i < t.texts.size() ? t.texts[i][0] : U' ';
}

} // namespace VtText
