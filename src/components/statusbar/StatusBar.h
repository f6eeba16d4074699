#pragma once

#include <QString>

// The status line: the first panel of the main window's status bar. The other panels
// (lock keys, date, time) are kept current by the bar itself.
class StatusBar {
public:
    virtual ~StatusBar() = default;
    // Replaces the whole text of the first panel.
    virtual void setStatusText(const QString &text) = 0;
    virtual QString statusText() const = 0;
};
