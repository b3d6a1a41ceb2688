#pragma once

#include "LocalText.h"

#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <string_view>

class QTextCursor;

// The read-only view of the child's output, shown as a terminal shows it: a line feed ends a
// line, and the unfinished last line is shown at once (a prompt such as "Your name: ") and
// continued by the output that follows. One block per line.
//
// Qt's text document takes a carriage return, U+2029 and its frame marks U+FDD0 and U+FDD1 for
// block breaks, and U+2028 for a line break. None of them may split a line or vanish:
// - a CR that ends a line is kept as a mark on the line's block; it draws nothing;
// - every other one shows as a grey symbol that carries the character it stands for.
// Copying, lineText() and saveTo() give the characters back as the child wrote them.
class OutputView : public QPlainTextEdit {
  public:
    explicit OutputView(QWidget* parent = nullptr);

    // Appends the child's output, bytes in the locale's encoding, in one edit of the document.
    // One decoder reads the whole stream, so a character split between two reads stays whole and
    // a byte-order mark stays in the text. The view then shows the newest line whenever the last
    // line was in sight.
    void appendOutput(std::string_view bytes);
    // Ends the unfinished last line, so that whatever comes next starts a line of its own.
    void endLine();

    // The lines shown so far, and the text of one of them as the child wrote it.
    int lineCount() const;
    QString lineText(int index) const;
    // The characters from position `from` to `to` as the child wrote them, a line feed (with
    // its CR, where the line had one) between lines.
    QString originalText(int from, int to) const;
    // Writes the whole view, as copying it gives it, in the locale's encoding. False, with the
    // reason in `error`, when the file could not be written.
    bool saveTo(const QString& path, QString* error) const;

  protected:
    // Tab and Shift+Tab stay in the view instead of moving the focus on; Ctrl+Tab moves it.
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

  private:
    void appendText(QTextCursor& cursor, QStringView text);
    bool appendPlainLines(QTextCursor& cursor, QStringView text);
    void insertLineText(QTextCursor& cursor, QStringView text);
    void closeLine(QTextCursor& cursor, bool endsWithCr);
    void startLineIfNeeded(QTextCursor& cursor);
    void saveWithDialog();

    QStringDecoder decoder = childOutputDecoder();
    QString decoded;
    QString decodedLine;
    QTextCharFormat textFormat;
    QTextCharFormat markFormat;
    QTextBlockFormat lineFormat;
    QTextBlockFormat crLineFormat;
    // The document's first block is there before any line; the first line goes into it.
    bool hasLines = false;
    // The last block is a line whose line feed has not come yet.
    bool lineOpen = false;
    // A CR ended the latest output: whether it ends its line is known only from what follows.
    bool pendingCr = false;
};
