#include "GetKeyValue.h"

#include <QByteArray>

#include <array>

namespace about {
namespace {

    // Closes the key on every way out, the error one included.
    class OpenKey {
    public:
        OpenKey(Registry &registry, HKEY key)
            : m_registry(registry)
            , m_key(key)
        {
        }
        ~OpenKey() { m_registry.RegCloseKey(m_key); }
        OpenKey(const OpenKey &) = delete;
        OpenKey &operator=(const OpenKey &) = delete;

    private:
        Registry &m_registry;
        HKEY m_key;
    };

    quint32 littleEndian32(const std::array<quint8, kKeyValueBufferBytes> &buffer)
    {
        return quint32(buffer[0]) | quint32(buffer[1]) << 8 | quint32(buffer[2]) << 16
            | quint32(buffer[3]) << 24;
    }

} // namespace

std::optional<bool> GetKeyValue(
    Registry &registry, HKEY KeyRoot, const QString &KeyName, const QString &SubKeyRef, QString &KeyVal)
{
    HKEY hKey = 0;
    const QByteArray keyName = KeyName.toLocal8Bit();
    if (registry.RegOpenKeyExA(KeyRoot, keyName.constData(), 0, KEY_ALL_ACCESS_NO_DELETE, &hKey)
        != ERROR_SUCCESS) {
        KeyVal.clear();
        return false;
    }
    const OpenKey closer(registry, hKey);

    std::array<quint8, kKeyValueBufferBytes> buffer {};
    quint32 size = kKeyValueBufferBytes;
    quint32 type = REG_NONE;
    const QByteArray valueName = SubKeyRef.toLocal8Bit();
    // A backend claiming more bytes than the buffer holds is treated like data that did not fit.
    if (registry.RegQueryValueExA(hKey, valueName.constData(), nullptr, &type, buffer.data(), &size)
            != ERROR_SUCCESS
        || size > kKeyValueBufferBytes) {
        KeyVal.clear();
        return false;
    }
    if (size == 0)
        return std::nullopt;

    const auto *bytes = reinterpret_cast<const char *>(buffer.data());
    const int textBytes = static_cast<int>(buffer[size - 1] == 0 ? size - 1 : size);
    switch (type) {
    case REG_SZ:
        KeyVal = QString::fromLocal8Bit(bytes, textBytes);
        break;
    case REG_DWORD:
        // Bytes past a short value are the buffer's NULs, so they read as zero.
        KeyVal = QString::number(littleEndian32(buffer));
        break;
    default:
        break;
    }
    return true;
}

} // namespace about
