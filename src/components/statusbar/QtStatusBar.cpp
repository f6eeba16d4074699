#include "QtStatusBar.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QTimer>

#include "components/statusbar/LockKeys.h"
#include "components/statusbar/StatusNotice.h"

namespace {

// Lock keys change without any event reaching us, so they are polled; a quarter second
// feels immediate and costs nothing.
constexpr int kRefreshMs = 250;
// A burst of status lines is read one by one, later: each keeps its object until then.
constexpr int kNoticesKept = 8;

QLabel *makePanel(QWidget *parent, const QString &text, const QString &toolTip, const QString &name)
{
    auto *label = new QLabel(text, parent);
    label->setToolTip(toolTip);
    // The name stays unset, so what is read is the panel's text.
    label->setAccessibleDescription(toolTip);
    label->setObjectName(name);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setContentsMargins(4, 0, 4, 0);
    return label;
}

// Each setting of a name is an event on the accessibility bus, even when the name stays the same.
void setNameOnce(QWidget *widget, const QString &name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

} // namespace

QtStatusBar::QtStatusBar(QWidget *parent)
    : QStatusBar(parent)
    , m_status(makePanel(this, tr("Welcome to Gravewind!"), tr("Status display panel"), "panelStatus"))
    , m_caps(makePanel(this, QStringLiteral("CAPS"), tr("Caps Lock key indicator"), "panelCapsLock"))
    , m_num(makePanel(this, QStringLiteral("NUM"), tr("Num Lock key indicator"), "panelNumLock"))
    , m_date(makePanel(this, QString(), tr("Date"), "panelDate"))
    , m_time(makePanel(this, QString(), tr("Time"), "panelTime"))
    , m_timer(new QTimer(this))
{
    setSizeGripEnabled(false);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setMinimumWidth(1);
    addWidget(m_status, 1);
    addPermanentWidget(m_caps);
    addPermanentWidget(m_num);
    addPermanentWidget(m_date);
    addPermanentWidget(m_time);
    connect(m_timer, &QTimer::timeout, this, &QtStatusBar::refresh);
    m_timer->start(kRefreshMs);
    refresh();
}

void QtStatusBar::setStatusText(const QString &text)
{
    // A sighted player notices only a text that changes; the same text again is not news.
    const bool changed = text != m_status->text();
    m_status->setText(text);
    if (!changed || text.isEmpty())
        return;
    m_notices.append(new StatusNotice(text, this));
    while (m_notices.size() > kNoticesKept) {
        if (StatusNotice *old = m_notices.takeFirst())
            old->deleteLater();
    }
}

QString QtStatusBar::lastNotice() const
{
    return m_notices.isEmpty() || !m_notices.last() ? QString() : m_notices.last()->text();
}

QString QtStatusBar::statusText() const { return m_status->text(); }

QLabel *QtStatusBar::panel(int number) const
{
    switch (number) {
    case 1:
        return m_status;
    case 2:
        return m_caps;
    case 3:
        return m_num;
    case 4:
        return m_date;
    case 5:
        return m_time;
    default:
        return nullptr;
    }
}

void QtStatusBar::refresh()
{
    const LockKeys::State keys = LockKeys::read();
    m_caps->setEnabled(keys.caps);
    m_num->setEnabled(keys.num);
    // Dimming is not read: the state is in the name, beside the panel's text.
    setNameOnce(m_caps, keys.caps ? tr("CAPS on") : tr("CAPS off"));
    setNameOnce(m_num, keys.num ? tr("NUM on") : tr("NUM off"));
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    m_date->setText(locale.toString(now.date(), QLocale::ShortFormat));
    m_time->setText(locale.toString(now.time(), QLocale::ShortFormat));
}
