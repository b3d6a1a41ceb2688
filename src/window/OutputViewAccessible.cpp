/*
 * Presents the output view to assistive technology as read-only text made of the rows in sight.
 * The queries that translate offsets build a new SightText from the view, which converts between
 * offsets in that text and transcript places of row and byte. Offsets thus count from the view's
 * current top row, and one taken before a scroll may name another character after it. Qt reaches
 * the class through the factory that installOutputViewAccessibility registers, so that call has to
 * come first.
 */
#include "OutputViewAccessible.h"

#include "OutputView.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QScrollBar>

namespace {

// The rows in sight as one text, a line feed between rows: what a reader reads and where each
// row starts in it.
struct SightText {
    QString text;
    QList<qsizetype> rowStarts;
    QList<ShownRow> rows;
    qsizetype topRow = 0;

    explicit SightText(const OutputView& view)
        : rows(view.shownRowsInSight()), topRow(view.topRow()) {
        for (const ShownRow& row : rows) {
            // Tests rowStarts and not text, since an empty first row leaves the text empty and its
            // line feed would be lost.
            if (!rowStarts.isEmpty()) {
                text += u'\n';
            }
            rowStarts << text.size();
            text += row.text;
        }
    }
    // The offset of a place, or -1 when it is out of sight.
    int offsetOf(Transcript::Position at) const {
        const qsizetype index = at.row - topRow;
        if (index < 0 || index >= rows.size()) {
            return -1;
        }
        return int(rowStarts[index] + rows[index].characterAt(at.byte));
    }
    // Takes offsets outside the text too: one before it gives the start of the first row, one past
    // it the end of the last. With rows "ab" and "cd" the starts are 0 and 3, so offset 2, the
    // line feed, gives the end of the first row, and offset 4 gives character 1 of the second.
    Transcript::Position positionOf(int offset) const {
        if (rows.isEmpty()) {
            return {};
        }
        const auto after = std::upper_bound(rowStarts.cbegin(), rowStarts.cend(), offset);
        const qsizetype index = std::max<qsizetype>(0, after - rowStarts.cbegin() - 1);
        const ShownRow& row = rows[index];
        const qsizetype unit = std::clamp<qsizetype>(offset - rowStarts[index], 0, row.text.size());
        return {topRow + index, row.byteAt.value(unit)};
    }
};

class OutputViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit OutputViewAccessible(OutputView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            // The cast moves the pointer to the second base class; a plain `this` turned into
            // void* would point at the wrong one.
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Value ? SightText(*view()).text : QAccessibleWidget::text(kind);
    }

    // Both outputs are set before the early return, so an index other than 0, or no selection,
    // reads as an empty range at 0.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || view()->anchor() == view()->caret()) {
            return;
        }
        const SightText sight(*view());
        const int anchor = sight.offsetOf(view()->anchor());
        const int caret = sight.offsetOf(view()->caret());
        const int from = std::min(anchor, caret);
        const int to = std::max(anchor, caret);
        *start = std::max(0, from);
        *end = to < 0 ? int(sight.text.size()) : to;
    }
    int selectionCount() const override { return view()->anchor() == view()->caret() ? 0 : 1; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { view()->moveCaretTo(view()->caret()); }
    void setSelection(int, int start, int end) override {
        const SightText sight(*view());
        const Transcript::Position from = sight.positionOf(start);
        const Transcript::Position to = sight.positionOf(end);
        // selectBytes takes one place and a length in bytes, so a range that ends in another row
        // leaves the selection as it is.
        if (from.row == to.row) {
            view()->selectBytes(from, to.byte - from.byte);
        }
    }
    int cursorPosition() const override {
        return std::max(0, SightText(*view()).offsetOf(view()->caret()));
    }
    void setCursorPosition(int position) override {
        view()->moveCaretTo(SightText(*view()).positionOf(position));
    }
    QString text(int start, int end) const override {
        return SightText(*view()).text.mid(start, end - start);
    }
    int characterCount() const override { return int(SightText(*view()).text.size()); }
    // The left edge is the width of the text before the character, less the horizontal scroll. At
    // the end of a row mid() finds no character, and the rectangle has no width.
    QRect characterRect(int offset) const override {
        const SightText sight(*view());
        const Transcript::Position at = sight.positionOf(offset);
        const QRect row = view()->rowRect(at.row);
        const ShownRow& shown = sight.rows.value(at.row - sight.topRow);
        const QFontMetrics metrics(view()->font());
        const qsizetype unit = shown.characterAt(at.byte);
        const int x = metrics.horizontalAdvance(shown.text.left(unit)) -
                      view()->horizontalScrollBar()->value();
        const QRect local(x, row.top(), metrics.horizontalAdvance(shown.text.mid(unit, 1)),
                          row.height());
        return QRect(view()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        return std::max(0, SightText(*view()).offsetOf(view()->positionAtPoint(local)));
    }
    // Scrolls by way of the caret, which therefore moves to `start`.
    void scrollToSubstring(int start, int) override { setCursorPosition(start); }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

  private:
    // The cast relies on outputViewInterface, which makes this class only for widgets named
    // OutputView.
    OutputView* view() const { return static_cast<OutputView*>(widget()); }
};

QAccessibleInterface* outputViewInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("OutputView") && object != nullptr && object->isWidgetType()) {
        return new OutputViewAccessible(static_cast<OutputView*>(object));
    }
    // Null lets Qt go on to its other factories.
    return nullptr;
}

} // namespace

void installOutputViewAccessibility() {
    // The initialiser of a local static runs once, so further calls do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(outputViewInterface);
        return true;
    }();
    (void)installed;
}
