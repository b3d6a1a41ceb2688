#include "OutputView.h"

#include "Dialogs.h"
#include "FindBar.h"
#include "HexRows.h"
#include "LocalText.h"
#include "OutputViewAccessible.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// At most one picture a frame while output pours in.
constexpr int frameMs = 16;
// A row longer than this is decoded and laid out only where it is in sight, a character's width
// to each byte; shorter rows are laid out whole. Laying out a row costs what it holds: a screen
// of rows of 4096 characters took a tenth of a second.
constexpr qsizetype longRowBytes = 256;
// Of a long row, what is decoded beyond each edge of the view, so that the characters cut by
// the edges draw whole.
constexpr qsizetype sliceMarginBytes = 64;
// A wrapped row is laid out up to this many bytes.
constexpr qsizetype wrappedRowBytes = 1 << 20;
// Space between the view's edge and the text, and between the time and the text.
constexpr qreal margin = 4;

bool isOwnRow(Transcript::RowKind kind) {
    return kind != Transcript::RowKind::child;
}

// A slice of the child's bytes starts at a character of its own: UTF-8's continuation bytes are
// skipped. Other codesets hold their characters in single bytes or have no such marks.
qsizetype characterStart(QByteArrayView bytes, qsizetype at) {
    for (int i = 0; i < 3 && at < bytes.size() && (quint8(bytes[at]) & 0xC0) == 0x80; ++i) {
        ++at;
    }
    return at;
}

// The program's own text, in UTF-8, with the byte of each character.
ShownRow ownRow(const QByteArray& utf8, const QBrush& colour) {
    ShownRow shown;
    shown.text = QString::fromUtf8(utf8);
    shown.byteAt.reserve(shown.text.size() + 1);
    qsizetype byte = 0;
    for (qsizetype i = 0; i < shown.text.size(); ++i) {
        shown.byteAt << byte;
        const char16_t c = shown.text[i].unicode();
        byte += c < 0x80                    ? 1
                : c < 0x800                 ? 2
                : QChar::isHighSurrogate(c) ? 4
                : QChar::isLowSurrogate(c)  ? 0
                                            : 3;
    }
    shown.byteAt << utf8.size();
    QTextCharFormat format;
    format.setForeground(colour);
    shown.formats.append({0, int(shown.text.size()), format});
    return shown;
}

QString lineEnding(Transcript::RowEnd end) {
    switch (end) {
    case Transcript::RowEnd::lineFeed:
        return QStringLiteral("\n");
    case Transcript::RowEnd::crLineFeed:
        return QStringLiteral("\r\n");
    case Transcript::RowEnd::open:
    case Transcript::RowEnd::joined:
        break;
    }
    return {};
}

// The view's menu, with the window's entries, is taller than a small screen at a large scale.
// Laid out in columns it runs past the screen's edge and cuts entries off; scrolling keeps it
// one column that always fits.
class ScrollingMenuStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_Menu_Scrollable) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

OutputView::LaidRow::LaidRow() = default;
OutputView::LaidRow::LaidRow(LaidRow&&) noexcept = default;
OutputView::LaidRow::~LaidRow() = default;

OutputView::OutputView(QWidget* parent) : QAbstractScrollArea(parent) {
    installOutputViewAccessibility();
    // Always there, so that the first long or many lines do not move the rows.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    baseFont = font();
    refreshTimer.setSingleShot(true);
    refreshTimer.setInterval(frameMs);
    connect(&refreshTimer, &QTimer::timeout, this, &OutputView::refresh);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { followEnd = value == verticalScrollBar()->maximum(); });
    createActions();
    // The find bar searches the model: in the hex view its places are the model's, not the
    // hex rows'.
    findBar = new FindBar(
        this,
        {[this]() -> const Transcript& { return model; }, [this] { return modelPlace(caretAt); },
         [this](Position start, qsizetype length) { selectModelBytes(start, length); }});
    fontChanged();
}

OutputView::~OutputView() = default;

QAction* OutputView::addEntry(const char* text, const QKeySequence& shortcut,
                              Qt::ShortcutContext context) {
    auto* entry = new QAction(QString::fromUtf8(text), this);
    entry->setShortcut(shortcut);
    entry->setShortcutContext(context);
    addAction(entry);
    return entry;
}

void OutputView::createActions() {
    constexpr auto here = Qt::WidgetWithChildrenShortcut;
    constexpr auto window = Qt::WindowShortcut;
    copyEntry = addEntry("Kopiuj", QKeySequence::Copy, here);
    selectAllEntry = addEntry("Zaznacz wszystko", QKeySequence::SelectAll, here);
    saveEntry = addEntry("Zapisz do pliku...", QKeySequence(Qt::CTRL | Qt::Key_S), window);
    wrapEntry = addEntry("Zawijaj wiersze", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W), window);
    fixedFontEntry = addEntry("Czcionka o stałej szerokości",
                              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), window);
    zoomInEntry = addEntry("Powiększ", QKeySequence::ZoomIn, window);
    zoomInEntry->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    zoomOutEntry = addEntry("Pomniejsz", QKeySequence::ZoomOut, window);
    zoomResetEntry = addEntry("Zwykła wielkość", QKeySequence(Qt::CTRL | Qt::Key_0), window);
    coloursEntry = addEntry("Kolory ANSI", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), window);
    timeEntry = addEntry("Pokazuj czas", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), window);
    hexEntry =
        addEntry("Widok szesnastkowy", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), window);
    for (QAction* toggle : {wrapEntry, fixedFontEntry, coloursEntry, timeEntry, hexEntry}) {
        toggle->setCheckable(true);
    }
    coloursEntry->setChecked(true);

    connect(copyEntry, &QAction::triggered, this, &OutputView::copy);
    connect(selectAllEntry, &QAction::triggered, this, &OutputView::selectAll);
    connect(saveEntry, &QAction::triggered, this, &OutputView::saveWithDialog);
    connect(fixedFontEntry, &QAction::toggled, this, &OutputView::fontChanged);
    connect(hexEntry, &QAction::toggled, this, &OutputView::switchHex);
    connect(hexEntry, &QAction::toggled, this, &OutputView::fontChanged);
    connect(zoomInEntry, &QAction::triggered, this, [this] { zoom(1); });
    connect(zoomOutEntry, &QAction::triggered, this, [this] { zoom(-1); });
    connect(zoomResetEntry, &QAction::triggered, this, [this] { zoom(-zoomSteps); });
    for (QAction* toggle : {wrapEntry, coloursEntry, timeEntry}) {
        connect(toggle, &QAction::toggled, this, [this] {
            widest = 0;
            refresh();
        });
    }
}

// Output

void OutputView::appendOutput(std::string_view bytes) {
    if (!bytes.empty()) {
        ansiStates.aboutToAppend(model, bytes);
        const qint64 before = model.childBytesAppended();
        model.appendOutput(bytes, QDateTime::currentMSecsSinceEpoch());
        hexMap.runStarted(model.rowRun(model.rowCount() - 1), before);
        scheduleRefresh();
    }
}

void OutputView::appendNote(const QString& text) {
    model.appendNote(text, QDateTime::currentMSecsSinceEpoch());
    scheduleRefresh();
}

void OutputView::appendSent(const QString& line) {
    model.appendSent(line, QDateTime::currentMSecsSinceEpoch());
    scheduleRefresh();
}

void OutputView::endChild() {
    model.endRun();
    scheduleRefresh();
}

void OutputView::endLine() {
    endChild();
}

void OutputView::clearView() {
    model.clear();
    ansiStates.clear();
    hexMap.clear();
    hexRowsDroppedSeen = 0;
    rowsDroppedSeen = 0;
    headerSeen = false;
    anchorAt = caretAt = {};
    widest = 0;
    followEnd = true;
    refresh();
}

void OutputView::addMenuActions(const QList<QAction*>& actions) {
    menuActions += actions;
}

// Every change of the transcript: the rows that went move the view's rows at once, so that what
// the user does before the next frame meets the rows as they are.
void OutputView::scheduleRefresh() {
    shiftForDroppedRows();
    if (!refreshTimer.isActive()) {
        refreshTimer.start();
    }
}

void OutputView::showPending() {
    refresh();
}

// Once a frame: the scroll bars take the rows that came and went, and the picture follows.
void OutputView::refresh() {
    refreshTimer.stop();
    if (hexShown()) {
        hexMap.sync(model);
    }
    const bool following = followEnd;
    updateVerticalRange();
    if (following) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    measureRowsInSight();
    updateHorizontalRange();
    viewport()->update();
}

// The widest row seen so far sets the horizontal range: only rows in sight are measured.
void OutputView::measureRowsInSight() {
    if (wrapEntry->isChecked()) {
        return;
    }
    const qsizetype top = verticalScrollBar()->value();
    const qsizetype end = std::min(rowsShown(), top + rowsInSight() + 1);
    for (qsizetype row = top; row < end; ++row) {
        widest = std::max(widest, rowWidth(layRow(row)));
    }
}

// A long row's width counts a character's width a byte, as its slices are drawn.
qreal OutputView::rowWidth(const LaidRow& laid) const {
    return std::max(laid.layout->maximumWidth(),
                    laid.sliced ? laid.bytes * QFontMetricsF(font()).averageCharWidth() : 0);
}

qsizetype OutputView::topRow() const {
    return verticalScrollBar()->value();
}

QList<ShownRow> OutputView::shownRowsInSight() const {
    QList<ShownRow> rows;
    qreal y = 0;
    for (qsizetype row = topRow(); row < rowsShown() && y < viewport()->height(); ++row) {
        LaidRow laid = layRow(row);
        y += laid.height;
        rows.append(std::move(laid.shown));
    }
    return rows;
}

void OutputView::moveCaretTo(Position at) {
    setCaret(at, false);
    ensureVisible(at);
}

QRect OutputView::rowRect(qsizetype row) const {
    qreal y = 0;
    for (qsizetype at = verticalScrollBar()->value(); at < rowsShown(); ++at) {
        const qreal height = rowHeight(at);
        if (y >= viewport()->height()) {
            break;
        }
        if (at == row) {
            return QRectF(0, y, viewport()->width(), height).toAlignedRect();
        }
        y += height;
    }
    return {};
}

// Rows that went from the front move every row kept; the view, the caret and the selection stay
// on the rows they were on. The header row that comes with the first rows to go takes a place
// of its own.
void OutputView::shiftForDroppedRows() {
    if (hexShown()) {
        hexMap.sync(model);
    }
    const qint64 dropped = hexShown() ? hexMap.rowsDropped() - hexRowsDroppedSeen
                                      : model.rowsDropped() - rowsDroppedSeen;
    const bool hasHeader = model.rowCount() > 0 && model.kind(0) == Transcript::RowKind::header;
    const bool headerCame = hasHeader && !headerSeen;
    rowsDroppedSeen = model.rowsDropped();
    hexRowsDroppedSeen = hexMap.rowsDropped();
    if (dropped == 0 && !headerCame) {
        return;
    }
    headerSeen = hasHeader;
    // The header alone, for the cut head of a line, moves the rows down by one.
    const qsizetype shift = dropped - (headerCame ? 1 : 0);
    auto moved = [shift](Position at) {
        return at.row - shift < 0 ? Position{} : Position{at.row - shift, at.byte};
    };
    anchorAt = moved(anchorAt);
    caretAt = moved(caretAt);
    // The range moves too, so that until the next frame the scroll bar stays within the rows.
    QScrollBar* bar = verticalScrollBar();
    const QSignalBlocker keep(bar);
    const int value = int(std::max<qsizetype>(0, bar->value() - shift));
    bar->setMaximum(int(std::max<qsizetype>(0, bar->maximum() - shift)));
    bar->setValue(value);
}

void OutputView::updateVerticalRange() {
    const qsizetype rows = rowsShown();
    const qreal height = viewport()->height();
    qsizetype top = rows;
    if (wrapEntry->isChecked()) {
        qreal used = 0;
        while (top > 0 && used + rowHeight(top - 1) <= height) {
            used += rowHeight(--top);
        }
        top = std::min(top, std::max<qsizetype>(0, rows - 1));
    } else {
        top = std::max<qsizetype>(0, rows - qsizetype(height / lineHeight()));
    }
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    {
        const QSignalBlocker keep(bar);
        bar->setRange(0, int(top));
        bar->setPageStep(int(std::max<qsizetype>(1, rowsInSight())));
    }
    followEnd = followEnd || (atEnd && bar->value() == bar->maximum());
    if (bar->value() > bar->maximum()) {
        bar->setValue(bar->maximum());
    }
}

void OutputView::updateHorizontalRange() {
    QScrollBar* bar = horizontalScrollBar();
    if (wrapEntry->isChecked()) {
        bar->setRange(0, 0);
        return;
    }
    const qreal room = viewport()->width() - textLeft() - margin;
    bar->setRange(0, int(std::ceil(std::max<qreal>(0, widest - room))));
    bar->setPageStep(std::max(1, int(room)));
    bar->setSingleStep(std::max(1, QFontMetrics(font()).averageCharWidth()));
}

// Fonts

void OutputView::zoom(int steps) {
    zoomSteps += steps;
    fontChanged();
}

// The hex view's offset, hex and printable columns line up only in the fixed font.
void OutputView::fontChanged() {
    const bool fixed = fixedFontEntry->isChecked() || hexEntry->isChecked();
    QFont chosen = fixed ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : baseFont;
    const qreal size = baseFont.pointSizeF() > 0 ? baseFont.pointSizeF() : 10;
    chosen.setPointSizeF(std::max<qreal>(4, size + zoomSteps));
    setViewFont(chosen);
}

void OutputView::setViewFont(const QFont& chosen) {
    const QSignalBlocker keep(this);
    setFont(chosen);
    viewport()->setFont(chosen);
    widest = 0;
    refresh();
}

void OutputView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

// Rows as drawn

qreal OutputView::lineHeight() const {
    return std::ceil(QFontMetricsF(font()).lineSpacing());
}

qreal OutputView::textLeft() const {
    if (!timeEntry->isChecked()) {
        return margin;
    }
    return margin * 2 + QFontMetricsF(font()).horizontalAdvance(QStringLiteral("00:00:00.000"));
}

qsizetype OutputView::rowsInSight() const {
    return std::max<qsizetype>(1, qsizetype(viewport()->height() / lineHeight()));
}

// The row's characters: a row of the program's own whole, a child's short row whole, and of a
// long one the bytes in sight, a character's width to each byte.
ShownRow OutputView::shownRow(qsizetype row, qsizetype* sliceStart, qsizetype* size) const {
    *sliceStart = -1;
    if (hexShown()) {
        return shownHexRow(row, size);
    }
    const qsizetype length = shownLength(row);
    *size = length;
    const Transcript::RowKind kind = model.kind(row);
    if (isOwnRow(kind)) {
        const QBrush colour = kind == Transcript::RowKind::sent
                                  ? palette().brush(QPalette::Active, QPalette::Link)
                                  : palette().brush(QPalette::Disabled, QPalette::Text);
        return ownRow(shownBytes(row), colour);
    }
    const bool colours = coloursEntry->isChecked();
    const AnsiState start = colours ? ansiStates.at(model, row) : AnsiState{};
    if (wrapEntry->isChecked()) {
        return showChildBytes(model.rowSlice(row, 0, std::min(length, wrappedRowBytes)), colours,
                              palette(), 0, start);
    }
    if (length <= longRowBytes) {
        return showChildBytes(shownBytes(row), colours, palette(), 0, start);
    }
    const qreal width = QFontMetricsF(font()).averageCharWidth();
    const qreal left = horizontalScrollBar()->value();
    const qsizetype last = std::min<qsizetype>(
        length, qsizetype((left + viewport()->width()) / width) + sliceMarginBytes);
    qsizetype first =
        std::min(std::max<qsizetype>(0, qsizetype(left / width) - sliceMarginBytes), last);
    const QByteArray slice = model.rowSlice(row, first, last - first);
    const qsizetype skipped = characterStart(slice, 0);
    first += skipped;
    *sliceStart = first;
    return showChildBytes(QByteArrayView(slice).sliced(skipped), colours, palette(), first,
                          colours ? ansiStateWithinRow(model, row, first, start) : start);
}

// The length of the row's bytes as shown: an open row without the start of a character still
// to come, which only its last bytes tell.
qsizetype OutputView::shownLength(qsizetype row) const {
    if (hexShown()) {
        return shownBytes(row).size();
    }
    const qsizetype length = model.rowLength(row);
    if (model.kind(row) != Transcript::RowKind::child ||
        model.end(row) != Transcript::RowEnd::open) {
        return length;
    }
    constexpr qsizetype longestTail = 3;
    const qsizetype tailStart = std::max<qsizetype>(0, length - longestTail);
    return length - unfinishedTail(model.rowSlice(row, tailStart, longestTail));
}

// The row's bytes as shown, whole: for the rows that are short or of the program's own.
QByteArray OutputView::shownBytes(qsizetype row) const {
    if (hexShown()) {
        const HexRowMap::Row hex = hexMap.row(model, row);
        return hex.own ? model.rowBytes(hex.row) : hexRows::format(hex.offset, hex.bytes).toUtf8();
    }
    return model.rowSlice(row, 0, shownLength(row));
}

QByteArray OutputView::shownSlice(qsizetype row, qsizetype start, qsizetype length) const {
    return hexShown() ? shownBytes(row).mid(start, length) : model.rowSlice(row, start, length);
}

// A row of the hex view: the hex text of the child's bytes, or a row of the program's own.
ShownRow OutputView::shownHexRow(qsizetype row, qsizetype* size) const {
    const QByteArray bytes = shownBytes(row);
    *size = bytes.size();
    const Transcript::RowKind kind = kindOf(row);
    const QBrush colour = kind == Transcript::RowKind::child ? palette().brush(QPalette::Text)
                          : kind == Transcript::RowKind::sent
                              ? palette().brush(QPalette::Active, QPalette::Link)
                              : palette().brush(QPalette::Disabled, QPalette::Text);
    return ownRow(bytes, colour);
}

OutputView::LaidRow OutputView::layRow(qsizetype row) const {
    LaidRow laid;
    laid.row = row;
    qsizetype sliceStart = 0;
    laid.shown = shownRow(row, &sliceStart, &laid.bytes);
    laid.sliced = sliceStart >= 0;
    laid.x = std::max<qsizetype>(0, sliceStart) * QFontMetricsF(font()).averageCharWidth();
    laid.layout = std::make_unique<QTextLayout>(laid.shown.text, font());
    QTextOption option;
    option.setWrapMode(wrapEntry->isChecked() ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                              : QTextOption::NoWrap);
    laid.layout->setTextOption(option);
    laid.layout->setFormats(laid.shown.formats);
    const qreal width = viewport()->width() - textLeft() - margin;
    const qreal step = lineHeight();
    laid.layout->beginLayout();
    for (QTextLine line = laid.layout->createLine(); line.isValid();
         line = laid.layout->createLine()) {
        if (wrapEntry->isChecked()) {
            line.setLineWidth(std::max<qreal>(width, 1));
        }
        line.setPosition({0, laid.height});
        laid.height += step;
    }
    laid.layout->endLayout();
    laid.height = std::max(laid.height, step);
    return laid;
}

qsizetype OutputView::rowsShown() const {
    return hexShown() ? hexMap.rowCount(model) : model.rowCount();
}

Transcript::RowKind OutputView::kindOf(qsizetype row) const {
    if (!hexShown()) {
        return model.kind(row);
    }
    const HexRowMap::Row hex = hexMap.row(model, row);
    return hex.own ? model.kind(hex.row) : Transcript::RowKind::child;
}

// A hex row ends as a line: copied rows stand one under another.
Transcript::RowEnd OutputView::endOf(qsizetype row) const {
    return hexShown() ? Transcript::RowEnd::lineFeed : model.end(row);
}

qint64 OutputView::timeOf(qsizetype row) const {
    return model.rowTime(hexShown() ? hexMap.row(model, row).row : row);
}

qreal OutputView::rowHeight(qsizetype row) const {
    return wrapEntry->isChecked() ? layRow(row).height : lineHeight();
}

bool OutputView::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool backward = key->key() == Qt::Key_Backtab;
        if ((key->key() == Qt::Key_Tab || backward) && !(key->modifiers() & Qt::AltModifier)) {
            // Ctrl+Tab still leaves the view, as from a Windows edit control that keeps Tab.
            if (key->modifiers() & Qt::ControlModifier) {
                focusNextPrevChild(!backward);
            }
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void OutputView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const qreal bottom = viewport()->height();
    qreal y = 0;
    for (qsizetype row = verticalScrollBar()->value(); row < rowsShown() && y < bottom; ++row) {
        const LaidRow laid = layRow(row);
        drawRow(painter, laid, y);
        y += laid.height;
    }
}

void OutputView::drawRow(QPainter& painter, const LaidRow& laid, qreal y) {
    if (timeEntry->isChecked()) {
        drawGutter(painter, laid.row, y, laid.height);
    }
    painter.save();
    painter.setClipRect(QRectF(textLeft(), y, viewport()->width(), laid.height));
    const QPointF origin(textLeft() - horizontalScrollBar()->value() + laid.x, y);
    laid.layout->draw(&painter, origin, selectionIn(laid));
    if (caretShown && caretAt.row == laid.row) {
        laid.layout->drawCursor(&painter, origin, int(laid.shown.characterAt(caretAt.byte)));
    }
    painter.restore();
    if (!wrapEntry->isChecked() && rowWidth(laid) > widest) {
        widest = rowWidth(laid);
        scheduleRefresh();
    }
}

void OutputView::drawGutter(QPainter& painter, qsizetype row, qreal y, qreal height) {
    const QString time =
        QDateTime::fromMSecsSinceEpoch(timeOf(row)).toString(QStringLiteral("HH:mm:ss.zzz"));
    painter.save();
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(QRectF(margin, y, textLeft() - margin, height), Qt::AlignLeft | Qt::AlignTop,
                     time);
    painter.restore();
}

QList<QTextLayout::FormatRange> OutputView::selectionIn(const LaidRow& laid) const {
    const auto [from, to] = std::minmax(anchorAt, caretAt, [](Position a, Position b) {
        return a.row != b.row ? a.row < b.row : a.byte < b.byte;
    });
    if (from == to || laid.row < from.row || laid.row > to.row) {
        return {};
    }
    const qsizetype start = laid.row == from.row ? laid.shown.characterAt(from.byte) : 0;
    // A selection that goes on past the row's end shows a space for its line end.
    const qsizetype end =
        laid.row == to.row ? laid.shown.characterAt(to.byte) : laid.shown.text.size() + 1;
    QTextLayout::FormatRange range{int(start), int(end - start), {}};
    range.format.setBackground(palette().brush(QPalette::Highlight));
    range.format.setForeground(palette().brush(QPalette::HighlightedText));
    return {range};
}

void OutputView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    refresh();
}

void OutputView::scrollContentsBy(int, int) {
    viewport()->update();
}

// Places

Transcript::Position OutputView::positionAt(QPoint point) const {
    if (rowsShown() == 0) {
        return {};
    }
    qsizetype row = verticalScrollBar()->value();
    if (point.y() < 0) {
        return positionInRow(layRow(std::max<qsizetype>(0, row - 1)), point.x(), 0);
    }
    qreal y = 0;
    for (; row < rowsShown(); ++row) {
        LaidRow laid = layRow(row);
        if (point.y() < y + laid.height) {
            return positionInRow(laid, point.x(), point.y() - y);
        }
        y += laid.height;
    }
    return lastPosition();
}

// The place in a laid out row nearest to the view's x, on the line at `y` within the row.
Transcript::Position OutputView::positionInRow(const LaidRow& laid, qreal x, qreal y) const {
    const qreal rowX = x - textLeft() + horizontalScrollBar()->value() - laid.x;
    for (int i = 0; i < laid.layout->lineCount(); ++i) {
        const QTextLine line = laid.layout->lineAt(i);
        if (y < line.y() + line.height() || i + 1 == laid.layout->lineCount()) {
            const int character = line.xToCursor(rowX);
            return {laid.row, laid.shown.byteAt.value(character, laid.shown.byteAt.last())};
        }
    }
    return {laid.row, 0};
}

qreal OutputView::caretX(Position at) const {
    const LaidRow laid = layRow(at.row);
    const qreal left = textLeft() - horizontalScrollBar()->value();
    // A long row is laid out only where it is in sight. A place outside that slice stands
    // where the slices put it, a character's width to each byte, so that the view can go there.
    const QList<qsizetype>& bytes = laid.shown.byteAt;
    if (laid.sliced && !bytes.isEmpty() && (at.byte < bytes.first() || at.byte > bytes.last())) {
        return left + qreal(at.byte) * QFontMetricsF(font()).averageCharWidth();
    }
    const int character = int(laid.shown.characterAt(at.byte));
    const QTextLine line = laid.layout->lineForTextPosition(character);
    return left + laid.x + (line.isValid() ? line.cursorToX(character) : 0);
}

Transcript::Position OutputView::rowEnd(qsizetype row) const {
    return {row, shownLength(row)};
}

Transcript::Position OutputView::lastPosition() const {
    return rowsShown() == 0 ? Position{} : rowEnd(rowsShown() - 1);
}

// A character on or back from `from`, over the ends of rows.
Transcript::Position OutputView::stepped(Position from, int characters) const {
    const qsizetype length = shownLength(from.row);
    if (characters < 0 && from.byte == 0) {
        return from.row == 0 ? from : rowEnd(from.row - 1);
    }
    if (characters > 0 && from.byte >= length) {
        return from.row + 1 < rowsShown() ? Position{from.row + 1, 0} : from;
    }
    // The characters around the place, from a slice of the row.
    const qsizetype sliceStart = std::max<qsizetype>(0, from.byte - 16);
    const QByteArray slice =
        shownSlice(from.row, sliceStart, std::min(length, from.byte + 16) - sliceStart);
    const qsizetype skipped = characterStart(slice, 0);
    const ShownRow near =
        isOwnRow(kindOf(from.row)) || hexShown()
            ? ownRow(shownBytes(from.row), {})
            : showChildBytes(QByteArrayView(slice).sliced(skipped), coloursEntry->isChecked(),
                             palette(), sliceStart + skipped);
    qsizetype at = near.characterAt(from.byte) + characters;
    if (at > 0 && at < near.text.size() && near.text[at].isLowSurrogate()) {
        at += characters;
    }
    return {from.row, near.byteAt.value(std::clamp<qsizetype>(at, 0, near.text.size()))};
}

Transcript::Position OutputView::verticalStep(Position from, qsizetype rows) const {
    if (rowsShown() == 0) {
        return {};
    }
    const qsizetype row = std::clamp<qsizetype>(from.row + rows, 0, rowsShown() - 1);
    return positionInRow(layRow(row), goalX, 0);
}

// Selection

void OutputView::setCaret(Position at, bool keepAnchor) {
    caretAt = at;
    allSelected = false;
    if (!keepAnchor) {
        anchorAt = at;
    }
    viewport()->update();
}

void OutputView::selectAll() {
    anchorAt = {};
    caretAt = lastPosition();
    allSelected = true;
    viewport()->update();
}

void OutputView::selectBytes(Position start, qsizetype length) {
    anchorAt = start;
    caretAt = {start.row, start.byte + length};
    allSelected = false;
    ensureVisible(start);
    ensureVisible(caretAt);
    viewport()->update();
}

// What to add to a row of the model, or to a hex row, to count it from the transcript's start,
// the rows that went included.
qint64 OutputView::hexBaseNow() const {
    const qint64 header = model.rowCount() > 0 && model.kind(0) == Transcript::RowKind::header;
    return hexMap.rowsDropped() - header;
}

qint64 OutputView::rowBaseNow() const {
    const qint64 header = model.rowCount() > 0 && model.kind(0) == Transcript::RowKind::header;
    return model.rowsDropped() - header;
}

Transcript::Position OutputView::modelPlace(Position at) const {
    return hexShown() ? hexMap.modelPlace(model, at) : at;
}

void OutputView::selectModelBytes(Position start, qsizetype length) {
    if (!hexShown()) {
        selectBytes(start, length);
        return;
    }
    anchorAt = hexMap.hexPlace(model, start);
    caretAt = hexMap.hexPlace(model, {start.row, start.byte + length}, true);
    allSelected = false;
    ensureVisible(anchorAt);
    ensureVisible(caretAt);
    viewport()->update();
}

// The hex view on or off: the view stays on the same bytes, and so do the caret and the
// selection.
void OutputView::switchHex(bool on) {
    const Position top{topRow(), 0};
    Position places[] = {top, anchorAt, caretAt};
    if (on) {
        hexMap.sync(model);
        for (Position& place : places) {
            place = hexMap.hexPlace(model, place);
        }
        hexEntered = {top.row + rowBaseNow(), places[0].row + hexBaseNow()};
    } else {
        for (Position& place : places) {
            place = hexMap.modelPlace(model, place);
        }
        // A hex row holds the starts of several rows: back on the hex row it went to, the view
        // goes back to the row it came from.
        if (top.row + hexBaseNow() == hexEntered.second) {
            places[0].row = std::max<qint64>(0, hexEntered.first - rowBaseNow());
        }
        hexMap.forgetRows();
    }
    hexRowsDroppedSeen = hexMap.rowsDropped();
    // Hex rows show the escapes' bytes, never their styles.
    coloursEntry->setEnabled(!on);
    anchorAt = places[1];
    caretAt = places[2];
    allSelected = false;
    widest = 0;
    updateVerticalRange();
    if (!followEnd) {
        verticalScrollBar()->setValue(int(places[0].row));
    }
    refresh();
}

void OutputView::ensureVisible(Position at) {
    QScrollBar* vertical = verticalScrollBar();
    if (at.row < vertical->value()) {
        vertical->setValue(int(at.row));
    } else if (at.row >= vertical->value() + rowsInSight()) {
        vertical->setValue(int(at.row - rowsInSight() + 1));
    }
    if (wrapEntry->isChecked()) {
        return;
    }
    QScrollBar* horizontal = horizontalScrollBar();
    const qreal x = caretX(at) - textLeft() + horizontal->value();
    const qreal room = viewport()->width() - textLeft() - margin;
    if (x > widest) {
        widest = x;
        updateHorizontalRange();
    }
    if (x < horizontal->value()) {
        horizontal->setValue(int(x));
    } else if (x > horizontal->value() + room) {
        horizontal->setValue(int(x - room + margin));
    }
}

void OutputView::selectWordAt(Position at) {
    const LaidRow laid = layRow(at.row);
    const QString& text = laid.shown.text;
    const qsizetype character = laid.shown.characterAt(at.byte);
    auto inWord = [&text](qsizetype i) {
        return i >= 0 && i < text.size() && (text[i].isLetterOrNumber() || text[i] == u'_');
    };
    qsizetype start = character;
    qsizetype end = character;
    while (inWord(start - 1)) {
        --start;
    }
    while (inWord(end)) {
        ++end;
    }
    if (start == end && end < text.size()) {
        ++end; // a lone sign or space is a word of its own
    }
    anchorAt = {at.row, laid.shown.byteAt.value(start)};
    caretAt = {at.row, laid.shown.byteAt.value(end)};
    allSelected = false;
    viewport()->update();
}

// The child's text between two places, as shown: the rows of the program's own left out, the
// child's line ends as the child wrote them.
QString OutputView::textBetween(Position from, Position to) const {
    QString text;
    for (qsizetype row = from.row; row <= to.row && row < rowsShown(); ++row) {
        if (isOwnRow(kindOf(row))) {
            continue;
        }
        const qsizetype length = shownLength(row);
        const qsizetype start = std::min(row == from.row ? from.byte : 0, length);
        const qsizetype end = std::min(row == to.row ? to.byte : length, length);
        if (start < end) {
            text += copiedChildText(shownSlice(row, start, end - start),
                                    coloursEntry->isChecked() && !hexShown());
        }
        if (row < to.row) {
            text += lineEnding(endOf(row));
        }
    }
    return text;
}

QString OutputView::selectedText() const {
    const auto [from, to] = std::minmax(anchorAt, caretAt, [](Position a, Position b) {
        return a.row != b.row ? a.row < b.row : a.byte < b.byte;
    });
    QString text = textBetween(from, to);
    if (allSelected && from != to && !isOwnRow(kindOf(to.row))) {
        text += lineEnding(endOf(to.row));
    }
    return text;
}

void OutputView::copy() const {
    if (hasSelection()) {
        QApplication::clipboard()->setText(selectedText());
    }
}

// Lines for the window and the tests

int OutputView::lineCount() const {
    return int(model.rowCount());
}

QString OutputView::lineText(int index) const {
    if (index < 0 || index >= model.rowCount()) {
        return {};
    }
    const QByteArray bytes = shownBytes(index);
    if (isOwnRow(model.kind(index))) {
        return QString::fromUtf8(bytes);
    }
    const QString text = copiedChildText(bytes, false);
    return model.end(index) == Transcript::RowEnd::crLineFeed ? text + u'\r' : text;
}

bool OutputView::saveTo(const QString& path, QString* error, SaveAs as) {
    QSaveFile file(path);
    // A file that may be written in a folder that may not: written in place.
    file.setDirectWriteFallback(true);
    const auto write = [&] {
        return as == SaveAs::childBytes ? model.writeChildBytes(file) : writeShownText(file);
    };
    if (file.open(QIODevice::WriteOnly) && write() && file.commit()) {
        return true;
    }
    *error = file.errorString();
    return false;
}

// Row by row, so that a view of millions of rows never becomes one string.
bool OutputView::writeShownText(QIODevice& device) const {
    const QByteArray mark = utf8Saving().byteOrderMark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    if (device.write(mark) != mark.size()) {
        return false;
    }
    const bool colours = coloursEntry->isChecked();
    for (qsizetype row = 0; row < model.rowCount(); ++row) {
        if (isOwnRow(model.kind(row))) {
            continue;
        }
        // The whole row, a character that the child left unfinished as U+FFFD: nothing is lost.
        const QByteArray text =
            (copiedChildText(model.rowBytes(row), colours) + lineEnding(model.end(row))).toUtf8();
        if (device.write(text) != text.size()) {
            return false;
        }
    }
    return true;
}

// Both types add ".txt" to a name without an extension, as Windows users expect of a text file.
void OutputView::saveWithDialog() {
    const QString childBytesType = QString::fromUtf8("Bajty procesu bez zmian (*.txt)");
    const QString utf8TextType = QString::fromUtf8("Tekst UTF-8 (*.txt)");
    QFileDialog dialog(this, QStringLiteral("Zapisz do pliku"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    QStringList types{childBytesType};
    if (utf8Saving().offered) {
        types << utf8TextType;
    }
    dialog.setNameFilters(types);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog.selectedFiles().constFirst();
    const SaveAs as =
        dialog.selectedNameFilter() == utf8TextType ? SaveAs::utf8Text : SaveAs::childBytes;
    QString error;
    if (!saveTo(path, &error, as)) {
        showPlainMessage(this, QMessageBox::Critical, QStringLiteral("Error"),
                         QString::fromUtf8("Błąd zapisu pliku '%1': %2").arg(path, error));
    }
}

// Input

bool OutputView::moveCaret(QKeyEvent* event) {
    const bool control = event->modifiers() & Qt::ControlModifier;
    Position to = caretAt;
    bool vertical = false;
    switch (event->key()) {
    case Qt::Key_Left:
        to = stepped(caretAt, -1);
        break;
    case Qt::Key_Right:
        to = stepped(caretAt, 1);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const qsizetype page =
            event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown ? rowsInSight() : 1;
        const bool up = event->key() == Qt::Key_Up || event->key() == Qt::Key_PageUp;
        if (goalX < 0) {
            goalX = caretX(caretAt);
        }
        to = verticalStep(caretAt, up ? -page : page);
        vertical = true;
        break;
    }
    case Qt::Key_Home:
        to = control ? Position{} : Position{caretAt.row, 0};
        break;
    case Qt::Key_End:
        to = control ? lastPosition() : rowEnd(caretAt.row);
        break;
    default:
        return false;
    }
    if (!vertical) {
        goalX = -1;
    }
    setCaret(to, event->modifiers() & Qt::ShiftModifier);
    ensureVisible(caretAt);
    return true;
}

void OutputView::keyPressEvent(QKeyEvent* event) {
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (shiftF10 || event->key() == Qt::Key_Menu) {
        const QPoint at(int(caretX(caretAt)), 0);
        openMenu(at, viewport()->mapToGlobal(at));
        return;
    }
    if (!moveCaret(event)) {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void OutputView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    goalX = -1;
    setCaret(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void OutputView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPoint at = event->position().toPoint();
    QScrollBar* bar = verticalScrollBar();
    if (at.y() < 0) {
        bar->setValue(bar->value() - 1);
    } else if (at.y() > viewport()->height()) {
        bar->setValue(bar->value() + 1);
    }
    setCaret(positionAt(at), true);
}

void OutputView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void OutputView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rowsShown() > 0) {
        selectWordAt(positionAt(event->position().toPoint()));
    }
}

void OutputView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0) {
            zoom(steps);
        }
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void OutputView::contextMenuEvent(QContextMenuEvent* event) {
    QPoint at = event->pos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        at = QPoint(int(caretX(caretAt)), 0);
    }
    openMenu(at, event->reason() == QContextMenuEvent::Keyboard ? viewport()->mapToGlobal(at)
                                                                : event->globalPos());
}

void OutputView::openMenu(QPoint, QPoint global) {
    refresh();
    copyEntry->setEnabled(hasSelection());
    ScrollingMenuStyle menuStyle;
    QMenu menu(this);
    menu.setStyle(&menuStyle);
    menu.addActions({copyEntry, selectAllEntry, findBar->findAction()});
    menu.addSeparator();
    menu.addAction(saveEntry);
    menu.addSeparator();
    menu.addActions({wrapEntry, fixedFontEntry, zoomInEntry, zoomOutEntry, zoomResetEntry,
                     coloursEntry, timeEntry, hexEntry});
    if (!menuActions.isEmpty()) {
        menu.addSeparator();
        menu.addActions(menuActions);
    }
    menu.exec(global);
    copyEntry->setEnabled(true);
}

void OutputView::focusInEvent(QFocusEvent* event) {
    caretShown = true;
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void OutputView::focusOutEvent(QFocusEvent* event) {
    caretShown = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}
