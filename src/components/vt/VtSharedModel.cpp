#include "components/vt/VtSharedModel.h"

#include <utility>

#include "components/vt/VtBackgroundWriter.h"
#include "components/vt/VtModel.h"

namespace {

// Writes from this size on go to the writer thread: a flood's reads, never a prompt or a room.
constexpr qsizetype kBackgroundBytes = 32 * 1024;

} // namespace

VtSharedModel::VtSharedModel(int rows, int cols, std::function<void()> written)
    : m_model(std::make_unique<VtModel>(rows, cols))
    , m_written(std::move(written))
{
}

VtSharedModel::~VtSharedModel() { stopWriter(); }

void VtSharedModel::stopWriter() { m_writer.reset(); }

VtSharedModel::Settled VtSharedModel::settled() const
{
    if (m_writer && !m_writerHeld)
        m_writer->settle();
    return Settled(*m_model);
}

// Only the outermost access that finds a writer holds it: one made inside keeps what is held.
VtSharedModel::Held::Held(const VtSharedModel &shared)
    : m_shared(shared)
{
    if (m_shared.m_writer && !m_shared.m_writerHeld) {
        m_shared.m_writer->holdModel();
        m_shared.m_writerHeld = m_holds = true;
    }
}

VtSharedModel::Held::~Held()
{
    if (m_holds) {
        m_shared.m_writerHeld = false;
        m_shared.m_writer->releaseModel();
    }
}

bool VtSharedModel::write(QByteArray utf8)
{
    if (utf8.isEmpty())
        return true;
    if (utf8.size() >= kBackgroundBytes || (m_writer && m_writer->busy())) {
        if (!m_writer)
            m_writer = std::make_unique<VtBackgroundWriter>(*m_model, m_written);
        // While held, queued at once: the writer needs the holder gone to make room.
        m_writer->push(std::move(utf8), !m_writerHeld);
        return false;
    }
    // The writer is idle and only this thread gives it work: the model is this thread's.
    m_model->write(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    return true;
}
