#pragma once

#include <QtGlobal>

// A small registry of keys and typed values, with the call shapes and return codes of the
// services the About box was written against. Handles are 32-bit numbers; the root handle is
// predefined and needs no opening.
namespace about {

using HKEY = quint32;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

// Return codes.
constexpr qint32 ERROR_SUCCESS = 0;
constexpr qint32 ERROR_FILE_NOT_FOUND = 2;
constexpr qint32 ERROR_INVALID_HANDLE = 6;
constexpr qint32 ERROR_INVALID_PARAMETER = 87;
constexpr qint32 ERROR_MORE_DATA = 234;

// Value types.
constexpr quint32 REG_NONE = 0;
constexpr quint32 REG_SZ = 1;
constexpr quint32 REG_EXPAND_SZ = 2;
constexpr quint32 REG_BINARY = 3;
constexpr quint32 REG_DWORD = 4;

// READ_CONTROL with query value, set value, create subkey, enumerate subkeys, notify and
// create link: the access the About box asks for.
constexpr quint32 KEY_ALL_ACCESS_NO_DELETE = 0x0002003Fu;

class Registry {
public:
    virtual ~Registry() = default;
    // Opens subKey (backslash-separated, letters without regard to case) below hKey into
    // *result. ERROR_SUCCESS, or ERROR_FILE_NOT_FOUND for a key that is not there.
    virtual qint32 RegOpenKeyExA(
        HKEY hKey, const char *subKey, quint32 options, quint32 samDesired, HKEY *result)
        = 0;
    // Reads value valueName of an open key: its type into *type, its bytes into data (room for
    // *cbData bytes) and its size into *cbData. A value larger than *cbData gives
    // ERROR_MORE_DATA with the size needed in *cbData; a missing one ERROR_FILE_NOT_FOUND.
    // `reserved` must be null. type and data may be null.
    virtual qint32 RegQueryValueExA(
        HKEY hKey, const char *valueName, quint32 *reserved, quint32 *type, quint8 *data, quint32 *cbData)
        = 0;
    // ERROR_SUCCESS, or ERROR_INVALID_HANDLE for a handle that is not open.
    virtual qint32 RegCloseKey(HKEY hKey) = 0;
};

} // namespace about
