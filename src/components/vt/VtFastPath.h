#pragma once

#include <cstddef>
#include <string>

#include "components/vt/VtModel.h"

// Feeds host bytes to libvterm and takes the common bytes of a flood (printable ASCII, CR, LF)
// past it, straight into the model's ring. libvterm is brought back in step (cursor, pending
// wrap, pen) before it sees anything else.
class VtFastPath {
public:
    explicit VtFastPath(VtModel::Impl &model);
    // Host bytes; an incomplete trailing UTF-8 sequence is held for the next call.
    void write(const char *bytes, std::size_t length);
    // Bytes that end no UTF-8 sequence early (our own settings).
    void feed(const char *bytes, std::size_t length);
    // Brings libvterm's cursor and pen in step with what the fast path wrote.
    void sync();
    // Re-reads what libvterm changed behind the fast path's back (a resize).
    void reload();
    void setEnabled(bool on);

private:
    VtModel::Impl &m;
    std::string m_held; // an incomplete UTF-8 sequence from the end of the last write
    bool m_enabled = true;
};
