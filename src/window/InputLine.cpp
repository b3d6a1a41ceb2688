#include "InputLine.h"

#include <QKeyEvent>

InputLine::InputLine(QWidget* parent) : QLineEdit(parent) {}

void InputLine::remember(const QString& line) {
    if (!line.isEmpty() && (history.isEmpty() || history.constLast() != line)) {
        history.append(line);
    }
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
        if (event->key() == Qt::Key_Up && shown > 0) {
            recall(shown - 1);
            return;
        }
        if (event->key() == Qt::Key_Down && shown < history.size()) {
            recall(shown + 1);
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void InputLine::recall(qsizetype index) {
    if (shown == history.size()) {
        draft = text();
    }
    shown = index;
    setText(shown == history.size() ? draft : history.at(shown));
}
