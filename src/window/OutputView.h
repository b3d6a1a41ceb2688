#pragma once

#include "OutputViewAnsi.h"
#include "OutputViewHex.h"
#include "ShownRow.h"
#include "Transcript.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QTimer>
#include <memory>
#include <string_view>

class FindBar;
class QAction;
class QIODevice;
class QMenu;
class QTextLayout;

// The read-only view of the child's output, drawn as a terminal draws its scrollback: the view
// holds nothing but the transcript, and lays out only the rows on screen, decoding each as it is
// drawn. A line is one row of any length; a long row is drawn only where it is in sight.
//
// Between the child's rows stand rows of the program's own: grey notes and the lines sent to the
// child, in colours of their own. Copying and saving give the child's output only.
//
// Output only goes into the transcript; the scroll bars and the picture follow at most once a
// frame. While the user has scrolled away from the end, the view stays on the rows the user
// chose; at the end, it follows the newest output.
class OutputView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit OutputView(QWidget* parent = nullptr);
    ~OutputView() override;

    // The child's output, as the child wrote it, arrived now.
    void appendOutput(std::string_view bytes);
    // A grey row of the program's own, where it happened in the stream.
    void appendNote(const QString& text);
    // A line sent to the child, in a colour of its own, where it was sent.
    void appendSent(const QString& line);
    // The child is gone: its unfinished line ends as it is, and the next child's output starts
    // a row of its own.
    void endChild();
    // What comes next starts a row of its own, as after the end of a child.
    void endLine();
    // "Wyczyść": empties the view, and forgets what went.
    void clearView();
    // Further entries for the context menu, after the view's own.
    void addMenuActions(const QList<QAction*>& actions);

    // The rows, and the text of one of them: a child's row as the child wrote it (with the CR
    // of a CR LF that ended its line), a row of the program's own as it reads; nothing for a
    // row that is not there.
    int lineCount() const;
    QString lineText(int index) const;
    // The selection as copying gives it.
    QString selectedText() const;
    // What a saved file holds: every byte of the child's output that the view holds, exactly as
    // written; or the child's text as the view shows it (decoded, its escape sequences left out
    // while colours hide them), in UTF-8, with a byte-order mark where utf8Saving() says so.
    enum class SaveAs { childBytes, utf8Text };
    // False, with the reason in `error`, when the file could not be written.
    bool saveTo(const QString& path, QString* error, SaveAs as = SaveAs::childBytes);
    // The lines that went to keep the view within its bound, since the start or "Wyczyść".
    qint64 droppedLines() const { return model.droppedLines(); }
    // Brings the scroll bars and the picture up to date at once instead of at the next frame.
    void showPending();
    // A view that holds fewer bytes than a new one.
    void setBound(std::size_t bytes) { model.setBound(bytes); }

    const Transcript& transcript() const { return model; }
    Transcript::Position caret() const { return caretAt; }
    Transcript::Position anchor() const { return anchorAt; }
    // The rows in sight, from the top one on, as they are drawn; and the place in the view of a
    // point of its viewport.
    qsizetype topRow() const;
    QList<ShownRow> shownRowsInSight() const;
    Transcript::Position positionAtPoint(QPoint point) const { return positionAt(point); }
    // Places the caret, without a selection, and scrolls it into sight.
    void moveCaretTo(Transcript::Position at);
    // Selects `length` bytes of a row from `start` on and scrolls them into sight.
    void selectBytes(Transcript::Position start, qsizetype length);
    void selectAll();
    void copy() const;
    // Where the row is drawn in the viewport; empty while it is out of sight.
    QRect rowRect(qsizetype row) const;

    // The view's entries and their shortcuts.
    QAction* copyAction() const { return copyEntry; }
    QAction* selectAllAction() const { return selectAllEntry; }
    QAction* saveAction() const { return saveEntry; }
    QAction* wrapAction() const { return wrapEntry; }
    QAction* fixedFontAction() const { return fixedFontEntry; }
    QAction* coloursAction() const { return coloursEntry; }
    QAction* timeAction() const { return timeEntry; }
    QAction* hexAction() const { return hexEntry; }

  protected:
    // Tab and Shift+Tab stay in the view instead of moving the focus on; Ctrl+Tab moves it.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    using Position = Transcript::Position;
    // One row laid out for drawing, and where its text starts on the row's own x axis.
    struct LaidRow {
        qsizetype row = 0;
        ShownRow shown;
        std::unique_ptr<QTextLayout> layout;
        qreal x = 0;
        qreal height = 0;
        // The row's bytes, and whether only a slice of them is laid out.
        qsizetype bytes = 0;
        bool sliced = false;
        LaidRow();
        LaidRow(LaidRow&&) noexcept;
        ~LaidRow();
    };

    void createActions();
    QAction* addEntry(const char* text, const QKeySequence& shortcut, Qt::ShortcutContext context);
    void scheduleRefresh();
    void refresh();
    void updateVerticalRange();
    void updateHorizontalRange();
    void measureRowsInSight();
    void setViewFont(const QFont& font);
    void zoom(int steps);
    void fontChanged();

    QByteArray shownBytes(qsizetype row) const;
    qsizetype shownLength(qsizetype row) const;
    ShownRow shownRow(qsizetype row, qsizetype* sliceStart, qsizetype* size) const;
    ShownRow shownHexRow(qsizetype row, qsizetype* size) const;
    // `length` bytes of the row as shown from `start` on.
    QByteArray shownSlice(qsizetype row, qsizetype start, qsizetype length) const;
    LaidRow layRow(qsizetype row) const;
    qreal rowHeight(qsizetype row) const;
    // The rows as drawn: the transcript's, or in the hex view the hex rows.
    bool hexShown() const { return hexEntry->isChecked(); }
    qsizetype rowsShown() const;
    Transcript::RowKind kindOf(qsizetype row) const;
    Transcript::RowEnd endOf(qsizetype row) const;
    qint64 timeOf(qsizetype row) const;
    Position modelPlace(Position at) const;
    void selectModelBytes(Position start, qsizetype length);
    void switchHex(bool on);
    qint64 hexBaseNow() const;
    qint64 rowBaseNow() const;
    qreal rowWidth(const LaidRow& laid) const;
    qreal lineHeight() const;
    qreal textLeft() const;
    qsizetype rowsInSight() const;
    void drawRow(QPainter& painter, const LaidRow& laid, qreal y);
    void drawGutter(QPainter& painter, qsizetype row, qreal y, qreal height);
    QList<QTextLayout::FormatRange> selectionIn(const LaidRow& laid) const;

    Position positionAt(QPoint point) const;
    Position positionInRow(const LaidRow& laid, qreal x, qreal y) const;
    qreal caretX(Position at) const;
    Position rowEnd(qsizetype row) const;
    Position lastPosition() const;
    Position stepped(Position from, int characters) const;
    Position verticalStep(Position from, qsizetype rows) const;
    bool moveCaret(QKeyEvent* event);
    void setCaret(Position at, bool keepAnchor);
    void ensureVisible(Position at);
    void selectWordAt(Position at);
    bool hasSelection() const { return anchorAt != caretAt; }
    QString textBetween(Position from, Position to) const;
    void openMenu(QPoint at, QPoint global);
    void saveWithDialog();
    bool writeShownText(QIODevice& device) const;
    void shiftForDroppedRows();

    Transcript model;
    // Where each row's colours begin, read on from the rows before it.
    mutable AnsiRowStates ansiStates;
    HexRowMap hexMap;
    qint64 hexRowsDroppedSeen = 0;
    // The row the view showed at its top when the hex view came, and the hex row it went to,
    // both counted from the transcript's start.
    std::pair<qint64, qint64> hexEntered{-1, -1};
    QTimer refreshTimer;
    qint64 rowsDroppedSeen = 0;
    bool headerSeen = false;
    bool followEnd = true;
    Position anchorAt;
    Position caretAt;
    // The x the caret keeps while it moves up and down.
    qreal goalX = -1;
    qreal widest = 0;
    bool caretShown = false;
    // Ctrl+A took everything, the last row's line end included.
    bool allSelected = false;
    QFont baseFont;
    int zoomSteps = 0;

    FindBar* findBar = nullptr;
    QList<QAction*> menuActions;
    QAction* copyEntry = nullptr;
    QAction* selectAllEntry = nullptr;
    QAction* saveEntry = nullptr;
    QAction* wrapEntry = nullptr;
    QAction* fixedFontEntry = nullptr;
    QAction* zoomInEntry = nullptr;
    QAction* zoomOutEntry = nullptr;
    QAction* zoomResetEntry = nullptr;
    QAction* coloursEntry = nullptr;
    QAction* timeEntry = nullptr;
    QAction* hexEntry = nullptr;
};
