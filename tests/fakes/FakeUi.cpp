#include "FakeUi.h"

#include <QDialog>

void FakeEventPump::processPending()
{
    ++calls;
    if (!pending.isEmpty())
        pending.takeFirst()();
}

QMessageBox::StandardButton FakePrompts::message(const QString &text, const QString &title,
    QMessageBox::StandardButtons buttons, QMessageBox::Icon icon, QMessageBox::StandardButton defaultButton)
{
    messages.append({ text, title, buttons, icon, defaultButton });
    mostOpenMessages = qMax(mostOpenMessages, ++openMessages);
    if (whileMessageOpen)
        whileMessageOpen();
    --openMessages;
    if (!answers.isEmpty())
        return answers.takeFirst();
    return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
}

int FakePrompts::showModal(QDialog &dialog)
{
    dialogs << dialog.objectName();
    if (dialogScript)
        return dialogScript(dialog);
    dialog.reject();
    return QDialog::Rejected;
}

QString FakePrompts::saveFileName(const QString &title, const QString &)
{
    fileQuestions << title;
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}
