#pragma once

#include <atomic>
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
// written in the order it was pushed, in pieces: between `holdModel()` and `releaseModel()` the
// model stands still between two pieces, consistent though perhaps behind. Everything else must
// `settle()` first, after which the model is the caller's alone until the next push.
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
    // The writer gives way at its next piece (a mutex alone would let it take the model back
    // piece after piece while the holder waits).
    void holdModel();
    void releaseModel();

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
    std::condition_variable m_released; // the writer: no holder waits any more
    std::atomic<int> m_holders { 0 };
    std::thread m_thread; // last: started once everything above exists
};
