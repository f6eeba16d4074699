#pragma once

#include <QStringList>

#include "components/statusbar/StatusBar.h"

// Keeps every status text in order.
class FakeStatusBar : public StatusBar {
public:
    void setStatusText(const QString &text) override { texts << text; }
    QString statusText() const override { return texts.isEmpty() ? QString() : texts.last(); }

    QStringList texts;
};
