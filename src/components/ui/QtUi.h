#pragma once

#include "components/ui/EventPump.h"
#include "components/ui/MousePointer.h"
#include "components/ui/Prompts.h"

// The real seams: Qt's event loop, message boxes and override cursor.
class QtEventPump final : public EventPump {
public:
    void processPending() override;
};

class QtPrompts final : public Prompts {
public:
    QMessageBox::StandardButton message(const QString &text, const QString &title,
        QMessageBox::StandardButtons buttons, QMessageBox::Icon icon,
        QMessageBox::StandardButton defaultButton) override;
    int showModal(QDialog &dialog) override;
    QString saveFileName(const QString &title, const QString &suggested) override;
};

class QtMousePointer final : public MousePointer {
public:
    void setBusy() override;
    void setDefault() override;
};
