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
// Of a longer entry only this many bytes are kept and the rest up to its end is passed over, so
// a garbage file is never pulled into memory whole; the entry is still listed. No real world line
// comes near it.
constexpr qsizetype kMaxEntryBytes = 1 << 20;
// The most characters of a name the list shows: Qt lays out an item's whole text, with a font
// looked up for each character no font has, at every size calculation and repaint.
constexpr qsizetype kMaxShownNameChars = 100;

// A world's address may begin "tls://" (any letter case): the world is reached over TLS. No
// address of that form can be reached today, so the mark changes the meaning of no working line.
// `rest` gets the address without the mark.
bool isSecureAddress(const QString &address, QString *rest = nullptr);

// Reads at most kMaxWorlds worlds. Every failure is silent and ends the reading: the worlds read
// before it are kept. A name too long for the field position limit is kept with an empty address.
QVector<World> read(QIODevice &device);
// The same for a file; a missing or unreadable file gives no worlds.
QVector<World> readFile(const QString &path);

// `name` as the list shows it: a name longer than kMaxShownNameChars is cut there, never inside a
// character of two UTF-16 units, and ends in an ellipsis ("\u2026").
QString shownName(const QString &name);

} // namespace WorldList
