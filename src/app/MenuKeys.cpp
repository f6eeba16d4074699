#include "MenuKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

namespace {

bool isAlt(const QEvent *event)
{
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Alt || key == Qt::Key_Meta;
}

} // namespace

bool MenuKeys::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Shortcuts are matched on the original event, before the bridge can hold it back.
        if (event->spontaneous() && isAlt(event))
            ++m_altPressed;
        break;
    case QEvent::Show:
        if (m_altDelivered < m_altPressed && qobject_cast<QMenu *>(watched)) {
            m_openedEarly = static_cast<QMenu *>(watched);
            m_openedEarlyAt = m_altPressed;
        }
        break;
    case QEvent::KeyPress:
        // Counted once, where the press first arrives: at its window.
        if (isAlt(event) && watched->isWindowType()) {
            const bool late = m_openedEarly && m_altDelivered < m_openedEarlyAt
                && QApplication::activePopupWidget() == m_openedEarly;
            m_altDelivered = std::min(m_altDelivered + 1, m_altPressed);
            if (late) {
                m_openedEarly = nullptr;
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
