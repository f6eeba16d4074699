#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <QByteArray>

class VtModel;

// Writes host text into the model on a thread of its own, so that a flood's parsing and cell
// building overlap with reading the socket and cutting the markup on the GUI thread. Text is
// written in the order it was pushed. The model is written in pieces, each under `modelMutex()`:
// whoever holds that mutex sees the model between two pieces, consistent though perhaps behind.
// Everything else must `settle()` first, after which the model is the caller's alone until the
// next push.
class VtBackgroundWriter {
public:
    // `written` runs on the writer's thread after each pushed text, outside every lock here.
    VtBackgroundWriter(VtModel &model, std::function<void()> written);
    // Drops what waits, finishes the piece being written and stops the thread.
    ~VtBackgroundWriter();

    VtBackgroundWriter(const VtBackgroundWriter &) = delete;
    VtBackgroundWriter &operator=(const VtBackgroundWriter &) = delete;

    // Queues `utf8`. Waits while more than a bound of text is already waiting, so memory stays
    // bounded when the host outruns the model; `mayWait` false queues at once (the caller holds
    // the model mutex, which the writer needs to make room).
    void push(QByteArray utf8, bool mayWait = true);
    // Waits until every pushed text is in the model.
    void settle();
    // Something pushed is not yet in the model.
    bool busy() const;
    std::mutex &modelMutex() { return m_modelMutex; }

private:
    void run();

    VtModel &m_model;
    std::function<void()> m_written;

    mutable std::mutex m_queueMutex;
    std::condition_variable m_wake; // the writer: text waits or it must stop
    std::condition_variable m_progress; // pushers and settlers: the queue shrank or ran empty
    std::deque<QByteArray> m_queue;
    std::size_t m_queuedBytes = 0;
    bool m_writing = false;
    bool m_stop = false;

    std::mutex m_modelMutex;
    std::thread m_thread; // last: started once everything above exists
};
