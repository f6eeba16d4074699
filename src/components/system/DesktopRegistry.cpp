#include "DesktopRegistry.h"

#include <QStandardPaths>

#include <cstring>

namespace about {

const char *const kSysInfoKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
const char *const kSysInfoValue = "PATH";
const char *const kSysInfoFolderKey = "SOFTWARE\\Microsoft\\Shared Tools Location";
const char *const kSysInfoFolderValue = "MSINFO";

QStringList DesktopRegistry::defaultSysInfoPrograms()
{
    // Hardware and system summaries first; the desktops' own monitors are the fallback.
    return { QStringLiteral("hardinfo2"), QStringLiteral("hardinfo"), QStringLiteral("kinfocenter"),
        QStringLiteral("gnome-system-monitor"), QStringLiteral("mate-system-monitor") };
}

DesktopRegistry::DesktopRegistry(QStringList candidates, QStringList searchFolders)
    : m_candidates(std::move(candidates))
    , m_searchFolders(std::move(searchFolders))
{
}

QString DesktopRegistry::findSysInfoProgram() const
{
    for (const QString &name : m_candidates) {
        const QString found = QStandardPaths::findExecutable(name, m_searchFolders);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

qint32 DesktopRegistry::RegOpenKeyExA(HKEY hKey, const char *subKey, quint32, quint32, HKEY *result)
{
    if (!result || !subKey)
        return ERROR_INVALID_PARAMETER;
    if (hKey != HKEY_LOCAL_MACHINE || qstricmp(subKey, kSysInfoKey) != 0)
        return ERROR_FILE_NOT_FOUND;
    const QString program = findSysInfoProgram();
    if (program.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    *result = m_next++;
    m_open.insert(*result, program.toLocal8Bit());
    return ERROR_SUCCESS;
}

qint32 DesktopRegistry::RegQueryValueExA(
    HKEY hKey, const char *valueName, quint32 *reserved, quint32 *type, quint8 *data, quint32 *cbData)
{
    if (reserved || (data && !cbData))
        return ERROR_INVALID_PARAMETER;
    const auto found = m_open.constFind(hKey);
    if (found == m_open.constEnd())
        return ERROR_INVALID_HANDLE;
    if (!valueName || qstricmp(valueName, kSysInfoValue) != 0)
        return ERROR_FILE_NOT_FOUND;
    // Stored as a string with its terminating NUL.
    const auto needed = static_cast<quint32>(found->size() + 1);
    if (type)
        *type = REG_SZ;
    if (data && *cbData < needed) {
        *cbData = needed;
        return ERROR_MORE_DATA;
    }
    if (data)
        std::memcpy(data, found->constData(), needed);
    if (cbData)
        *cbData = needed;
    return ERROR_SUCCESS;
}

qint32 DesktopRegistry::RegCloseKey(HKEY hKey)
{
    if (hKey == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    return m_open.remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

} // namespace about
