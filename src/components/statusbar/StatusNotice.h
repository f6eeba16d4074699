#pragma once

#include <QWidget>

// One announcement of the status line to assistive technology. Orca 43 speaks, without being
// asked, an object of the notification role that becomes showing (its name); a status bar label
// whose text changes is only read when the player asks for the bar. So each new status text gets
// one of these, empty and of no size, exposed as a notification named by that text and shown.
// Its name never changes: a screen reader reads it when it comes to the event, by which time the
// status line may say something else.
class StatusNotice final : public QWidget {
    Q_OBJECT
public:
    // Shown at once when `parent` is; `text` is what it says.
    StatusNotice(const QString &text, QWidget *parent);
    // Registers the factory once per process; every StatusNotice then gets the notification role.
    static void install();

    QString text() const { return m_text; }

private:
    QString m_text;
};
