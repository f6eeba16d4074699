#include "components/vt/VtBackgroundWriter.h"

#include <algorithm>
#include <utility>

#include "components/vt/VtModel.h"

namespace {

// Text waiting beyond this makes the pusher wait: a few of the telnet session's reads.
constexpr std::size_t kMaxQueuedBytes = 1 << 20;
// The model is let go between pieces, so a paint waits at most for one piece (a fraction of a
// millisecond) rather than for a whole read of a flood.
constexpr qsizetype kPieceBytes = 16 * 1024;

} // namespace

VtBackgroundWriter::VtBackgroundWriter(VtModel &model, std::function<void()> written)
    : m_model(model)
    , m_written(std::move(written))
    , m_thread([this] { run(); })
{
}

VtBackgroundWriter::~VtBackgroundWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stop = true;
        m_queue.clear();
        m_queuedBytes = 0;
    }
    m_wake.notify_one();
    m_thread.join();
}

void VtBackgroundWriter::push(QByteArray utf8, bool mayWait)
{
    if (utf8.isEmpty())
        return;
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (mayWait)
        m_progress.wait(lock, [this] { return m_queuedBytes <= kMaxQueuedBytes; });
    m_queuedBytes += static_cast<std::size_t>(utf8.size());
    m_queue.push_back(std::move(utf8));
    lock.unlock();
    m_wake.notify_one();
}

void VtBackgroundWriter::settle()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_progress.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

void VtBackgroundWriter::holdModel()
{
    m_holders.fetch_add(1);
    m_modelMutex.lock();
}

void VtBackgroundWriter::releaseModel()
{
    // Counted down while the mutex is held: the writer cannot be between its look at the count
    // and its wait, so the notice is never lost.
    m_holders.fetch_sub(1);
    m_modelMutex.unlock();
    m_released.notify_one();
}

bool VtBackgroundWriter::busy() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return !m_queue.empty() || m_writing;
}

void VtBackgroundWriter::run()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        const QByteArray text = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= static_cast<std::size_t>(text.size());
        m_writing = true;
        lock.unlock();
        m_progress.notify_all();
        bool stopped = false;
        for (qsizetype at = 0; at < text.size() && !stopped; at += kPieceBytes) {
            const qsizetype n = std::min(kPieceBytes, text.size() - at);
            {
                std::unique_lock<std::mutex> model(m_modelMutex);
                m_released.wait(model, [this] { return m_holders.load() == 0; });
                m_model.write(text.constData() + at, static_cast<std::size_t>(n));
            }
            std::lock_guard<std::mutex> queue(m_queueMutex);
            stopped = m_stop;
        }
        if (!stopped && m_written)
            m_written();
        lock.lock();
        m_writing = false;
        m_progress.notify_all();
    }
}
