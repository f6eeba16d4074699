#pragma once

#include <QMessageBox>
#include <QString>

class QDialog;

// Every message box and modal dialog of the program goes through here, so that tests can
// answer them without a person.
class Prompts {
public:
    virtual ~Prompts() = default;
    // A modal message box; returns the button pressed.
    virtual QMessageBox::StandardButton message(const QString &text, const QString &title,
        QMessageBox::StandardButtons buttons, QMessageBox::Icon icon,
        QMessageBox::StandardButton defaultButton)
        = 0;
    // Runs `dialog` modally and returns its result code (QDialog::exec()'s).
    virtual int showModal(QDialog &dialog) = 0;
    // Asks for a file to write, suggesting `suggested`; empty when the player cancelled.
    virtual QString saveFileName(const QString &title, const QString &suggested) = 0;
};
