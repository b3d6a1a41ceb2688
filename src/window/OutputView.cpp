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

// On a row's block: what kind of row it is and how it ends (OutputView::RowKind, RowEnd); a
// block without them is a child's row that ends with a line feed.
constexpr int rowKindProperty = QTextFormat::UserProperty + 1;
constexpr int rowEndProperty = QTextFormat::UserProperty + 3;
// On a mark's characters: the character that the mark stands for.
constexpr int standsFor = QTextFormat::UserProperty + 2;

// The characters that would break a row, and the marks shown for them: symbols that DejaVu,
// Liberation and Nimbus all draw.
constexpr char16_t breaking[] = {u'\r', u'\u2028', u'\u2029', u'\uFDD0', u'\uFDD1'};
constexpr char16_t marks[] = {
    u'\u2190', // LEFTWARDS ARROW for the carriage return
    u'\u2193', // DOWNWARDS ARROW for the line separator
    u'\u00B6', // PILCROW for the paragraph separator
    u'\u00A4', // CURRENCY SIGN for the noncharacters that Qt uses to mark frames
    u'\u00A4',
};

// The index of `c` in `breaking`, or -1 for any other character.
int breakingIndex(QChar c) {
    const auto* found = std::find(std::begin(breaking), std::end(breaking), c.unicode());
    return found == std::end(breaking) ? -1 : int(found - std::begin(breaking));
}

// Digits grouped by three with no-break spaces, so that a count never wraps.
QString grouped(qint64 number) {
    QString digits = QString::number(number);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, QChar(0x00A0));
    }
    return digits;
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
    const QBrush grey = palette().brush(QPalette::Disabled, QPalette::Text);
    noteFormat.setForeground(grey);
    sentFormat.setForeground(palette().brush(QPalette::Active, QPalette::Link));
    for (std::size_t i = 0; i < std::size(breaking); ++i) {
        markFormats[i].setForeground(grey);
        markFormats[i].setProperty(standsFor, QString(QChar(breaking[i])));
    }
    pendingTimer.setSingleShot(true);
    connect(&pendingTimer, &QTimer::timeout, this, &OutputView::showSlice);
    sinceShown.start();
}

void OutputView::appendOutput(std::string_view bytes) {
    const QByteArrayView input(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const qsizetype before = pending.size();
    pending.resize(before + decoder.requiredSpace(input.size()));
    pending.truncate(decoder.appendToBuffer(pending.data() + before, input) - pending.constData());
    if (pending.size() == before) {
        return;
    }
    pendingLineFeeds += std::count(pending.cbegin() + before, pending.cend(), u'\n');
    // Gathered output that alone fills the view twice over is cut to what the view can hold,
    // so that neither memory nor the time to show it grows with the output.
    if (pendingLineFeeds > 2 * qsizetype(rowBound) ||
        pending.size() - pendingFrom > 2 * qsizetype(characterBound)) {
        dropPendingHead();
    }
    outputArrived = true;
    if (pendingTimer.isActive()) {
        return;
    }
    const qint64 waited = sinceShown.nsecsElapsed();
    if (waited >= gatherForNs) {
        showSlice();
    } else {
        pendingTimer.start(int((gatherForNs - waited) / 1'000'000) + 1);
    }
}

bool OutputView::hasPending() const {
    return pendingFrom < pending.size() || !queued.empty();
}

void OutputView::showPending() {
    while (hasPending()) {
        showSlice();
    }
}

// Shows the oldest of the gathered output, a slice at a time, so that the window answers
// between slices, and the rows of the program's own that came with it, in their places.
void OutputView::showSlice() {
    pendingTimer.stop();
    if (pending.size() - pendingFrom >= characterBound || pendingLineFeeds >= rowBound) {
        dropPendingHead();
    }
    if (!hasPending()) {
        return;
    }
    QElapsedTimer took;
    took.start();
    QScrollBar* bar = verticalScrollBar();
    const bool lastLineInSight = bar->value() == bar->maximum();

    constexpr qsizetype sliceRows = 8192;
    constexpr qsizetype sliceCharacters = 1 << 20;
    qsizetype end = std::min(pending.size(), pendingFrom + sliceCharacters);
    if (end < pending.size() && pending[end - 1].isHighSurrogate()) {
        --end; // a surrogate pair stays in one slice
    }
    if (!queued.empty()) {
        end = std::min(end, queued.front().at);
    }
    qsizetype lineFeeds = 0;
    for (qsizetype at = pendingFrom; lineFeeds < sliceRows;) {
        at = pending.indexOf(u'\n', at);
        if (at < 0 || at >= end) {
            break;
        }
        ++lineFeeds;
        ++at;
        if (lineFeeds == sliceRows) {
            end = at;
        }
    }
    const qsizetype shownCharacters = end - pendingFrom;
    if (end > pendingFrom) {
        makeRoomFor(lineFeeds + 1, end - pendingFrom);
        QTextCursor last(document());
        last.movePosition(QTextCursor::End);
        cursor = &last;
        last.beginEditBlock();
        writeOutput(QStringView(pending).sliced(pendingFrom, end - pendingFrom));
        flushBatch();
        last.endEditBlock();
        cursor = nullptr;
        pendingFrom = end;
        pendingLineFeeds -= lineFeeds;
    }
    while (!queued.empty() && queued.front().at <= pendingFrom) {
        const Queued row = queued.front();
        queued.pop_front();
        if (row.kind == RowKind::child) {
            endLineNow();
        } else {
            writeOwnRowNow(row.kind, row.text);
        }
    }
    if (pendingFrom == pending.size()) {
        pending.resize(0);
        pendingFrom = 0;
    } else if (pendingFrom > pending.size() / 2) {
        forgetShown();
    }
    makeRoomFor(0, 0);
    updateHeader();
    if (lastLineInSight) {
        bar->setValue(bar->maximum());
    }
    // After a large slice, the output that keeps coming gathers as long as the slice took, so
    // that showing takes at most half the time while output pours in. Small output, a line or a
    // prompt, never waits; nor does the rest of output that has stopped coming.
    constexpr qsizetype largeSliceCharacters = 2048;
    constexpr qsizetype largeSliceRows = 256;
    const bool large = shownCharacters >= largeSliceCharacters || lineFeeds >= largeSliceRows;
    gatherForNs = large ? took.nsecsElapsed() : 0;
    sinceShown.start();
    if (hasPending()) {
        pendingTimer.start(outputArrived ? int(gatherForNs / 1'000'000) : 0);
    }
    outputArrived = false;
}

// Lets go of the output already shown, which the gathered text still begins with.
void OutputView::forgetShown() {
    pending.remove(0, pendingFrom);
    for (Queued& row : queued) {
        row.at -= pendingFrom;
    }
    pendingFrom = 0;
}

// Everything in the document is older than the gathered output, which alone fills the view: all
// of it goes, and of the gathered output the newest stays, a sixteenth less than the view holds
// so that the next output finds room.
void OutputView::dropPendingHead() {
    forgetShown();
    qsizetype cut = 0;
    if (pendingLineFeeds >= rowBound) {
        for (qsizetype toDrop = pendingLineFeeds - (rowBound - rowBound / 16); toDrop > 0;
             --toDrop) {
            cut = pending.indexOf(u'\n', cut) + 1;
        }
    }
    if (pending.size() - cut >= characterBound) {
        cut = pending.size() - (characterBound - characterBound / 16);
        if (pending[cut].isLowSurrogate()) {
            ++cut; // a surrogate pair goes whole
        }
    }
    if (cut == 0) {
        return;
    }
    if (hasLines) {
        for (QTextBlock block = document()->findBlockByNumber(hasHeader ? 1 : 0); block.isValid();
             block = block.next()) {
            const bool open = lineOpen && !block.next().isValid();
            dropped += endsLine(formatOf(block)) && !open ? 1 : 0;
        }
    }
    dropped += std::count(pending.cbegin(), pending.cbegin() + cut, u'\n');
    headCut = pending[cut - 1] != u'\n';
    while (!queued.empty() && queued.front().at < cut) {
        dropped += queued.front().kind == RowKind::child ? 0 : 1;
        queued.pop_front();
    }
    for (Queued& row : queued) {
        row.at -= cut;
    }
    pending.remove(0, cut);
    pendingLineFeeds = std::count(pending.cbegin(), pending.cend(), u'\n');
    // The document starts afresh: what was its open line ended among the output that went.
    document()->clear();
    hasHeader = false;
    hasLines = false;
    lineOpen = false;
    pendingCr = false;
    lineCleared = false;
    lastRow = {};
    rowCharacters = 0;
}

// Removes the oldest rows so that `incomingRows` more rows and `incomingCharacters` more fit within
// the bound, and a sixteenth more, so that the next output finds room.
void OutputView::makeRoomFor(qsizetype incomingRows, qsizetype incomingCharacters) {
    if (!hasLines) {
        return;
    }
    const qsizetype rowsOver = rows() + incomingRows - rowBound;
    const qsizetype charactersOver =
        qsizetype(document()->characterCount()) + incomingCharacters - characterBound;
    if (rowsOver <= 0 && charactersOver <= 0) {
        return;
    }
    int count = rowsOver > 0 ? int(rowsOver + rowBound / 16) : 0;
    if (charactersOver > 0) {
        const qsizetype goal = charactersOver + characterBound / 16;
        qsizetype freed = 0;
        int byCharacters = 0;
        for (QTextBlock block = document()->findBlockByNumber(hasHeader ? 1 : 0);
             block.isValid() && freed < goal; block = block.next()) {
            freed += block.length();
            ++byCharacters;
        }
        count = std::max(count, byCharacters);
    }
    removeFirstRows(std::min(count, rows()));
}

// Removes the `count` oldest rows, counting the lines that go.
void OutputView::removeFirstRows(int count) {
    if (count <= 0) {
        return;
    }
    ensureHeader();
    const QTextBlock first = document()->findBlockByNumber(1);
    QTextBlock last = first;
    for (int i = 0;; ++i) {
        dropped += endsLine(formatOf(last)) ? 1 : 0;
        if (i + 1 == count) {
            break;
        }
        last = last.next();
    }
    const bool removesAll = !last.next().isValid();
    headCut = formatOf(last).kind == RowKind::child && !endsLine(formatOf(last));
    if (removesAll && lineOpen) {
        // The open line goes unfinished: its rest, when it comes, starts a row of its own.
        dropped -= endsLine(formatOf(last)) ? 1 : 0;
        headCut = true;
        lineOpen = false;
    }
    // From the block break before the first row up to the one before the first row kept: the
    // break that starts a block carries its format, so the rows kept keep theirs.
    QTextCursor range(document());
    range.setPosition(first.position() - 1);
    if (removesAll) {
        range.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        lastRow = {RowKind::header, RowEnd::lineFeed};
        rowCharacters = 0;
    } else {
        range.setPosition(last.next().position() - 1, QTextCursor::KeepAnchor);
    }
    range.removeSelectedText();
}

// The grey first row that counts the lines that went.
void OutputView::ensureHeader() {
    if (hasHeader) {
        return;
    }
    QTextBlockFormat format;
    format.setProperty(rowKindProperty, int(RowKind::header));
    QTextCursor start(document());
    start.beginEditBlock();
    if (hasLines) {
        // The new block after the break takes the first row's format; the first keeps its own.
        start.insertBlock();
        start.movePosition(QTextCursor::Start);
    } else {
        hasLines = true;
        lastRow = {RowKind::header, RowEnd::lineFeed};
    }
    start.setBlockFormat(format);
    start.endEditBlock();
    hasHeader = true;
    updateHeader();
}

void OutputView::updateHeader() {
    if (!hasHeader) {
        if (dropped > 0 || headCut) {
            ensureHeader();
        }
        return;
    }
    const QString text =
        dropped == 0
            ? QString::fromUtf8("Z widoku usunięto początek najstarszego wiersza.")
            : QString::fromUtf8("Z widoku usunięto najstarsze wiersze: %1%2.")
                  .arg(grouped(dropped),
                       headCut ? QString::fromUtf8(" oraz początek następnego") : QString());
    QTextCursor header(document()->firstBlock());
    if (header.block().text() != text) {
        header.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        header.insertText(text, noteFormat);
    }
}

int OutputView::rows() const {
    return hasLines ? document()->blockCount() - (hasHeader ? 1 : 0) : 0;
}

void OutputView::endChild() {
    const QString rest = localText::finish(decoder);
    pending += rest;
    pendingLineFeeds += rest.count(u'\n');
    decoder = childOutputDecoder();
    endLine();
}

void OutputView::endLine() {
    queueOrWrite(RowKind::child, {});
}

void OutputView::appendNote(const QString& text) {
    queueOrWrite(RowKind::note, text);
}

void OutputView::appendSent(const QString& line) {
    queueOrWrite(RowKind::sent, line);
}

// While gathered output waits to be shown, a row of the program's own (or the end of a line)
// waits behind it; otherwise it goes in at once.
void OutputView::queueOrWrite(RowKind kind, const QString& text) {
    if (hasPending()) {
        queued.push_back({pending.size(), kind, text});
        if (!pendingTimer.isActive()) {
            pendingTimer.start(0);
        }
    } else if (kind == RowKind::child) {
        endLineNow();
    } else {
        writeOwnRowNow(kind, text);
    }
}

void OutputView::endLineNow() {
    if (!lineOpen && !pendingCr) {
        return;
    }
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    cursor = &end;
    const bool cr = pendingCr;
    pendingCr = false;
    endRow(cr ? RowEnd::crJoined : RowEnd::joined);
    flushBatch();
    cursor = nullptr;
}

// A row of the program's own ends the child's open line for the eye: the child wrote no line
// feed there, so its row ends joined to the child's next one.
void OutputView::writeOwnRowNow(RowKind kind, const QString& text) {
    endLineNow();
    QScrollBar* bar = verticalScrollBar();
    const bool lastLineInSight = bar->value() == bar->maximum();
    makeRoomFor(1 + text.size() / rowLength, text.size());
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    cursor = &end;
    end.beginEditBlock();
    openRow(kind);
    const QTextCharFormat& format = kind == RowKind::note ? noteFormat : sentFormat;
    for (QStringView rest = text; !rest.isEmpty();) {
        qsizetype take = std::min<qsizetype>(rowLength - rowCharacters, rest.size());
        if (take < rest.size() && rest[take - 1].isHighSurrogate()) {
            --take;
        }
        writeWithMarks(rest.first(take), format);
        rowCharacters += int(take);
        rest = rest.sliced(take);
        if (!rest.isEmpty()) {
            openRow(kind);
        }
    }
    flushBatch();
    end.endEditBlock();
    cursor = nullptr;
    lineOpen = false;
    makeRoomFor(0, 0);
    updateHeader();
    if (lastLineInSight) {
        bar->setValue(bar->maximum());
    }
}

void OutputView::clearView() {
    pendingTimer.stop();
    if (pendingFrom < pending.size()) {
        const bool childEnded = !queued.empty() && queued.back().kind == RowKind::child &&
                                queued.back().at == pending.size();
        lineCleared = !pending.endsWith(u'\n') && !childEnded;
    } else {
        lineCleared = lineOpen || pendingCr;
    }
    pending.resize(0);
    pendingFrom = 0;
    pendingLineFeeds = 0;
    queued.clear();
    document()->clear();
    hasLines = false;
    lineOpen = false;
    pendingCr = false;
    hasHeader = false;
    headCut = false;
    dropped = 0;
    lastRow = {};
    rowCharacters = 0;
}

void OutputView::addMenuActions(const QList<QAction*>& actions) {
    menuActions += actions;
}

// The child's output, cut into rows at its line feeds and at rowLength characters.
void OutputView::writeOutput(QStringView text) {
    if (lineCleared && !text.isEmpty()) {
        // The rest of a line that "Wyczyść" took shows; its line feed alone makes no row.
        lineCleared = false;
        if (text.startsWith(u'\n')) {
            text = text.sliced(1);
        }
    }
    if (pendingCr) {
        pendingCr = false;
        if (text.startsWith(u'\n')) {
            endRow(RowEnd::crLineFeed);
            text = text.sliced(1);
        } else {
            writeInRow(u"\r");
        }
    }
    while (!text.isEmpty()) {
        const qsizetype lf = text.indexOf(u'\n');
        QStringView line = lf < 0 ? text : text.first(lf);
        const bool endsWithCr = line.endsWith(u'\r');
        if (endsWithCr) {
            line.chop(1);
        }
        writeInRow(line);
        if (lf < 0) {
            pendingCr = endsWithCr;
            return;
        }
        endRow(endsWithCr ? RowEnd::crLineFeed : RowEnd::lineFeed);
        text = text.sliced(lf + 1);
    }
}

// Adds to the child's open line, opening a row first when the last has ended, and a further row
// whenever the open one is full.
void OutputView::writeInRow(QStringView text) {
    while (!text.isEmpty()) {
        if (!lineOpen) {
            openRow(RowKind::child);
        } else if (rowCharacters == rowLength) {
            endRow(RowEnd::joined);
            openRow(RowKind::child);
        }
        qsizetype take = std::min<qsizetype>(rowLength - rowCharacters, text.size());
        if (take < text.size() && text[take - 1].isHighSurrogate()) {
            --take; // a surrogate pair stays in one row
            if (take == 0) {
                rowCharacters = rowLength;
                continue;
            }
        }
        writeWithMarks(text.first(take), textFormat);
        rowCharacters += int(take);
        text = text.sliced(take);
    }
}

void OutputView::writeWithMarks(QStringView text, const QTextCharFormat& format) {
    qsizetype from = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const int index = breakingIndex(text[at]);
        if (index < 0) {
            continue;
        }
        put(text.sliced(from, at - from), format);
        put(QStringView(&marks[index], 1), markFormats[index]);
        from = at + 1;
    }
    put(text.sliced(from), format);
}

// Starts a row of `kind` at the document's end. A new block takes the format of the one before
// it, so only a row of another kind than the last row sets its own.
void OutputView::openRow(RowKind kind) {
    if (hasLines) {
        put(u"\n", kind == RowKind::child ? textFormat : noteFormat);
    }
    hasLines = true;
    if (lastRow.kind != kind) {
        setLastRowFormat({kind, RowEnd::lineFeed});
    }
    rowCharacters = 0;
    lineOpen = kind == RowKind::child;
}

// Ends the child's open row, opening an empty one first for a line feed that ends an empty line.
void OutputView::endRow(RowEnd end) {
    if (!lineOpen) {
        openRow(RowKind::child);
    }
    if (lastRow.end != end) {
        setLastRowFormat({RowKind::child, end});
    }
    lineOpen = false;
}

void OutputView::setLastRowFormat(RowFormat format) {
    flushBatch();
    QTextBlockFormat blockFormat;
    if (format.kind != RowKind::child) {
        blockFormat.setProperty(rowKindProperty, int(format.kind));
    }
    if (format.end != RowEnd::lineFeed) {
        blockFormat.setProperty(rowEndProperty, int(format.end));
    }
    cursor->setBlockFormat(blockFormat);
    lastRow = format;
}

// Text in one format goes into the document as one insert.
void OutputView::put(QStringView text, const QTextCharFormat& format) {
    if (text.isEmpty()) {
        return;
    }
    if (batchFormat != &format) {
        flushBatch();
        batchFormat = &format;
    }
    batch += text;
}

void OutputView::flushBatch() {
    if (!batch.isEmpty()) {
        cursor->insertText(batch, *batchFormat);
        batch.resize(0);
    }
}

OutputView::RowFormat OutputView::formatOf(const QTextBlock& block) {
    const QTextBlockFormat format = block.blockFormat();
    return {RowKind(format.intProperty(rowKindProperty)),
            RowEnd(format.intProperty(rowEndProperty))};
}

// A row that ends a line for the count of lines that went: the child's rows that end with its
// line feed, and every row of the program's own.
bool OutputView::endsLine(RowFormat format) {
    return format.kind != RowKind::child || format.end == RowEnd::lineFeed ||
           format.end == RowEnd::crLineFeed;
}

// What the child wrote after the row's text: its line feed, CR or both, or nothing. The open
// last line has ended with nothing yet, or with a CR whose meaning is still open.
QString OutputView::terminator(const QTextBlock& block) const {
    if (lineOpen && !block.next().isValid()) {
        return pendingCr ? QStringLiteral("\r") : QString();
    }
    switch (formatOf(block).end) {
    case RowEnd::lineFeed:
        return QStringLiteral("\n");
    case RowEnd::crLineFeed:
        return QStringLiteral("\r\n");
    case RowEnd::crJoined:
        return QStringLiteral("\r");
    case RowEnd::joined:
        break;
    }
    return {};
}

int OutputView::lineCount() {
    showPending();
    return hasLines ? document()->blockCount() : 0;
}

QString OutputView::lineText(int index) {
    showPending();
    const QTextBlock block = document()->findBlockByNumber(index);
    if (formatOf(block).kind != RowKind::child) {
        return block.text();
    }
    QString text;
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
        const QTextFragment piece = fragment.fragment();
        const QVariant original = piece.charFormat().property(standsFor);
        text += original.isValid() ? original.toString().repeated(piece.length()) : piece.text();
    }
    const QString ending = terminator(block);
    return ending.startsWith(u'\r') ? text + u'\r' : text;
}

QString OutputView::originalText(int from, int to) {
    showPending();
    return childText(from, to);
}

QString OutputView::childText(int from, int to) const {
    QString text;
    if (!hasLines) {
        return text;
    }
    const bool toEnd = to >= document()->characterCount() - 1;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (formatOf(block).kind != RowKind::child) {
            continue;
        }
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
        if (to - block.position() >= block.length() || (toEnd && !block.next().isValid())) {
            text += terminator(block);
        }
    }
    return text;
}

bool OutputView::saveTo(const QString& path, QString* error) {
    const std::string bytes =
        toChildOutputBytes(originalText(0, std::max(0, document()->characterCount() - 1)));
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
    showPending();
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Zapisz do pliku..."), this, &OutputView::saveWithDialog);
    if (!menuActions.isEmpty()) {
        menu->addSeparator();
        menu->addActions(menuActions);
    }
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
    data->setText(childText(selection.selectionStart(), selection.selectionEnd()));
    return data;
}
