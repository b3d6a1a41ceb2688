#pragma once

#include "LocalText.h"

#include <QElapsedTimer>
#include <QList>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTextCharFormat>
#include <QTimer>
#include <deque>
#include <string_view>

class QAction;
class QTextCursor;

// The read-only view of the child's output, shown as a terminal shows it: a line feed ends a
// line, and the unfinished last line is shown at once (a prompt such as "Your name: ") and
// continued by the output that follows. Each line is a row of its own (a block of the document);
// a line longer than rowLength characters goes on in further rows, so that adding to a long line
// costs what is added, not what the line holds.
//
// Between the child's rows stand rows of the program's own: grey notes (the child's state) and
// the lines sent to the child. Copying and saving give the child's bytes only, as it wrote them:
// a saved answer is byte for byte what the child said, and a note or a sent line that came in
// the middle of the child's line does not split it.
//
// Qt's text document takes a carriage return, U+2029 and its frame marks U+FDD0 and U+FDD1 for
// block breaks, and U+2028 for a line break. None of them may split a line or vanish:
// - a CR that ends a line is kept as a mark on the line's row; it draws nothing;
// - every other one shows as a grey symbol that carries the character it stands for.
//
// The view keeps the newest output only, as a terminal's scrollback: at most a bound of rows and
// of characters. Older rows go, and a grey first row says how many lines went.
// Output that arrives faster than the view can show it is gathered and shown in one go a
// moment later; what would go at once is never shown at all.
class OutputView : public QPlainTextEdit {
  public:
    // The bound of a new view: a million rows of some 500 bytes each at most, and 16 Mi
    // characters of 2 bytes each, so that the view never holds much more than half a GiB.
    static constexpr int defaultRowBound = 1'000'000;
    static constexpr int defaultCharacterBound = 16 * 1024 * 1024;
    static constexpr int rowLength = 2048;

    explicit OutputView(QWidget* parent = nullptr);

    // Appends the child's output, bytes in the locale's encoding. One decoder reads a child's
    // whole stream, so a character split between two reads stays whole and a byte-order mark
    // stays in the text. The view then shows the newest line whenever the last line was in
    // sight.
    void appendOutput(std::string_view bytes);
    // A grey row of the program's own. It ends the child's unfinished line for the eye only: the
    // child's output that follows continues that line for copying and saving.
    void appendNote(const QString& text);
    // A line sent to the child, in a colour of its own, where it was sent.
    void appendSent(const QString& line);
    // The child is gone: what its decoder held of an unfinished character shows as U+FFFD, the
    // next child's output meets a fresh decoder, and its first line starts a row of its own.
    void endChild();
    // Ends the unfinished last line for the eye, so that whatever comes next starts a row of its
    // own; the child wrote no line feed there, and copying adds none.
    void endLine();
    // "Wyczyść": empties the view, and forgets what went.
    void clearView();
    // Further entries for the context menu, after the view's own.
    void addMenuActions(const QList<QAction*>& actions);

    // The rows shown so far, and the text of one of them as the child wrote it (with the CR that
    // ended its line); the program's rows as they read.
    int lineCount();
    QString lineText(int index);
    // The child's characters from position `from` to `to` as the child wrote them, with the line
    // feed (and the CR before it) that ended each line. A range that reaches the end includes
    // the last line's ending.
    QString originalText(int from, int to);
    // Writes the child's output that the view holds, as copying all of it gives it, in the
    // encoding of the child's output. False, with the reason in `error`, when the file could not
    // be written.
    bool saveTo(const QString& path, QString* error);
    // The lines that went to keep the view within its bound, since the start or "Wyczyść".
    qint64 droppedLines() const { return dropped; }
    // Shows at once what has been gathered to be shown. Reading the view shows it first.
    void showPending();
    // A view that keeps fewer rows or characters than a new one; it takes effect with the next
    // output.
    void setBound(int rows, int characters) {
        rowBound = rows;
        characterBound = characters;
    }

  protected:
    // Tab and Shift+Tab stay in the view instead of moving the focus on; Ctrl+Tab moves it.
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

  private:
    enum class RowKind { child, note, sent, header };
    // How a row ends: with the child's line feed, its CR and line feed, with nothing (the line
    // goes on in the next child row), or with a CR only.
    enum class RowEnd { lineFeed, crLineFeed, joined, crJoined };
    struct RowFormat {
        RowKind kind = RowKind::child;
        RowEnd end = RowEnd::lineFeed;
    };

    static RowFormat formatOf(const QTextBlock& block);
    static bool endsLine(RowFormat format);
    QString terminator(const QTextBlock& block) const;
    QString childText(int from, int to) const;

    void writeOutput(QStringView text);
    void writeInRow(QStringView text);
    void writeWithMarks(QStringView text, const QTextCharFormat& format);
    void openRow(RowKind kind);
    void endRow(RowEnd end);
    void setLastRowFormat(RowFormat format);
    void queueOrWrite(RowKind kind, const QString& text);
    void endLineNow();
    void writeOwnRowNow(RowKind kind, const QString& text);
    void put(QStringView text, const QTextCharFormat& format);
    void flushBatch();

    bool hasPending() const;
    void showSlice();
    void forgetShown();
    void dropPendingHead();
    void makeRoomFor(qsizetype rows, qsizetype characters);
    void removeFirstRows(int count);
    void ensureHeader();
    void updateHeader();
    int rows() const;
    void saveWithDialog();

    int rowBound = defaultRowBound;
    int characterBound = defaultCharacterBound;
    QStringDecoder decoder = childOutputDecoder();
    // Decoded output not yet in the document from pendingFrom on, and the line feeds it holds
    // there; the rows of the program's own (or a line's end, as a child row) that came after
    // the output up to `at`.
    struct Queued {
        qsizetype at;
        RowKind kind;
        QString text;
    };
    QString pending;
    qsizetype pendingFrom = 0;
    qsizetype pendingLineFeeds = 0;
    std::deque<Queued> queued;
    bool outputArrived = false;
    QTimer pendingTimer;
    // Showing gathers output for as long as the last showing took, so that showing takes at
    // most half the time while output pours in.
    QElapsedTimer sinceShown;
    qint64 gatherForNs = 0;

    // The document's end while it is written: the cursor, text waiting for one insert, and the
    // format of the last row.
    QTextCursor* cursor = nullptr;
    QString batch;
    const QTextCharFormat* batchFormat = nullptr;
    RowFormat lastRow;
    int rowCharacters = 0;

    QTextCharFormat textFormat;
    QTextCharFormat noteFormat;
    QTextCharFormat sentFormat;
    QTextCharFormat markFormats[5];
    QList<QAction*> menuActions;

    // The document's first block is there before any row; the first row goes into it.
    bool hasLines = false;
    // The last row is a child's line whose line feed has not come yet.
    bool lineOpen = false;
    // A CR ended the latest output: whether it ends its line is known only from what follows.
    bool pendingCr = false;
    // "Wyczyść" came in the middle of a line: the line feed that ends it makes no row.
    bool lineCleared = false;
    bool hasHeader = false;
    qint64 dropped = 0;
    // The oldest row shown is the end of a line whose start went.
    bool headCut = false;
};
