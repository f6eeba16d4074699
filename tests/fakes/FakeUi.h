#pragma once

#include <functional>

#include <QStringList>

#include "components/ui/EventPump.h"
#include "components/ui/MousePointer.h"
#include "components/ui/Prompts.h"

// Each processPending() call runs the next queued action (or nothing), so a test can deliver a
// nested event exactly where a handler lets waiting events run.
class FakeEventPump : public EventPump {
public:
    void processPending() override;
    int calls = 0;
    QList<std::function<void()>> pending;
};

// Answers message boxes with a scripted button and runs modal dialogs through a script.
class FakePrompts : public Prompts {
public:
    struct Shown {
        QString text;
        QString title;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton defaultButton;
    };
    QMessageBox::StandardButton message(const QString &text, const QString &title,
        QMessageBox::StandardButtons buttons, QMessageBox::Icon icon,
        QMessageBox::StandardButton defaultButton) override;
    int showModal(QDialog &dialog) override;
    QString saveFileName(const QString &title, const QString &suggested) override;

    QList<Shown> messages;
    QStringList fileNames; // taken in order; cancelled when empty
    QStringList fileQuestions; // the titles asked
    QList<QMessageBox::StandardButton> answers; // taken in order; OK/Yes when empty
    // Runs while a message box is "open", as the event loop of a real one would.
    std::function<void()> whileMessageOpen;
    int openMessages = 0;
    int mostOpenMessages = 0; // the most boxes open at once, one on top of another
    // Runs while the dialog is "open"; returns the dialog's result. Default: closed by its box.
    std::function<int(QDialog &)> dialogScript;
    QStringList dialogs; // object names of the dialogs shown
};

class FakeMousePointer : public MousePointer {
public:
    void setBusy() override { log << QStringLiteral("busy"); }
    void setDefault() override { log << QStringLiteral("default"); }
    QStringList log;
};
