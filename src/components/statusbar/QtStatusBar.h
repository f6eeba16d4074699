#pragma once

#include <QPointer>
#include <QStatusBar>

#include "components/statusbar/LockKeys.h"
#include "components/statusbar/StatusBar.h"

class QLabel;
class QTimer;
class StatusNotice;

// Five panels, each a label of its own so assistive technology reads their text (the tool tip is
// the description): the status line, CAPS, NUM (dimmed while the lock is off, and read with its
// state), the date and the time in the system's locale format. Each new status line is also
// announced, as a notification within the bar, so a screen reader speaks it without being asked.
class QtStatusBar final : public QStatusBar, public StatusBar {
    Q_OBJECT
public:
    explicit QtStatusBar(QWidget *parent = nullptr);

    void setStatusText(const QString &text) override;
    QString statusText() const override;

    // Panels 1..5 for tests and assistive technology; nullptr outside that range.
    QLabel *panel(int number) const;
    // What the last announcement said; empty before the first.
    QString lastNotice() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshLockKeys();
    void showLockKeys(const LockKeys::State &keys);
    void refreshClock();

    QLabel *m_status;
    QLabel *m_caps;
    QLabel *m_num;
    QLabel *m_date;
    QLabel *m_time;
    // The latest announcements, newest last; older ones go, once a screen reader has long read them.
    QList<QPointer<StatusNotice>> m_notices;
    QTimer *m_clockTimer; // fires at the next minute
    QTimer *m_lockTimer; // a read of the lock keys is due
};
