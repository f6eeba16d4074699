#pragma once

#include <QObject>
#include <QPointer>

class QMenu;

// Keeps a late Alt key press from closing the menu that its own Alt+letter chord opened.
// With a screen reader running, Qt's accessibility bridge holds each key press until the reader
// has seen it and then delivers it again, late; the menu bar's mnemonics act at once, on the
// original event. So the Alt of Alt+H can arrive after Host has opened, and an Alt press in an
// open menu closes it: the next keys then go to the bare menu bar (Down does nothing, Return
// reopens Host), the more often the busier the reader is, as it is just after a dialog closed.
// Installed on the application; without the bridge every press arrives in order and nothing is
// held back.
class MenuKeys final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qint64 m_altPressed = 0; // Alt presses as they happened
    qint64 m_altDelivered = 0; // Alt presses that have reached a window
    QPointer<QMenu> m_openedEarly; // shown while an Alt press was still on its way
    qint64 m_openedEarlyAt = 0;
};
