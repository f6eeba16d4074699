#pragma once

#include <QString>

namespace about {

// Show style of a program started normally and activated.
constexpr qint32 SW_SHOWNORMAL = 1;

// Starts other programs; the About box's one way of doing so, so that tests can watch it.
class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Starts `program` (a path, used as it is) with no arguments as a new process that runs on
    // its own; `showStyle` is how its first window should appear where the platform lets us say
    // so. true once the program runs; false when it cannot be started.
    virtual bool startDetached(const QString &program, qint32 showStyle) = 0;
};

// The real starter: executes the program directly, never through a shell, so nothing in the
// path is interpreted. The show style has no equivalent for X11 programs and is not passed on.
class DesktopProcessStarter final : public ProcessStarter {
public:
    bool startDetached(const QString &program, qint32 showStyle) override;
};

// Whether `path` names an ordinary file: a regular file (after symbolic links), not a folder or
// a device, and not hidden, which here means a name beginning with a dot.
bool isOrdinaryFile(const QString &path);

} // namespace about
