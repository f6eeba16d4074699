#pragma once

#include <QAccessibleWidget>

class VtWidget;

// What assistive technology sees of the terminal: a terminal whose text is the rows shown, joined
// with "\n" and trimmed on the right. Offsets count UTF-16 units of that text.
class VtAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit VtAccessible(VtWidget *widget);
    // Registers the factory once per process; every VtWidget then gets this interface.
    static void install();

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
