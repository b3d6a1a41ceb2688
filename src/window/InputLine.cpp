/*
 * Turns key presses into history steps or into signals, and leaves the rest to QLineEdit. `shown`
 * is the shared cursor: while it equals history.size(), the text on screen is the user's own, and
 * `recall` saves it in `draft` before replacing it.
 */
#include "InputLine.h"

#include <QKeyEvent>

InputLine::InputLine(QWidget* parent) : QLineEdit(parent) {}

void InputLine::remember(const QString& line) {
    if (!line.isEmpty() && (history.isEmpty() || history.constLast() != line)) {
        history.append(line);
    }
    // Even a line that is not kept resets the cursor, so the next Up starts from the newest entry.
    shown = history.size();
    draft.clear();
}

void InputLine::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::ControlModifier) {
        // Copying a selection stays what Ctrl+C does; editing a line stays what Ctrl+D does.
        if (event->key() == Qt::Key_C && !hasSelectedText()) {
            emit interruptRequested();
            return;
        }
        if (event->key() == Qt::Key_D && text().isEmpty()) {
            emit endOfInputRequested();
            return;
        }
    }
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Up) {
            if (const std::optional<qsizetype> earlier = matching(shown, -1)) {
                recall(*earlier);
            }
            return;
        }
        if (event->key() == Qt::Key_Down && shown < history.size()) {
            // No later match means going back to the draft. With "ls", "cd", "ls -l" and "ls"
            // typed, Up shows 2, then 0; Down shows 2, then 3, the draft.
            recall(matching(shown, +1).value_or(history.size()));
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

// The user's own text, kept while the history is shown, is the prefix that the entries go by.
std::optional<qsizetype> InputLine::matching(qsizetype from, qsizetype step) const {
    const QString& prefix = shown == history.size() ? text() : draft;
    for (qsizetype at = from + step; at >= 0 && at < history.size(); at += step) {
        if (history.at(at).startsWith(prefix)) {
            return at;
        }
    }
    return std::nullopt;
}

void InputLine::recall(qsizetype index) {
    // Must run before `shown` changes.
    if (shown == history.size()) {
        draft = text();
    }
    shown = index;
    setText(shown == history.size() ? draft : history.at(shown));
}
