/*
 * Shows a modal message box, with an arrow pushed over any override cursor until the box has
 * closed.
 */
#include "Dialogs.h"

#include <QGuiApplication>

NormalCursor::NormalCursor() : busy(QGuiApplication::overrideCursor() != nullptr) {
    if (busy) {
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
}

NormalCursor::~NormalCursor() {
    // Qt stacks override cursors: popping only the constructor's own push brings the earlier one
    // back.
    if (busy) {
        QGuiApplication::restoreOverrideCursor();
    }
}

void showPlainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                      const QString& text) {
    const NormalCursor normal;
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
