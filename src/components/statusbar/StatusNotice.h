#pragma once

#include <QWidget>

// An announcement of the status line to assistive technology. Orca 43 speaks, without being
// asked, an object of the notification role that becomes showing (its name and its description);
// a status bar label whose text changes is only read when the player asks for the bar. So this
// widget, empty and of no size, is shown again with each new status text and is exposed as a
// notification named by that text.
class StatusNotice final : public QWidget {
    Q_OBJECT
public:
    explicit StatusNotice(QWidget *parent);
    // Registers the factory once per process; every StatusNotice then gets the notification role.
    static void install();

    // Says `text`; nothing for the empty text.
    void announce(const QString &text);
    QString text() const { return m_text; }

private:
    QString m_text;
};
