#include "OutputView.h"

#include "Dialogs.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <memory>

namespace {

// Marks the block of a line that ended with a carriage return.
constexpr int endsWithCarriageReturn = QTextFormat::UserProperty + 1;
// On a mark's characters: the character that the mark stands for.
constexpr int standsFor = QTextFormat::UserProperty + 2;

// What shows in place of a character that would break the line, or 0 for any other character.
char16_t markFor(char16_t c) {
    switch (c) {
    case u'\r':
        return u'\u240D'; // SYMBOL FOR CARRIAGE RETURN
    case u'\u2028':       // LINE SEPARATOR
        return u'\u2424'; // SYMBOL FOR NEWLINE
    case u'\u2029':       // PARAGRAPH SEPARATOR
        return u'\u00B6'; // PILCROW
    case u'\uFDD0':       // noncharacters that Qt uses to mark frames
    case u'\uFDD1':
        return u'\uFFFD';
    default:
        return 0;
    }
}

bool hasMarks(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return markFor(c.unicode()) != 0; });
}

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
    markFormat.setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
}

void OutputView::appendOutput(std::string_view bytes) {
    const QByteArrayView input(bytes.data(), static_cast<qsizetype>(bytes.size()));
    decoded.resize(decoder.requiredSpace(input.size()));
    decoded.truncate(decoder.appendToBuffer(decoded.data(), input) - decoded.constData());
    if (decoded.isEmpty()) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    const bool lastLineInSight = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    appendText(cursor, decoded);
    cursor.endEditBlock();
    if (lastLineInSight) {
        bar->setValue(bar->maximum());
    }
}

void OutputView::endLine() {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (pendingCr) {
        pendingCr = false;
        closeLine(cursor, true);
    } else if (lineOpen) {
        closeLine(cursor, false);
    }
}

void OutputView::appendText(QTextCursor& cursor, QStringView text) {
    if (appendPlainLines(cursor, text)) {
        return;
    }
    if (pendingCr) {
        pendingCr = false;
        if (text.startsWith(u'\n')) {
            closeLine(cursor, true);
            text = text.mid(1);
        } else {
            insertLineText(cursor, u"\r");
        }
    }
    while (!text.isEmpty()) {
        const qsizetype lf = text.indexOf(u'\n');
        QStringView line = lf < 0 ? text : text.first(lf);
        const bool endsWithCr = line.endsWith(u'\r');
        if (endsWithCr) {
            line.chop(1);
        }
        if (!line.isEmpty()) {
            insertLineText(cursor, line);
        }
        if (lf < 0) {
            pendingCr = endsWithCr;
            return;
        }
        closeLine(cursor, endsWithCr);
        text = text.mid(lf + 1);
    }
}

// The usual output, lines of text that need no marks, goes in as one insert: line by line, the
// inserts would cost a quarter more than the text itself. False, with nothing done, for output
// that needs the careful way: marks, CRs, a CR just before it, no line yet, or a block that took
// the CR mark of the line before it.
bool OutputView::appendPlainLines(QTextCursor& cursor, QStringView text) {
    const bool newBlock = hasLines && !lineOpen;
    if (pendingCr || !hasLines || hasMarks(text) ||
        (newBlock && hasCarriageReturn(cursor.block()))) {
        return false;
    }
    // A line's break goes in when its next line starts; a line that has ended waits for it.
    const bool endsLine = text.endsWith(u'\n');
    const QStringView lines = endsLine ? text.chopped(1) : text;
    const qsizetype lineBreak = newBlock ? 1 : 0;
    decodedLine.resize(lineBreak + lines.size());
    if (newBlock) {
        decodedLine[0] = u'\n';
    }
    std::copy(lines.begin(), lines.end(), decodedLine.begin() + lineBreak);
    if (!decodedLine.isEmpty()) {
        cursor.insertText(decodedLine, textFormat);
    }
    lineOpen = !endsLine;
    return true;
}

// Appends to the open line, opening a new one first when the last has ended. The line break
// and the text go in as one insert; a new block takes the format of the one before it, so the
// mark of a line ending in CR is set back only after such a line.
void OutputView::insertLineText(QTextCursor& cursor, QStringView text) {
    const bool newBlock = hasLines && !lineOpen;
    const bool previousHadCr = newBlock && hasCarriageReturn(cursor.block());
    const qsizetype lineBreak = newBlock ? 1 : 0;
    if (hasMarks(text)) {
        if (newBlock) {
            cursor.insertText(QStringLiteral("\n"), textFormat);
        }
        for (qsizetype from = 0; from < text.size();) {
            const char16_t mark = markFor(text[from].unicode());
            if (mark != 0) {
                QTextCharFormat format = markFormat;
                format.setProperty(standsFor, QString(text[from]));
                cursor.insertText(QString(QChar(mark)), format);
                ++from;
                continue;
            }
            qsizetype to = from;
            while (to < text.size() && markFor(text[to].unicode()) == 0) {
                ++to;
            }
            cursor.insertText(text.sliced(from, to - from).toString(), textFormat);
            from = to;
        }
    } else {
        decodedLine.resize(lineBreak + text.size());
        if (newBlock) {
            decodedLine[0] = u'\n';
        }
        std::copy(text.begin(), text.end(), decodedLine.begin() + lineBreak);
        cursor.insertText(decodedLine, textFormat);
    }
    if (previousHadCr || !hasLines) {
        cursor.setBlockFormat(lineFormat);
    }
    hasLines = true;
    lineOpen = true;
}

void OutputView::closeLine(QTextCursor& cursor, bool endsWithCr) {
    if (!lineOpen) {
        insertLineText(cursor, {});
    }
    if (endsWithCr) {
        cursor.setBlockFormat(crLineFormat);
    } else if (hasCarriageReturn(cursor.block())) {
        cursor.setBlockFormat(lineFormat);
    }
    lineOpen = false;
}

int OutputView::lineCount() const {
    return hasLines ? document()->blockCount() : 0;
}

QString OutputView::lineText(int index) const {
    const QTextBlock block = document()->findBlockByNumber(index);
    const QString text = originalText(block.position(), block.position() + block.length() - 1);
    return hasCarriageReturn(block) ? text + u'\r' : text;
}

QString OutputView::originalText(int from, int to) const {
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            const int start = std::max(from, piece.position());
            const int end = std::min(to, piece.position() + piece.length());
            if (start >= end) {
                continue;
            }
            const QVariant original = piece.charFormat().property(standsFor);
            text += original.isValid() ? original.toString().repeated(end - start)
                                       : piece.text().mid(start - piece.position(), end - start);
        }
        if (to - block.position() >= block.length()) {
            text += hasCarriageReturn(block) ? u"\r\n" : u"\n";
        }
    }
    return text;
}

bool OutputView::saveTo(const QString& path, QString* error) const {
    QString text = originalText(0, document()->characterCount() - 1);
    if (hasLines && !lineOpen) {
        text += hasCarriageReturn(document()->lastBlock()) ? u"\r\n" : u"\n";
    }
    const std::string bytes = toChildOutputBytes(text);
    QSaveFile file(path);
    // A file that may be written in a folder that may not: written in place.
    file.setDirectWriteFallback(true);
    if (file.open(QIODevice::WriteOnly) &&
        file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()) && file.commit()) {
        return true;
    }
    *error = file.errorString();
    return false;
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

void OutputView::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Zapisz do pliku..."), this, &OutputView::saveWithDialog);
    menu->exec(event->globalPos());
}

void OutputView::saveWithDialog() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Zapisz do pliku"));
    QString error;
    if (!path.isEmpty() && !saveTo(path, &error)) {
        showPlainMessage(this, QMessageBox::Critical, QStringLiteral("Error"),
                         QString::fromUtf8("Błąd zapisu pliku '%1': %2").arg(path, error));
    }
}

// The selection as the child wrote it.
QMimeData* OutputView::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    auto* data = new QMimeData;
    data->setText(originalText(selection.selectionStart(), selection.selectionEnd()));
    return data;
}
