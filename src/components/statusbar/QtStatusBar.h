#pragma once

#include <QStatusBar>

#include "components/statusbar/StatusBar.h"

class QLabel;
class QTimer;

// Five panels, each a label of its own so assistive technology can read them: the status line,
// CAPS, NUM (dimmed while the lock is off), the date and the time in the system's locale format.
class QtStatusBar final : public QStatusBar, public StatusBar {
    Q_OBJECT
public:
    explicit QtStatusBar(QWidget *parent = nullptr);

    void setStatusText(const QString &text) override;
    QString statusText() const override;

    // Panels 1..5 for tests and assistive technology; nullptr outside that range.
    QLabel *panel(int number) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshLockKeys();
    void refreshClock();

    QLabel *m_status;
    QLabel *m_caps;
    QLabel *m_num;
    QLabel *m_date;
    QLabel *m_time;
    QTimer *m_clockTimer; // fires at the next minute
    QTimer *m_lockTimer; // a read of the lock keys is due
};
