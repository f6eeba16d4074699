#include "FakeProcessStarter.h"

bool FakeProcessStarter::startDetached(const QString &program, qint32 showStyle)
{
    log << QStringLiteral("start %1 style=%2").arg(program).arg(showStyle);
    return succeeds && !program.isEmpty();
}
