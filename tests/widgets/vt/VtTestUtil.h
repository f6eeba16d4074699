#pragma once

#include <QObject>
#include <QStringList>

#include "components/vt/Terminal.h"

// TypedData and AnswerData pass their text by reference, which QSignalSpy cannot record; this does.
struct TypedRecorder {
    explicit TypedRecorder(Terminal *terminal)
    {
        QObject::connect(terminal, &Terminal::TypedData, terminal, [this](QString &text) { sent << text; });
        QObject::connect(
            terminal, &Terminal::AnswerData, terminal, [this](QString &text) { answered << text; });
    }
    QStringList sent; // typed
    QStringList answered; // answers to queries
};

inline void writeUtf8(Terminal &t, const char *utf8)
{
    QString text = QString::fromUtf8(utf8);
    t.WriteText(text);
}
