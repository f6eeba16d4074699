#pragma once

#include <QStringList>

#include "about/SysInfoLauncher.h"

// Records each start as "start <program> style=<n>" and answers with `succeeds`.
class FakeProcessStarter : public about::ProcessStarter {
public:
    bool startDetached(const QString &program, qint32 showStyle) override;

    bool succeeds = true;
    QStringList log;
};
