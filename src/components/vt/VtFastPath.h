#pragma once

#include <cstddef>
#include <string>

#include "components/vt/VtModel.h"
#include "components/vt/VtModelImpl.h"

// How the terminal is built, and why.
//
// libvterm's state layer stays the emulator: it keeps the VT state (modes, margins, character
// sets, tab stops, the saved cursor) and tells the model through callbacks what to do to the
// cells. In front of it, this class does four jobs, each in a part of its own:
// - the input guard (VtInputGuard): pure functions that decide what libvterm 0.1.4 may be
//   given, since it hangs, overruns or reads differently from the scanner here on some input;
// - the SGR reader (VtSgr): every SGR is read there, never by libvterm, which lacks faint,
//   concealed text and the colon forms of colours;
// - the writer (flood, fastText): what floods are made of (runs of printable ASCII, CR, LF and
//   SGR) is written straight into the model's ring, past libvterm, with the cursor in locals;
// - the hand-over (handOver): everything else goes to libvterm through this one operation.
// Where libvterm's own state decides what text does (a scroll region, insert mode, another
// character set, margins, the alternate screen, a double width line), all text goes through the
// hand-over. Where libvterm 0.1.4 is wrong (up and down moves that ignore the margins, CSI s and
// CSI u, the character sets DECRC leaves behind, REP, y and z of the graphics set) the sequence
// is rewritten into one it gets right, or done here, before it is handed over.
//
// Chosen over an emulator of our own: libvterm's state layer is what the model has been
// measured and fuzzed against, it also encodes the keyboard, and the differential test keeps
// its screen layer as the reference for all it gets right; an emulator of our own would need
// all of that again before it could replace it. The price is one state machine of modes kept
// beside libvterm's (what decides eligibility), kept small and checked by that test.
//
// The hand-over's invariants. When libvterm reads the first byte handed over:
// 1. its cursor is the model's cursor, and a wrap is pending in libvterm exactly when one is
//    pending in the model (the last glyph written past it is written again through it);
// 2. its pen is the model's pen in everything libvterm knows (not faint or concealed text);
// 3. a combining mark joins the glyph it would have joined had libvterm seen every byte.
// When the hand-over returns, the model's cursor is libvterm's, and the writer writes again
// only once the cursor is known not to stand where libvterm may have a wrap pending.
class VtFastPath {
public:
    explicit VtFastPath(VtModel::Impl &model);
    // Host bytes; an incomplete trailing UTF-8 sequence is held for the next call.
    void write(const char *bytes, std::size_t length);
    // Bytes that are not held back at their end (the model's own settings).
    void feed(const char *bytes, std::size_t length);
    // Brings libvterm's cursor and pen in step with what the writer wrote (invariants 1 to 3).
    void sync();
    // Brings libvterm's pen alone in step.
    void syncPen();
    // After the screen's size changed.
    void resized();
    // Re-reads the cursor after libvterm changed it.
    void reload();
    void setEnabled(bool on);
    static void appendNumber(std::string &out, int n);

private:
    static constexpr char Esc = '\x1b';
    static constexpr char Can = '\x18';
    // ESC ( ) * + name the sets G0..G3.
    static constexpr const char *Designators = "()*+";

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
    // The one way bytes reach libvterm from the host: sync(), the bytes, reload().
    void handOver(const char *bytes, std::size_t length);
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
