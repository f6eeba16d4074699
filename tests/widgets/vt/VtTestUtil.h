#pragma once

#include <QObject>
#include <QStringList>

#include "components/vt/Terminal.h"

// TypedData passes its text by reference, which QSignalSpy cannot record; this does.
struct TypedRecorder {
    explicit TypedRecorder(Terminal *terminal)
    {
        QObject::connect(terminal, &Terminal::TypedData, terminal, [this](QString &text) { sent << text; });
    }
    QStringList sent;
};

inline void writeUtf8(Terminal &t, const char *utf8)
{
    QString text = QString::fromUtf8(utf8);
    t.WriteText(text);
}
