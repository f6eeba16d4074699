#pragma once

#include <cstddef>
#include <string>

#include "components/vt/VtModel.h"
#include "components/vt/VtModelImpl.h"

// Feeds host bytes to libvterm and takes what floods are made of (runs of printable ASCII, CR,
// LF, the common SGR codes) past it, straight into the model's ring. Before libvterm sees
// anything else, its cursor, pending wrap and pen are brought back in step with what was
// written past it. Where libvterm's private state decides what text does (scroll region,
// insert mode, another character set, margins, the alternate screen, a double width line),
// every byte goes through libvterm. Input libvterm 0.1.4 mishandles (hangs, overruns, reads
// differently from the scanner here) is dropped or made safe first, on both paths.
class VtFastPath {
public:
    explicit VtFastPath(VtModel::Impl &model);
    // Host bytes; an incomplete trailing UTF-8 sequence is held for the next call.
    void write(const char *bytes, std::size_t length);
    // Bytes that are not held back at their end (the model's own settings).
    void feed(const char *bytes, std::size_t length);
    // Brings libvterm's cursor and pen in step with what the fast path wrote.
    void sync();
    // Brings libvterm's pen alone in step.
    void syncPen();
    // After the screen's size changed.
    void resized();
    // Re-reads the cursor after libvterm changed it.
    void reload();
    void setEnabled(bool on);

private:
    enum class Scan { Ground, Escape, Csi, String, StringEscape };

    std::size_t ground(const char *p, std::size_t n);
    std::size_t flood(const char *p, std::size_t n);
    std::size_t asciiRun(const char *p, std::size_t n);
    std::size_t highRun(const char *p, std::size_t n);
    void control(char c);
    void sequenceByte(char c);
    void dispatchEscape();
    void dispatchCsi();
    std::size_t stringBytes(const char *p, std::size_t n);
    void handOff(const char *bytes, std::size_t length);
    void pen(const char *sequence, std::size_t length);
    void textThroughLibvterm(const char *p, std::size_t n);
    void noteLastCharacter(const std::string &text);
    void repeat(long count);
    void verticalMove(char final, long count);
    void saveOrRestore(bool save);
    void saveState();
    void restoreState();
    void fastText(const char *p, std::size_t n);
    void lineFeed();
    void track(char final, char leader, const std::string &intermediates, const long *args, int argc);
    void resetModes();
    void updateEligible();
    bool textMayGoFast() const;
    void appendPen(std::string &out, const VtModel::Impl::Pen &pen) const;

    VtModel::Impl &m;
    std::string m_held; // an incomplete UTF-8 sequence from the end of the last write
    bool m_enabled = true;

    Scan m_scan = Scan::Ground;
    std::string m_seq; // the escape or control sequence being gathered

    // What decides whether text may skip libvterm, as far as the host has set it.
    bool m_regionSet = false;
    bool m_regionBottomGiven = false; // the last margins named a bottom row
    bool m_insert = false;
    bool m_lrMargins = false;
    bool m_newLine = false;
    bool m_autoWrap = true;
    bool m_unknownModes = false; // after a soft reset: modes libvterm chose, not tracked here
    char m_charset[4] = { 'B', 'B', 'B', 'B' };
    int m_shift = 0;
    int m_singleShift = 0; // 2 or 3: the set the next character comes from
    int m_regionTop = 0; // the scroll region as libvterm has it, 0-based
    int m_regionBottom = -1; // one past its last row; -1 the screen's bottom
    // What DECSC saves beyond libvterm's own save (character sets, the whole pen).
    struct Saved {
        VtModel::Impl::Pen pen;
        char charset[4] = { 'B', 'B', 'B', 'B' };
        int shift = 0;
    };
    Saved m_saved;
    std::string m_last; // the character REP repeats (UTF-8), empty for none
    bool m_eligible = true;
    bool m_doubleWidthSeen = false; // the host has asked for a line of another width or height

    // libvterm's view lags behind while `m_dirty`.
    bool m_dirty = false;
    bool m_penDirty = false; // the pen changed past libvterm
    bool m_phantom = false; // a wrap is pending at the right margin
    bool m_phantomUnknown = false; // libvterm may have one pending: let it place the next text
    bool m_decoderDirty = false; // libvterm holds part of a broken UTF-8 sequence
    bool m_glyphPending = false; // the last glyph written past libvterm, not yet re-sent
    bool m_movedSinceGlyph = false;
    int m_glyphRow = 0, m_glyphCol = 0;
    char m_glyph = 0;
    VtModel::Impl::Pen m_glyphPen;
    std::string m_scratch;
};
