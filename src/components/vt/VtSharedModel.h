#pragma once

#include <functional>
#include <memory>

#include <QByteArray>

class VtBackgroundWriter;
class VtModel;

// The screen model as the GUI thread shares it with the background writer, which parses a
// flood's large writes on a thread of its own. The model is reached only through the two kinds
// of access handed out here, each living as long as the statement or block that asked for it:
// - settled(): every text queued so far is in the model, and the writer stays idle until the
//   next write() (which only the GUI thread makes), so the access may read and change anything;
// - held(): the writer stands still between two pieces of its text while the access lives; the
//   model is consistent, though perhaps behind what was queued. For paints and for taking what
//   the writer left (damage, answers, the bell) without waiting for a whole flood.
// Inside a held access, settled() gives the model as it is held: settling would wait for the
// writer, which waits for the holder. All of it is for the GUI thread alone.
class VtSharedModel {
public:
    // `written` runs on the writer's thread after each queued text is in the model.
    VtSharedModel(int rows, int cols, std::function<void()> written);
    // Stops the writer (dropping what waits) before the model goes.
    ~VtSharedModel();
    VtSharedModel(const VtSharedModel &) = delete;
    VtSharedModel &operator=(const VtSharedModel &) = delete;

    class Settled {
    public:
        VtModel *operator->() const { return &m_model; }
        VtModel &operator*() const { return m_model; }

    private:
        friend class VtSharedModel;
        explicit Settled(VtModel &model)
            : m_model(model)
        {
        }
        VtModel &m_model;
    };

    class Held {
    public:
        explicit Held(const VtSharedModel &shared);
        ~Held();
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;
        VtModel *operator->() const { return &m_shared.model(); }
        VtModel &operator*() const { return m_shared.model(); }

    private:
        const VtSharedModel &m_shared;
        bool m_holds = false;
    };

    Settled settled() const;
    Held held() const { return Held(*this); }

    // Host text. Written into the model at once (true) while the writer is idle and the text is
    // small; else queued behind what waits, so text keeps its order whatever its size (false: the
    // writer's `written` notice follows).
    bool write(QByteArray utf8);
    // Drops what waits, finishes the piece being written and stops the writer thread.
    void stopWriter();

private:
    VtModel &model() const { return *m_model; }

    std::unique_ptr<VtModel> m_model;
    std::function<void()> m_written;
    // Declared after the model: stopped before the model goes.
    std::unique_ptr<VtBackgroundWriter> m_writer;
    mutable bool m_writerHeld = false; // a held access has the writer standing still
};
