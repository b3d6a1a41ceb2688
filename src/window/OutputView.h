#pragma once

#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <string>
#include <string_view>
#include <vector>

class QTextCursor;

// The read-only view of the child's output: one block per line, in the order the lines came.
//
// Qt's text document turns every lone carriage return into a line break, so a CR cannot stay in
// a block's characters. A CR that ends a line is therefore kept as a mark on the line's block:
// it draws nothing, lineText() and a copied selection give it back. A CR inside a line shows as
// the symbol U+240D, so that the line stays one block and nothing vanishes.
class OutputView : public QPlainTextEdit {
  public:
    explicit OutputView(QWidget* parent = nullptr);

    // Appends each of `lines`, bytes in the locale's encoding, as a line of its own, in one edit
    // of the document. The view then shows the newest line, unless the user has scrolled away
    // from the end or is selecting text.
    void appendLines(const std::vector<std::string>& lines);

    // The lines appended so far, and the text of one of them with the CR that ended it.
    int lineCount() const;
    QString lineText(int index) const;

  protected:
    // Tab and Shift+Tab stay in the view instead of moving the focus on; Ctrl+Tab moves it.
    bool event(QEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

  private:
    void appendLine(QTextCursor& cursor, std::string_view line);

    // The locale's encoding; each line is decoded alone, so a broken character never reaches
    // into the next line.
    QStringDecoder decoder{QStringDecoder::System, QStringDecoder::Flag::Stateless};
    QString insertion;
    QTextBlockFormat lineFormat;
    QTextBlockFormat crLineFormat;
    // The document's first block is there before any line; the first line goes into it.
    bool hasLines = false;
    bool lastEndsWithCr = false;
};
