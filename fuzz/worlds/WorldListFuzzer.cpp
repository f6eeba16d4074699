#include <cstddef>
#include <cstdint>

#include <QBuffer>
#include <QByteArray>

#include "connect/WorldList.h"

// The world list as a file would give it; the reader must take any bytes without throwing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return 0;
    const QVector<WorldList::World> worlds = WorldList::read(buffer);
    if (worlds.size() > WorldList::kMaxWorlds)
        __builtin_trap();
    for (const WorldList::World &world : worlds) {
        // Nothing read can be longer than the file.
        if (world.name.size() + world.address.size() > static_cast<qsizetype>(size))
            __builtin_trap();
    }
    return 0;
}
