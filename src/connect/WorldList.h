#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class QIODevice;

// The world list file: entries end at a line end or a comma; spaces and tabs before an entry are
// skipped and after an unquoted entry trimmed; a double-quoted entry may hold commas; blank entries
// are not worlds. Each entry is name "|" address; the address is host ":" port.
namespace WorldList {

struct World {
    QString name;
    QString address;
};

constexpr int kMaxWorlds = 100;
// An entry longer than this ends the reading, as a failed read would: no real world line comes
// near it, and it keeps a garbage file from being pulled into memory whole.
constexpr qsizetype kMaxEntryBytes = 1 << 20;

// Reads at most kMaxWorlds worlds. Every failure is silent and ends the reading: the worlds read
// before it are kept. A name too long for the field position limit is kept with an empty address.
QVector<World> read(QIODevice &device);
// The same for a file; a missing or unreadable file gives no worlds.
QVector<World> readFile(const QString &path);

} // namespace WorldList
