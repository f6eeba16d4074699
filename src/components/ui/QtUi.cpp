#include "QtUi.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QFileDialog>

void QtEventPump::processPending() { QCoreApplication::processEvents(); }

QMessageBox::StandardButton QtPrompts::message(const QString &text, const QString &title,
    QMessageBox::StandardButtons buttons, QMessageBox::Icon icon, QMessageBox::StandardButton defaultButton)
{
    // No owner window: the box is application-modal on its own.
    QMessageBox box(icon, title, text, buttons);
    box.setDefaultButton(defaultButton);
    box.setWindowModality(Qt::ApplicationModal);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

int QtPrompts::showModal(QDialog &dialog)
{
    dialog.setWindowModality(Qt::ApplicationModal);
    return dialog.exec();
}

QString QtPrompts::saveFileName(const QString &title, const QString &suggested)
{
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, suggested);
}

void QtMousePointer::setBusy()
{
    // One level only: a second busy request must not need two restores.
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtMousePointer::setDefault()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}
