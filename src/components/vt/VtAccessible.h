#pragma once

#include <QAccessibleWidget>
#include <QStringList>

class VtWidget;

// How the rows shown changed between two looks, as assistive technology is told of it: text
// inserted where the screen only grew (the common case of a MUD session), else text replaced.
struct VtTextChange {
    enum class Kind { None, Insert, Update };
    Kind kind = Kind::None;
    int position = 0; // offset in the text after the change
    QString removed; // Update only
    QString inserted;
};

// What assistive technology sees of the terminal: a terminal whose text is the rows shown, joined
// with "\n" and trimmed on the right. Offsets count UTF-16 units of that text.
class VtAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit VtAccessible(VtWidget *widget);
    // Registers the factory once per process; every VtWidget then gets this interface.
    static void install();
    // `before` and `after` are the rows' texts; the screen scrolled up `scrolled` rows in between.
    static VtTextChange changeBetween(QStringList before, const QStringList &after, int scrolled);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override; // the host owns the cursor: ignored
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    VtWidget *terminal() const;
    int offsetOf(int row, int col) const;
    // The view cell at `offset`; false past the end.
    bool cellOf(int offset, int *row, int *col) const;
};
