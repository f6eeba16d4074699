#include "WorldList.h"

#include <algorithm>
#include <optional>

#include <QFile>
#include <QIODevice>

#include "base/TextDecoder.h"
#include "base/modMain.h"

namespace {

constexpr qint64 kBlockBytes = 64 * 1024;

// Reads raw entries from the device a block at a time: a file of millions of empty entries or
// of one endless line is gone through in one pass over each block, not one device call a byte.
class EntryReader {
public:
    explicit EntryReader(QIODevice &device)
        : m_device(device)
    {
    }

    // Also true after a failed read: what follows cannot be read.
    bool atEnd() { return !fill(); }

    // The next entry; std::nullopt at the end of the input. An entry longer than kMaxEntryBytes
    // keeps its first kMaxEntryBytes, the rest is passed over.
    std::optional<QByteArray> next()
    {
        skipBlanksAndEmptyEntries();
        if (!fill())
            return std::nullopt;
        Entry entry;
        if (m_buffer[m_pos] == '"') {
            ++m_pos;
            readUntil(entry, [](char c) { return c == '"'; });
            if (fill())
                ++m_pos; // the closing quote
            // Whatever follows the closing quote up to the entry's end is not part of it.
            Entry rest;
            rest.room = 0;
            readUntil(rest, [](char c) { return isEntryEnd(c); });
        } else {
            readUntil(entry, [](char c) { return isEntryEnd(c); });
            if (!entry.cut) {
                while (!entry.bytes.isEmpty() && (entry.bytes.back() == ' ' || entry.bytes.back() == '\t'))
                    entry.bytes.chop(1);
            }
        }
        finishEntry();
        // The bar of a cut-off part is kept, so the entry splits as the whole one would: a name
        // this long then lies past the field position limit, as it does in the whole entry.
        if (entry.barInCutPart && !entry.bytes.contains('|'))
            entry.bytes.append('|');
        return std::move(entry.bytes);
    }

private:
    static bool isEntryEnd(char c) { return c == ',' || c == '\n' || c == '\r'; }

    struct Entry {
        QByteArray bytes;
        qsizetype room = WorldList::kMaxEntryBytes;
        bool cut = false;
        bool barInCutPart = false;
    };

    // True when a byte is waiting at m_pos; reads the next block once the buffer is used up.
    bool fill()
    {
        if (m_pos < m_buffer.size())
            return true;
        if (m_ended)
            return false;
        m_buffer.resize(kBlockBytes);
        const qint64 n = m_device.read(m_buffer.data(), kBlockBytes);
        m_ended = n <= 0;
        m_buffer.resize(n > 0 ? n : 0);
        m_pos = 0;
        return n > 0;
    }

    // Blanks before an entry are skipped, and an entry of blanks alone is empty, so a run of
    // blanks and entry ends holds no world.
    void skipBlanksAndEmptyEntries()
    {
        while (fill()) {
            const char c = m_buffer[m_pos];
            if (c != ' ' && c != '\t' && !isEntryEnd(c))
                return;
            ++m_pos;
        }
    }

    // Takes bytes up to (not including) the first that `isStop` accepts, or to the end of the input.
    template <typename Stop> void readUntil(Entry &entry, Stop isStop)
    {
        while (fill()) {
            const char *begin = m_buffer.constData() + m_pos;
            const char *end = m_buffer.constData() + m_buffer.size();
            const char *stop = std::find_if(begin, end, isStop);
            const auto length = qsizetype(stop - begin);
            const qsizetype kept = qMin(length, entry.room - entry.bytes.size());
            entry.bytes.append(begin, kept);
            if (length > kept) {
                entry.cut = true;
                entry.barInCutPart = entry.barInCutPart || std::find(begin + kept, stop, '|') != stop;
            }
            m_pos += length;
            if (stop != end)
                return;
        }
    }

    // One comma, or one line end (CR LF counts once).
    void finishEntry()
    {
        if (!fill())
            return;
        const char c = m_buffer[m_pos++];
        if (c == '\r' && fill() && m_buffer[m_pos] == '\n')
            ++m_pos;
    }

    QIODevice &m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_ended = false;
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

bool isSecureAddress(const QString &address, QString *rest)
{
    static const QString kMark = QStringLiteral("tls://");
    const bool secure = address.startsWith(kMark, Qt::CaseInsensitive);
    if (rest)
        *rest = secure ? address.mid(kMark.size()) : address;
    return secure;
}

QString shownName(const QString &name)
{
    if (name.size() <= kMaxShownNameChars)
        return name;
    qsizetype length = kMaxShownNameChars;
    if (name.at(length - 1).isHighSurrogate())
        --length;
    return name.left(length) + QChar(0x2026);
}

} // namespace WorldList
