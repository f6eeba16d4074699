#include "FakeRegistry.h"

#include <cstring>

void FakeRegistry::set(const QString &key, const QString &name, quint32 type, const QByteArray &bytes)
{
    m_keys[key.toLower()][name.toLower()] = Value { type, bytes };
}

void FakeRegistry::addKey(const QString &key) { m_keys[key.toLower()]; }

qint32 FakeRegistry::RegOpenKeyExA(
    about::HKEY hKey, const char *subKey, quint32 options, quint32 samDesired, about::HKEY *result)
{
    const QString key = QString::fromLocal8Bit(subKey ? subKey : "");
    qint32 rc = about::ERROR_SUCCESS;
    if (!result)
        rc = about::ERROR_INVALID_PARAMETER;
    else if (hKey != about::HKEY_LOCAL_MACHINE || !m_keys.contains(key.toLower()))
        rc = about::ERROR_FILE_NOT_FOUND;
    if (rc == about::ERROR_SUCCESS) {
        *result = m_next++;
        m_handles.insert(*result, key.toLower());
        openHandles.insert(*result);
    }
    log << QStringLiteral("Open %1 options=%2 access=0x%3 -> %4")
               .arg(key)
               .arg(options)
               .arg(samDesired, 0, 16)
               .arg(rc);
    return rc;
}

qint32 FakeRegistry::RegQueryValueExA(
    about::HKEY hKey, const char *valueName, quint32 *reserved, quint32 *type, quint8 *data, quint32 *cbData)
{
    const QString name = QString::fromLocal8Bit(valueName ? valueName : "");
    const quint32 room = cbData ? *cbData : 0;
    qint32 rc = about::ERROR_SUCCESS;
    const auto values = m_keys.constFind(m_handles.value(hKey));
    if (reserved || (data && !cbData)) {
        rc = about::ERROR_INVALID_PARAMETER;
    } else if (!m_handles.contains(hKey)) {
        rc = about::ERROR_INVALID_HANDLE;
    } else if (values == m_keys.constEnd() || !values->contains(name.toLower())) {
        rc = about::ERROR_FILE_NOT_FOUND;
    } else {
        const Value value = values->value(name.toLower());
        const auto size = static_cast<quint32>(value.bytes.size());
        if (type)
            *type = value.type;
        if (data && room < size)
            rc = about::ERROR_MORE_DATA;
        else if (data && size > 0)
            std::memcpy(data, value.bytes.constData(), size);
        if (cbData)
            *cbData = size;
    }
    log << QStringLiteral("Query %1 room=%2 -> %3").arg(name).arg(room).arg(rc);
    return rc;
}

qint32 FakeRegistry::RegCloseKey(about::HKEY hKey)
{
    const qint32 rc = m_handles.remove(hKey) ? about::ERROR_SUCCESS : about::ERROR_INVALID_HANDLE;
    openHandles.remove(hKey);
    log << QStringLiteral("Close -> %1").arg(rc);
    return rc;
}
