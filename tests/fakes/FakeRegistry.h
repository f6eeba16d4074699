#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QStringList>

#include "components/system/Registry.h"

// A registry from a table of keys below HKEY_LOCAL_MACHINE and raw byte values. Names match
// without regard to case. Every call is logged as text, and open handles are tracked so that a
// test can see that each key was closed.
class FakeRegistry : public about::Registry {
public:
    struct Value {
        quint32 type;
        QByteArray bytes;
    };
    // Adds (or replaces) a value; the key comes into being with its first value.
    void set(const QString &key, const QString &name, quint32 type, const QByteArray &bytes);
    void addKey(const QString &key); // a key without values

    qint32 RegOpenKeyExA(about::HKEY hKey, const char *subKey, quint32 options, quint32 samDesired,
        about::HKEY *result) override;
    qint32 RegQueryValueExA(about::HKEY hKey, const char *valueName, quint32 *reserved, quint32 *type,
        quint8 *data, quint32 *cbData) override;
    qint32 RegCloseKey(about::HKEY hKey) override;

    QStringList
        log; // "Open SOFTWARE\x options=0 access=0x2003f -> 0", "Query PATH room=1024 -> 0", "Close -> 0"
    QSet<about::HKEY> openHandles;

private:
    QMap<QString, QMap<QString, Value>> m_keys; // lower-case key -> lower-case name -> value
    QMap<about::HKEY, QString> m_handles;
    about::HKEY m_next = 0x40;
};
