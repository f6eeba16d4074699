#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include "components/system/Registry.h"

namespace about {

// The key and value under which the system-information program is found.
extern const char *const kSysInfoKey; // "SOFTWARE\Microsoft\Shared Tools\MSINFO"
extern const char *const kSysInfoValue; // "PATH"
extern const char *const kSysInfoFolderKey; // "SOFTWARE\Microsoft\Shared Tools Location"
extern const char *const kSysInfoFolderValue; // "MSINFO"

// A read-only view of this desktop as a registry. kSysInfoKey exists only while one of the
// candidate programs is installed, and its kSysInfoValue then holds that program's full path;
// the first candidate found wins. The folder key never exists here. Nothing can be written.
class DesktopRegistry final : public Registry {
public:
    // Well-known system-information programs, best first.
    static QStringList defaultSysInfoPrograms();

    // Looks for `candidates` in `searchFolders`, or on PATH when that is empty. The look-up
    // happens each time the key is opened, so a program installed meanwhile is found.
    explicit DesktopRegistry(
        QStringList candidates = defaultSysInfoPrograms(), QStringList searchFolders = {});

    qint32 RegOpenKeyExA(
        HKEY hKey, const char *subKey, quint32 options, quint32 samDesired, HKEY *result) override;
    qint32 RegQueryValueExA(HKEY hKey, const char *valueName, quint32 *reserved, quint32 *type, quint8 *data,
        quint32 *cbData) override;
    qint32 RegCloseKey(HKEY hKey) override;

private:
    QString findSysInfoProgram() const;

    QStringList m_candidates;
    QStringList m_searchFolders;
    QHash<HKEY, QByteArray> m_open; // handle -> the path value as the key held it when opened
    HKEY m_next = 0x100;
};

} // namespace about
