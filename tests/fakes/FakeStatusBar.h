#pragma once

#include <QStringList>

#include "components/statusbar/StatusBar.h"

// Keeps every status text in order; registers itself as the status line while it lives.
class FakeStatusBar : public StatusBar {
public:
    FakeStatusBar();
    ~FakeStatusBar() override;
    void setStatusText(const QString &text) override { texts << text; }
    QString statusText() const override { return texts.isEmpty() ? QString() : texts.last(); }

    QStringList texts;
};
