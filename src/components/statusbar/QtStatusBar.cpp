#include "QtStatusBar.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>

#include "components/statusbar/LockKeys.h"
#include "components/statusbar/StatusNotice.h"

namespace {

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

// The clock shows hours and minutes, as it is only woken at the minute; some locales' short format
// (the C locale's among them) has seconds as well.
QString minutesFormat(const QLocale &locale)
{
    static const QRegularExpression seconds(QStringLiteral("[.:]?s{1,2}"));
    return locale.timeFormat(QLocale::ShortFormat).remove(seconds);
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
    , m_clockTimer(new QTimer(this))
    , m_lockTimer(new QTimer(this))
{
    setSizeGripEnabled(false);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setMinimumWidth(1);
    addWidget(m_status, 1);
    addPermanentWidget(m_caps);
    addPermanentWidget(m_num);
    addPermanentWidget(m_date);
    addPermanentWidget(m_time);
    // The clock is woken at each new minute and at no other time: a coarse timer could show the
    // old minute for seconds.
    m_clockTimer->setSingleShot(true);
    m_clockTimer->setTimerType(Qt::PreciseTimer);
    connect(m_clockTimer, &QTimer::timeout, this, &QtStatusBar::refreshClock);
    m_lockTimer->setSingleShot(true);
    connect(m_lockTimer, &QTimer::timeout, this, &QtStatusBar::refreshLockKeys);
    if (qApp)
        qApp->installEventFilter(this);
    refreshLockKeys();
    refreshClock();
}

// A lock can only change with a key, ours or one pressed while another program had the keyboard,
// so the locks are taken from each key's own modifier state (no round trip to the X server on the
// way of a key's echo), and read from the server after a lock key itself and whenever the
// application is back in front, never by polling. That read waits for the next turn of the event
// loop, after the event's own work.
bool QtStatusBar::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (const auto keys = LockKeys::fromKeyEvent(*static_cast<QKeyEvent *>(event)))
            showLockKeys(*keys);
        else if (!m_lockTimer->isActive())
            m_lockTimer->start(0);
        break;
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
    case QEvent::ApplicationStateChange:
        if (!m_lockTimer->isActive())
            m_lockTimer->start(0);
        break;
    default:
        break;
    }
    return QStatusBar::eventFilter(watched, event);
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

void QtStatusBar::refreshLockKeys() { showLockKeys(LockKeys::read()); }

void QtStatusBar::showLockKeys(const LockKeys::State &keys)
{
    m_caps->setEnabled(keys.caps);
    m_num->setEnabled(keys.num);
    // Dimming is not read: the state is in the name, beside the panel's text.
    setNameOnce(m_caps, keys.caps ? tr("CAPS on") : tr("CAPS off"));
    setNameOnce(m_num, keys.num ? tr("NUM on") : tr("NUM off"));
}

void QtStatusBar::refreshClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    m_date->setText(locale.toString(now.date(), QLocale::ShortFormat));
    m_time->setText(locale.toString(now.time(), minutesFormat(locale)));
    // Aimed a little past the minute, so that a timer firing a hair early still shows the new one;
    // measured afresh each time, so a clock set forward or back is followed within a minute.
    constexpr qint64 kMinuteMs = 60 * 1000;
    constexpr qint64 kPastMs = 20;
    const qint64 intoMinute = now.time().msecsSinceStartOfDay() % kMinuteMs;
    m_clockTimer->start(int(kMinuteMs - intoMinute + kPastMs));
}
