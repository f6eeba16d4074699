#include "WorldList.h"

#include <optional>

#include <QFile>
#include <QIODevice>

#include "app/modMain.h"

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

int utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

} // namespace

namespace WorldList {

QString decodeUtf8OrLatin1(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            out.append(QChar(lead));
            ++i;
            continue;
        }
        const int length = utf8SequenceLength(lead);
        bool valid = length > 0 && i + length <= size;
        for (int k = 1; valid && k < length; ++k)
            valid = isContinuation(data[i + k]);
        if (valid) {
            const QString decoded = QString::fromUtf8(reinterpret_cast<const char *>(data + i), length);
            // Overlong and surrogate forms come back as U+FFFD: those bytes are Latin-1 after all.
            if (!decoded.contains(QChar::ReplacementCharacter) || (length == 3 && lead == 0xEF)) {
                out.append(decoded);
                i += length;
                continue;
            }
        }
        out.append(QChar(lead));
        ++i;
    }
    return out;
}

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
            const QString entry = decodeUtf8OrLatin1(*raw);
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
