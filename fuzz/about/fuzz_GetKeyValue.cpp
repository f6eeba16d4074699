// Input: one byte choosing the value's type, then the value's bytes. Checks the rules that hold
// for any bytes: the key is always closed, oversized data reads as missing, empty data is an
// error that leaves the text alone, and strings lose at most their one trailing NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FakeRegistry.h"
#include "about/GetKeyValue.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const quint32 type = data[0] % 6;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    const QString key = QStringLiteral("SOFTWARE\\Fuzz");
    FakeRegistry registry;
    registry.set(key, QStringLiteral("V"), type, bytes);
    const QString before = QStringLiteral("before");
    QString text = before;

    const auto result
        = about::GetKeyValue(registry, about::HKEY_LOCAL_MACHINE, key, QStringLiteral("V"), text);

    check(registry.openHandles.isEmpty());
    if (bytes.isEmpty()) {
        check(!result && text == before);
    } else if (bytes.size() > int(about::kKeyValueBufferBytes)) {
        check(result == false && text.isEmpty());
    } else {
        check(result == true);
        if (type == about::REG_SZ) {
            const QByteArray kept = bytes.endsWith('\0') ? bytes.chopped(1) : bytes;
            check(text == QString::fromLocal8Bit(kept));
        } else if (type == about::REG_DWORD) {
            bool ok = false;
            text.toUInt(&ok);
            check(ok);
        } else {
            check(text == before);
        }
    }
    return 0;
}
