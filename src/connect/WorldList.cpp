#include "WorldList.h"

#include <optional>

#include <QFile>
#include <QIODevice>

#include "base/TextDecoder.h"
#include "base/modMain.h"

namespace {

// Reads one raw entry; std::nullopt at the end of the input or when the reading must stop.
class EntryReader {
public:
    explicit EntryReader(QIODevice &device)
        : m_device(device)
    {
    }

    bool atEnd() { return !peek().has_value(); }

    std::optional<QByteArray> next()
    {
        skipBlanks();
        std::optional<char> c = peek();
        if (!c)
            return std::nullopt;
        QByteArray entry;
        if (*c == '"') {
            take();
            if (!readUntil(entry, [](char ch) { return ch == '"'; }))
                return std::nullopt;
            take(); // the closing quote, if any
            // Whatever follows the closing quote up to the entry's end is not part of it.
            QByteArray rest;
            if (!readUntil(rest, isEntryEnd))
                return std::nullopt;
        } else {
            if (!readUntil(entry, isEntryEnd))
                return std::nullopt;
            while (!entry.isEmpty() && (entry.back() == ' ' || entry.back() == '\t'))
                entry.chop(1);
        }
        finishEntry();
        return entry;
    }

private:
    static bool isEntryEnd(char ch) { return ch == ',' || ch == '\n' || ch == '\r'; }

    std::optional<char> peek()
    {
        char ch;
        if (m_device.peek(&ch, 1) != 1)
            return std::nullopt;
        return ch;
    }

    void take()
    {
        char ch;
        m_device.getChar(&ch);
    }

    void skipBlanks()
    {
        for (std::optional<char> c = peek(); c && (*c == ' ' || *c == '\t'); c = peek())
            take();
    }

    template <typename Stop> bool readUntil(QByteArray &out, Stop stop)
    {
        for (std::optional<char> c = peek(); c && !stop(*c); c = peek()) {
            if (out.size() >= WorldList::kMaxEntryBytes)
                return false;
            out.append(*c);
            take();
        }
        return true;
    }

    // One comma, or one line end (CR LF counts once).
    void finishEntry()
    {
        std::optional<char> c = peek();
        if (!c)
            return;
        take();
        if (*c == '\r' && peek() == '\n')
            take();
    }

    QIODevice &m_device;
};

} // namespace

namespace WorldList {

QVector<World> read(QIODevice &device)
{
    QVector<World> worlds;
    EntryReader reader(device);
    try {
        while (!reader.atEnd()) {
            std::optional<QByteArray> raw = reader.next();
            if (!raw)
                break;
            if (raw->isEmpty())
                continue;
            if (worlds.size() >= kMaxWorlds)
                break;
            // Bytes that are valid UTF-8 are decoded as such; every other byte is read as Latin-1.
            const QString entry = TextDecoder::decodeAll(*raw);
            worlds.append({ modMain::ExtractField(entry, 1, QStringLiteral("|")), QString() });
            worlds.last().address = modMain::ExtractField(entry, 2, QStringLiteral("|"));
        }
    } catch (const FieldOverflow &) {
        // The name is listed already; its address stays empty and the reading ends here.
    }
    return worlds;
}

QVector<World> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return read(file);
}

} // namespace WorldList
