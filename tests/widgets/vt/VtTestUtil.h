#pragma once

#include <random>

#include <QImage>
#include <QObject>
#include <QScreen>
#include <QStringList>
#include <QTest>

#include "components/vt/Terminal.h"
#include "components/vt/VtWidget.h"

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

// Waits until no paint is due and the one just done has been handled.
inline void settlePaint(VtWidget &w)
{
    QTRY_VERIFY(!w.paintPending());
    QCoreApplication::processEvents();
}

// What the window system shows of the widget, and what Qt's painting of it draws.
inline QImage shownPixels(QWidget &w)
{
    return w.screen()
        ->grabWindow(w.winId(), 0, 0, w.width(), w.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
inline QImage paintedPixels(QWidget &w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// `count` numbered lines in the seven colours, up to `longest` - 1 '#' long, each followed at
// random by a settled paint, a forced one (which finds the model ahead of the damage taken) or
// none: the ways a scroll's pixels can meet the rows painted after it.
inline void writeColouredLines(VtWidget &w, int count, unsigned seed, int longest)
{
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i) {
        writeUtf8(w,
            QStringLiteral("\x1b[3%1mline %2 %3\x1b[0m\r\n")
                .arg(i % 7 + 1)
                .arg(i)
                .arg(QString(int(random() % unsigned(longest)), QLatin1Char('#')))
                .toUtf8()
                .constData());
        switch (random() % 4) {
        case 0:
            settlePaint(w);
            break;
        case 1:
            w.repaint();
            break;
        default:
            break;
        }
    }
}
