#pragma once

// Counts the paint events of the widget it filters, so that a test can tell that the window
// was painted again while a command ran.

#include <QEvent>
#include <QObject>

class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};
