#include "VtWidget.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include "base/Twips.h"
#include "components/vt/VtAccessible.h"
#include "components/vt/VtFont.h"
#include "components/vt/VtModel.h"
#include "components/vt/VtXWindow.h"

namespace {

// The longest a change waits to be painted while writes keep coming: one frame of a 60 Hz screen.
constexpr int kFrameMs = 16;
constexpr int kMaxRows = 500;
constexpr int kMaxScrollbackPages = 1000;
constexpr int kFlashMs = 100;
// As on the rest of the desktop, the cursor blinks for a while after a key or the focus and then
// stays on, so that a client nobody types into sleeps.
constexpr qint64 kBlinkForMs = 10000;
constexpr int kDefaultRows = 24;

template <typename T> T clamped(T value, T low, T high) { return std::max(low, std::min(value, high)); }

} // namespace

VtWidget::VtWidget(QWidget *parent)
    : Terminal(parent)
    , m_model(kDefaultRows, 80, [this] { postWriterResults(); })
{
    VtAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_KeyCompression, false);
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    if (QGuiApplication::platformName() == QLatin1String("xcb") && qApp->devicePixelRatio() == 1.0
        && qEnvironmentVariableIntValue("TESSALY_VT_BACKING_STORE") == 0)
        m_xwindow = VtXWindow::forWidget(this, [this](const QRect &lost) {
            forgetXPixels(lost);
            invalidate(lost);
        });
    if (m_xwindow) {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    const VtSharedModel::Settled model = m_model.settled();
    model->setBoldHighBright(true);
    model->setOutputHandler([this](const char *bytes, std::size_t length) {
        (m_translatingKey ? m_keyBytes : m_answers).append(bytes, static_cast<qsizetype>(length));
    });
    // Rung after the write returns, for the same reason as answers are raised then. The handler
    // may run on the writer's thread: it touches nothing the GUI thread changes meanwhile.
    model->setBellHandler([this] { m_bellPending = true; });
    for (QTimer *t : { &m_paintTimer, &m_flashTimer })
        t->setSingleShot(true);
    // A coarse timer may fire up to a twentieth of its interval late, and a frame is short.
    m_paintTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_paintTimer, &QTimer::timeout, this, &VtWidget::paintDue);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        m_blinkOn = !m_blinkOn;
        if (m_blinkOn && m_sinceBlinkStart.elapsed() >= kBlinkForMs)
            m_blinkTimer.stop();
        updateRows(m_paintedCursorRow, m_paintedCursorRow + 1);
    });
    connect(&m_flashTimer, &QTimer::timeout, this, [this] {
        m_view.inverted = false;
        invalidate();
    });
    applyFont();
    applyScrollbackLimit();
}

// The timers are members, so none can fire into a half-destroyed widget; stopping them first also
// keeps a pending repaint from reaching the model while it is freed.
VtWidget::~VtWidget()
{
    // The writer stops first, so neither handler runs meanwhile.
    m_model.stopWriter();
    m_paintTimer.stop();
    m_blinkTimer.stop();
    m_flashTimer.stop();
    m_model.settled()->setOutputHandler(nullptr);
    m_model.settled()->setBellHandler(nullptr);
}

void VtWidget::setColumns(int columns)
{
    const int cols = columns == 80 ? 80 : 132;
    if (cols == m_model.settled()->cols())
        return;
    flushPending();
    m_model.settled()->resize(m_model.settled()->rows(), cols);
    clearSelection();
    m_prompts.clear(); // rows move in a resize, as they do not in a scroll
    updateGeometry();
    invalidate();
    emit sizeChanged(Columns(), Rows());
}

int VtWidget::Columns() const { return m_model.settled()->cols(); }

void VtWidget::setRows(int rows)
{
    rows = clamped(rows, 1, kMaxRows);
    if (rows == m_model.settled()->rows())
        return;
    flushPending();
    m_model.settled()->resize(rows, m_model.settled()->cols());
    applyScrollbackLimit();
    clearSelection();
    m_prompts.clear();
    m_announced.clear();
    updateGeometry();
    invalidate();
    emit sizeChanged(Columns(), Rows());
}

int VtWidget::Rows() const { return m_model.settled()->rows(); }

int VtWidget::CellWidth() const { return m_painter.cellWidthPx(); }

int VtWidget::CellHeight() const { return m_painter.cellHeightPx(); }

void VtWidget::setTabStops(const QString &columns)
{
    std::vector<int> stops;
    for (const QString &part : columns.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int col = part.trimmed().toInt(&ok);
        if (ok && col >= 1 && col <= m_model.settled()->cols())
            stops.push_back(col);
    }
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    m_model.settled()->setTabStops(stops);
}

QString VtWidget::TabStops() const
{
    QStringList parts;
    for (int col : m_model.settled()->tabStops())
        parts << QString::number(col);
    return parts.join(QLatin1Char(','));
}

void VtWidget::setFontName(const QString &name)
{
    m_fontName = name;
    applyFont();
}

void VtWidget::setFontBold(bool bold)
{
    m_fontBold = bold;
    applyFont();
}

void VtWidget::setFontSize(double points)
{
    m_fontPoints = VtFont::make(m_fontName, points, false).pointSizeF();
    applyFont();
}

QString VtWidget::drawnFontFamily() const { return VtFont::familyFor(m_fontName); }

void VtWidget::applyFont()
{
    m_painter.setFont(VtFont::make(m_fontName, m_fontPoints, m_fontBold), this, m_lineSpacingPx);
    updateGeometry();
    invalidate();
}

void VtWidget::setBackColor(const QColor &colour)
{
    m_painter.setBackColor(colour.isValid() ? colour : QColor(Qt::black));
    invalidate();
}

void VtWidget::setForeColor(const QColor &colour)
{
    m_painter.setForeColor(colour.isValid() ? colour : QColor(192, 192, 192));
    invalidate();
}

QColor VtWidget::BackColor() const { return m_painter.backColor(); }

QColor VtWidget::ForeColor() const { return m_painter.foreColor(); }

double VtWidget::leftTwips() const { return Twips::fromPixelsX(x(), Twips::screenOf(this)); }

double VtWidget::topTwips() const { return Twips::fromPixelsY(y(), Twips::screenOf(this)); }

double VtWidget::widthTwips() const { return Twips::fromPixelsX(width(), Twips::screenOf(this)); }

double VtWidget::heightTwips() const { return Twips::fromPixelsY(height(), Twips::screenOf(this)); }

void VtWidget::setWidthTwips(double width)
{
    resize(std::max(0, Twips::toPixelsX(width, Twips::screenOf(this))), height());
}

void VtWidget::setHeightTwips(double height)
{
    resize(width(), std::max(0, Twips::toPixelsY(height, Twips::screenOf(this))));
}

void VtWidget::moveTwips(double left, double top, double width, double height)
{
    const QScreen *screen = Twips::screenOf(this);
    setGeometry(Twips::toPixelsX(left, screen), Twips::toPixelsY(top, screen),
        std::max(0, Twips::toPixelsX(width, screen)), std::max(0, Twips::toPixelsY(height, screen)));
}

void VtWidget::WriteText(QString &text)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return;
    m_editor.forgetShown();
    if (!m_model.write(std::move(utf8))) {
        returnToBottom();
        scheduleRepaint();
        return;
    }
    afterModelChange();
}

// Runs on the writer's thread. One notice at a time is enough: it takes everything written so far.
void VtWidget::postWriterResults()
{
    if (m_resultsPosted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resultsPosted = false;
            afterModelChange();
        },
        Qt::QueuedConnection);
}

void VtWidget::ClearScreen()
{
    m_model.settled()->clearScreen();
    clearSelection();
    m_prompts.clear();
    afterModelChange();
}

void VtWidget::markPrompt()
{
    constexpr std::size_t kKeptPrompts = 64;
    const VtSharedModel::Settled model = m_model.settled();
    // Scrolls written before the prompt move the older marks first, as they move the selection.
    takeModelDamage();
    const int col = model->cursorCol();
    if (col <= 0)
        return;
    const VtRow &row = model->screenRow(model->cursorRow());
    const VtRow prompt(row.begin(), row.begin() + std::min<std::size_t>(std::size_t(col), row.size()));
    const QString text = VtModel::textOf(prompt);
    if (text.isEmpty())
        return;
    m_prompts.push_back({ static_cast<long long>(model->scrollbackCount()) + model->cursorRow(), text });
    if (m_prompts.size() > kKeptPrompts)
        m_prompts.pop_front();
}

// Answers are raised only after the model has returned: a receiver that writes to the terminal
// again must not re-enter libvterm in the middle of its parse.
void VtWidget::afterModelChange()
{
    returnToBottom();
    bool bell = false;
    QByteArray answers;
    {
        // Not settled: the writer may be busy with later text, whose news comes with its own notice.
        const VtSharedModel::Held model = m_model.held();
        bell = std::exchange(m_bellPending, false);
        answers.swap(m_answers);
        takeModelDamage();
    }
    if (bell && m_bellMode != 2)
        ringBell();
    if (!answers.isEmpty()) {
        QString text = QString::fromUtf8(answers);
        emit AnswerData(text);
    }
    scheduleRepaint();
}

void VtWidget::returnToBottom()
{
    if (m_view.scrollOffset != 0) {
        m_view.scrollOffset = 0;
        invalidate();
    }
}

void VtWidget::paintDue()
{
    repaintDamage();
    if (m_xwindow) {
        paintXWindowNow();
        return;
    }
    // The paint is due now: done at once rather than at a further turn of the event loop,
    // a tenth of a key's way to the screen.
    QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
}

// A key's echo or a world's line after a quiet spell is painted at the next turn of the event
// loop: nothing is gained by waiting. Only while changes keep coming are they gathered, into at
// most one paint a frame, so a flood is not slowed down by painting each of its writes.
void VtWidget::scheduleRepaint()
{
    if (m_paintTimer.isActive())
        return;
    const qint64 frameMs = std::min(kFrameMs, m_capMs);
    const qint64 sincePaint = m_sincePaint.isValid() ? m_sincePaint.elapsed() : frameMs;
    m_paintTimer.start(int(std::max<qint64>(0, frameMs - sincePaint)));
}

void VtWidget::flushPending()
{
    if (m_paintTimer.isActive())
        repaintDamage();
}

// Taken after every change, so the selection follows scrolled lines at once; painted from the timers.
void VtWidget::takeModelDamage()
{
    const VtSharedModel::Held model = m_model.held();
    const std::optional<VtDamage> damage = model->takeDamage();
    const std::size_t scrollback = model->scrollbackCount();
    if (damage) {
        noteScroll(
            static_cast<long long>(scrollback) - static_cast<long long>(m_lastScrollback) - damage->scrolled);
        if (m_pending) {
            m_pending->top = std::min(m_pending->top, damage->top);
            m_pending->bottom = std::max(m_pending->bottom, damage->bottom);
            m_pending->scrolled += damage->scrolled;
        } else {
            m_pending = damage;
        }
    }
    m_lastScrollback = scrollback;
}

void VtWidget::repaintDamage()
{
    const VtSharedModel::Held model = m_model.held();
    m_paintTimer.stop();
    takeModelDamage();
    const std::optional<VtDamage> damage = m_pending;
    // Only the host's writes are held to a frame: a blink painted just before a line must not
    // hold the line back.
    if (damage)
        m_sincePaint.start();
    m_pending.reset();
    m_lastScrolled = damage ? damage->scrolled : 0;
    if (damage && damage->scrolled > 0)
        scrollPixels(damage->scrolled);
    if (damage)
        updateRows(damage->top, damage->bottom);
    syncCursor();
    if (QAccessible::isActive())
        announceNewText();
}

// A world's line at the bottom scrolls the whole screen: moving the pixels up and drawing the new
// rows costs a tenth of drawing every row again. That holds only while what is on screen is the
// model as it was when the damage was taken; a paint that found the model further on (see
// paintEvent) makes the next scroll a full repaint.
void VtWidget::scrollPixels(int rows)
{
    const int h = m_painter.cellHeightPx();
    const int screenRows = m_model.held()->rows();
    if (std::exchange(m_pixelsAhead, false) || rows >= screenRows || m_view.scrollOffset != 0) {
        invalidate();
        return;
    }
    const QRect area(0, 0, width(), screenRows * h);
    if (m_xwindow) {
        // One copy on the server; what waited to be painted moves with the pixels, and the rows
        // that come in at the bottom are painted.
        const int dy = rows * h;
        QRegion moved = m_xDirty & area;
        m_xDirty -= moved;
        m_xDirty += moved.translated(0, -dy) & area;
        // Right of every row's ink the screen is blank before and after: only the inked part is
        // copied, often half the width or less. (Rows < screenRows here, so a known ink is not
        // empty.)
        const bool inkKnown = m_xInked.size() == static_cast<std::size_t>(screenRows);
        const int inked
            = inkKnown ? std::min(width(), *std::max_element(m_xInked.begin(), m_xInked.end())) : width();
        m_xwindow->scrollUp(QRect(0, 0, inked, area.height()), dy);
        // Sent now: the server moves the lines while the rows coming in are painted.
        m_xwindow->flush();
        // The rows keep what they showed at the bottom: only the copied ones change their ink.
        if (inkKnown)
            std::copy(m_xInked.begin() + rows, m_xInked.end(), m_xInked.begin());
        invalidate(QRect(0, area.bottom() + 1 - dy, width(), dy));
    } else {
        scroll(0, -rows * h, area);
    }
    // The cursor went up with the pixels.
    updateRows(m_paintedCursorRow - rows, m_paintedCursorRow - rows + 1);
}

void VtWidget::updateRows(int top, int bottom)
{
    const VtSharedModel::Held model = m_model.held();
    top = std::max(0, top);
    bottom = std::min(bottom, model->rows());
    if (top >= bottom)
        return;
    const int h = m_painter.cellHeightPx();
    invalidate(QRect(0, top * h, width(), (bottom - top) * h));
}

void VtWidget::invalidate(const QRect &rect)
{
    const QRect r = rect.isEmpty() ? this->rect() : rect;
    if (!m_xwindow) {
        update(r);
        return;
    }
    // A change to the whole (colours, font, size, the view) may change even the blank.
    if (rect.isEmpty())
        forgetXPixels(r);
    m_xDirty += r;
    // Painted from the paint timer, not through Qt's update requests: those reach a widget that
    // paints on screen only with the next event from the server.
    scheduleRepaint();
}

void VtWidget::paintXWindowNow()
{
    // A hidden window is painted whole when it shows (Qt sends that paint, with what waits here).
    if (!isVisible() || !internalWinId()) {
        m_paintTimer.stop();
        return;
    }
    if (!m_xDirty.isEmpty()) {
        const QRect r = m_xDirty.boundingRect() & rect();
        m_xDirty = QRegion();
        paintToXWindow(r);
    }
    // What the paint itself marked is painted; the timer runs on only for what came in since.
    if (!m_pending && m_xDirty.isEmpty())
        m_paintTimer.stop();
}

void VtWidget::forgetXPixels(const QRect &rect)
{
    const int h = m_painter.cellHeightPx();
    if (rect.isEmpty() || h <= 0)
        return;
    const int first = std::max(0, rect.top() / h);
    const int last = std::min(static_cast<int>(m_xInked.size()) - 1, rect.bottom() / h);
    for (int row = first; row <= last; ++row)
        m_xInked[static_cast<std::size_t>(row)] = std::numeric_limits<int>::max();
}

// How far from the left a row as painted differs from the blank background, in pixels, with a
// cell to spare for glyphs that lean past their cell.
int VtWidget::inkedWidth(const VtViewRow &line, int row) const
{
    const bool selected = m_view.selStartRow != m_view.selEndRow || m_view.selStartCol != m_view.selEndCol;
    if (selected && row >= m_view.selStartRow && row <= m_view.selEndRow)
        return width();
    int cells = line.size();
    while (cells > 0) {
        const VtCell &c = line.at(cells - 1);
        if ((c.ch != 0 && c.ch != U' ') || c.attrs != 0 || c.bg.kind != VtColor::Kind::Default)
            break;
        --cells;
    }
    if (m_view.cursorShown && m_view.cursorRow == row)
        cells = std::max(cells, m_view.cursorCol + 1);
    return std::min(width(), (cells + 1) * m_painter.cellWidthPx());
}

QPaintEngine *VtWidget::paintEngine() const { return m_xwindow ? nullptr : Terminal::paintEngine(); }

void VtWidget::syncCursor()
{
    const VtSharedModel::Held model = m_model.held();
    const int row = clamped(model->cursorRow(), 0, model->rows() - 1);
    if (row != m_paintedCursorRow || model->cursorCol() != m_view.cursorCol) {
        updateRows(m_paintedCursorRow, m_paintedCursorRow + 1);
        updateRows(row, row + 1);
    }
    m_paintedCursorRow = row;
    m_view.cursorCol = clamped(model->cursorCol(), 0, model->cols() - 1);
    m_view.cursorRow = row;
    m_hostShowsCursor = model->cursorVisible();
    updateBlink();
}

// A key or the focus: the cursor shows at once and blinks from there.
void VtWidget::restartBlink()
{
    m_sinceBlinkStart.start();
    m_blinkOn = true;
    m_blinkTimer.stop();
    updateBlink();
}

// The cursor blinks only where someone may be watching it: drawn, at the bottom of the history, in
// the focused terminal of the active window. Anywhere else the timer would wake the client twice a
// second to draw nothing new.
void VtWidget::updateBlink()
{
    const bool wanted = m_blinkTenths > 0 && m_cursorOption && m_hostShowsCursor && m_view.scrollOffset == 0
        && hasFocus() && isActiveWindow();
    if (wanted) {
        if (!m_blinkTimer.isActive() && m_sinceBlinkStart.isValid()
            && m_sinceBlinkStart.elapsed() < kBlinkForMs)
            m_blinkTimer.start(m_blinkTenths * 100);
        return;
    }
    m_blinkTimer.stop();
    if (!m_blinkOn) {
        m_blinkOn = true;
        updateRows(m_paintedCursorRow, m_paintedCursorRow + 1);
    }
}

void VtWidget::paintEvent(QPaintEvent *event)
{
    // A paint to somewhere else (grab(), render()) is drawn as Qt's painting would be.
    if (m_xwindow && !redirected(nullptr)) {
        // Qt asks only for what it saw exposed (see invalidate): pixels we do not know.
        for (const QRect &exposed : event->region())
            forgetXPixels(exposed);
        const QRect r = (event->region() + m_xDirty).boundingRect() & rect();
        m_xDirty = QRegion();
        paintToXWindow(r);
        return;
    }
    QPainter p(this);
    const PaintRows rows = loadPaintRows(event->rect());
    drawPaintRows(p, rows, rows.top, rows.bottom);
    fillBelowGrid(p, rows, rows.gridBottom, height());
}

VtWidget::PaintRows VtWidget::loadPaintRows(const QRect &r)
{
    const int h = m_painter.cellHeightPx();
    // The rows to paint are copied while the model is held and painted after, so the writer goes
    // on while the glyphs are drawn.
    const VtSharedModel::Held model = m_model.held();
    // Rows drawn from a model that has scrolled since the pixels last moved must not be moved by
    // that scroll again.
    takeModelDamage();
    if (m_pending && m_pending->scrolled > 0)
        m_pixelsAhead = true;
    if (m_pending)
        scheduleRepaint();
    m_view.selStartRow = m_view.selEndRow = m_view.selStartCol = m_view.selEndCol = 0;
    selectionRange(&m_view.selStartRow, &m_view.selStartCol, &m_view.selEndRow, &m_view.selEndCol);
    m_view.cursorHollow = !hasFocus();
    m_view.cursorStyle = std::clamp(m_view.cursorStyle, 0, 2);
    m_view.cursorShown = m_cursorOption && model->cursorVisible() && m_view.scrollOffset == 0
        && (m_blinkOn || m_view.cursorHollow);
    PaintRows rows;
    rows.top = std::max(0, r.top() / h);
    rows.bottom = std::max(rows.top, std::min(r.bottom() / h + 1, model->rows()));
    m_paintLines.resize(static_cast<std::size_t>(rows.bottom - rows.top));
    for (int row = rows.top; row < rows.bottom; ++row)
        m_paintLines[static_cast<std::size_t>(row - rows.top)].load(*model, m_view.scrollOffset, row);
    rows.reverseVideo = model->reverseVideo();
    rows.gridBottom = model->rows() * h;
    return rows;
}

void VtWidget::drawPaintRows(QPainter &p, const PaintRows &rows, int from, int to)
{
    if (to > from)
        m_painter.paint(
            p, m_paintLines.data() + (from - rows.top), from, to - from, rows.reverseVideo, m_view, width());
}

void VtWidget::fillBelowGrid(QPainter &p, const PaintRows &rows, int y0, int y1)
{
    y0 = std::max(y0, rows.gridBottom);
    if (y1 <= y0)
        return;
    const bool reversed = rows.reverseVideo != m_view.inverted;
    p.fillRect(0, y0, width(), y1 - y0, reversed ? m_painter.foreColor() : m_painter.backColor());
}

// The rows go out through a strip of a few rows, painted and sent in turn, with no wait for the
// server. A strip the size of the terminal would cost its size for as long as the program runs
// (the allocator keeps what a large block leaves), for no gain over a few rows at a time.
void VtWidget::paintToXWindow(const QRect &rect)
{
    if (rect.isEmpty())
        return;
    const PaintRows rows = loadPaintRows(rect);
    const int h = m_painter.cellHeightPx();
    const int screenRows = rows.gridBottom / std::max(h, 1);
    if (m_xInked.size() != static_cast<std::size_t>(screenRows))
        m_xInked.assign(static_cast<std::size_t>(screenRows), std::numeric_limits<int>::max());
    constexpr int kStripRows = 2;
    const int stripHeight = kStripRows * h;
    const auto stripPixels = static_cast<std::size_t>(width()) * static_cast<std::size_t>(stripHeight);
    if (m_strip.size() != stripPixels)
        m_strip.assign(stripPixels, 0);
    auto *bits = reinterpret_cast<uchar *>(m_strip.data());
    std::array<int, kStripRows> inked {};
    for (int band = rows.top; band < rows.bottom; band += kStripRows) {
        const int end = std::min(band + kStripRows, rows.bottom);
        // Only as far as the ink goes, now or before: the rest of the rows is blank on both.
        int sent = 0;
        for (int row = band; row < end; ++row) {
            const std::size_t i = static_cast<std::size_t>(row - band);
            inked[i] = inkedWidth(m_paintLines[static_cast<std::size_t>(row - rows.top)], row);
            sent = std::max({ sent, inked[i], m_xInked[static_cast<std::size_t>(row)] });
        }
        sent = std::min(sent, width());
        QImage strip(bits, sent, (end - band) * h, sent * 4, QImage::Format_RGB32);
        {
            QPainter p(&strip);
            p.translate(0, -band * h);
            drawPaintRows(p, rows, band, end);
        }
        m_xwindow->put(strip, strip.height(), QPoint(0, band * h));
        for (int row = band; row < end; ++row)
            m_xInked[static_cast<std::size_t>(row)] = inked[static_cast<std::size_t>(row - band)];
    }
    // What lies below the grid, if the paint reaches it.
    if (rect.bottom() >= rows.gridBottom) {
        for (int y = rows.gridBottom; y < height(); y += stripHeight) {
            const int n = std::min(stripHeight, height() - y);
            QImage strip(bits, width(), n, width() * 4, QImage::Format_RGB32);
            {
                QPainter p(&strip);
                p.translate(0, -y);
                fillBelowGrid(p, rows, y, y + n);
            }
            m_xwindow->put(strip, n, QPoint(0, y));
        }
    }
    m_xwindow->flush();
}

QSize VtWidget::sizeHint() const
{
    return QSize(m_model.settled()->cols() * CellWidth(), m_model.settled()->rows() * CellHeight());
}

void VtWidget::setAnswerback(const QString &text) { m_model.settled()->setAnswerback(text); }

void VtWidget::setNewLineMode(bool on) { m_model.settled()->setNewLineMode(on); }

void VtWidget::setReverseVideo(bool on)
{
    m_model.settled()->setReverseVideo(on);
    invalidate();
}

void VtWidget::setAutoWrap(bool on) { m_model.settled()->setAutoWrap(on); }

void VtWidget::setCursorVisible(bool on)
{
    m_cursorOption = on;
    updateRows(m_paintedCursorRow, m_paintedCursorRow + 1);
    updateBlink();
}

void VtWidget::setRepaintCapMs(int ms) { m_capMs = clamped(ms, 1, 1000); }

void VtWidget::setBoldColor(const QColor &colour)
{
    m_painter.setBoldColor(colour);
    invalidate();
}

void VtWidget::setScrollbackPages(int pages)
{
    m_scrollbackPages = clamped(pages, 0, kMaxScrollbackPages);
    applyScrollbackLimit();
}

void VtWidget::applyScrollbackLimit()
{
    flushPending();
    m_model.settled()->setScrollbackLimit(
        static_cast<std::size_t>(m_scrollbackPages) * m_model.settled()->rows());
    m_lastScrollback = m_model.settled()->scrollbackCount();
    scrollView(0);
}

void VtWidget::setCursorStyle(int style)
{
    m_view.cursorStyle = style >= 0 && style <= 2 ? style : 0;
    updateRows(m_paintedCursorRow, m_paintedCursorRow + 1);
}

void VtWidget::setBellMode(int mode) { m_bellMode = mode >= 0 && mode <= 2 ? mode : 0; }

void VtWidget::setLineSpacingPx(int px)
{
    m_lineSpacingPx = clamped(px, 0, 50);
    applyFont();
}

void VtWidget::setApplicationKeypad(bool on) { m_model.settled()->setApplicationKeypad(on); }

void VtWidget::setApplicationCursorKeys(bool on) { m_model.settled()->setApplicationCursorKeys(on); }

void VtWidget::setCursorBlinkTenths(int tenths)
{
    m_blinkTenths = clamped(tenths, 0, 100);
    restartBlink();
}

// Also how the window's activation reaches the cursor: Qt takes the focus from a window that is no
// longer active and gives it back when it is again.
void VtWidget::focusInEvent(QFocusEvent *event)
{
    Terminal::focusInEvent(event);
    restartBlink();
    updateRows(m_paintedCursorRow, m_paintedCursorRow + 1);
}

void VtWidget::focusOutEvent(QFocusEvent *event)
{
    Terminal::focusOutEvent(event);
    updateBlink();
    updateRows(m_paintedCursorRow, m_paintedCursorRow + 1);
}

// Tab belongs to the host, not to focus navigation.
bool VtWidget::focusNextPrevChild(bool) { return false; }

void VtWidget::ringBell()
{
    // A flood of bells makes one flash per flash, not a strobe.
    if (m_bellMode == 0 && !m_flashTimer.isActive()) {
        m_view.inverted = true;
        m_flashTimer.start(kFlashMs);
        invalidate();
    } else if (m_bellMode == 1) {
        QApplication::beep();
    }
    emit bellRang();
}
