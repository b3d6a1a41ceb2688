#include "OutputView.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

namespace {

// Marks the block of a line that ended with a carriage return.
constexpr int endsWithCarriageReturn = QTextFormat::UserProperty + 1;
constexpr char16_t carriageReturnSymbol = u'\u240D';

bool hasCarriageReturn(const QTextBlock& block) {
    return block.blockFormat().boolProperty(endsWithCarriageReturn);
}

} // namespace

OutputView::OutputView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setLineWrapMode(NoWrap);
    // Always there, so that the first long or many lines do not relayout the whole view.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(false);
    crLineFormat.setProperty(endsWithCarriageReturn, true);
}

void OutputView::appendLines(const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    const bool followNewest = !textCursor().hasSelection() && bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const std::string& line : lines) {
        appendLine(cursor, line);
    }
    cursor.endEditBlock();
    if (followNewest) {
        bar->setValue(bar->maximum());
    }
}

// One insert per line: a line break (none before the very first line), then the line's text. A
// new block takes the format of the one before it, so the mark of a line ending in CR changes
// only where such lines begin or end.
void OutputView::appendLine(QTextCursor& cursor, std::string_view line) {
    const bool endsWithCr = !line.empty() && line.back() == '\r';
    if (endsWithCr) {
        line.remove_suffix(1);
    }
    const QByteArrayView bytes(line.data(), static_cast<qsizetype>(line.size()));
    insertion.resize(1 + decoder.requiredSpace(bytes.size()));
    insertion[0] = u'\n';
    const QChar* end = decoder.appendToBuffer(insertion.data() + 1, bytes);
    insertion.truncate(end - insertion.constData());
    if (line.find('\r') != std::string_view::npos) {
        insertion.replace(u'\r', carriageReturnSymbol);
    }
    cursor.insertText(hasLines ? insertion : insertion.mid(1));
    if (!hasLines || lastEndsWithCr != endsWithCr) {
        cursor.setBlockFormat(endsWithCr ? crLineFormat : lineFormat);
    }
    hasLines = true;
    lastEndsWithCr = endsWithCr;
}

int OutputView::lineCount() const {
    return hasLines ? document()->blockCount() : 0;
}

QString OutputView::lineText(int index) const {
    const QTextBlock block = document()->findBlockByNumber(index);
    return hasCarriageReturn(block) ? block.text() + u'\r' : block.text();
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
    return QPlainTextEdit::event(event);
}

// The selected text as plain text, with the CR back before the line feed of each line that had
// one.
QMimeData* OutputView::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(start);
         block.isValid() && block.position() <= end; block = block.next()) {
        const int from = std::max(start - block.position(), 0);
        const int to = std::min(end - block.position(), block.length() - 1);
        text += block.text().mid(from, to - from);
        if (end - block.position() >= block.length()) {
            text += hasCarriageReturn(block) ? u"\r\n" : u"\n";
        }
    }
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}
