#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// While it lives, the pointer shows as an arrow, even within a command that shows the busy
// cursor: a dialog waits for the user, not the other way round.
class NormalCursor {
  public:
    NormalCursor();
    ~NormalCursor();
    NormalCursor(const NormalCursor&) = delete;
    NormalCursor& operator=(const NormalCursor&) = delete;

  private:
    bool busy;
};

// A modal message box with one "OK", over `parent` (none: over the whole application). Its text
// often holds a file name or a message that came from outside, so it is never read as markup.
void showPlainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                      const QString& text);
