#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

// Keeps controls at fixed distances from the edges of their window's client area that they
// follow: a control that follows two opposite edges stretches with the window, one that follows
// only the right (or bottom) edge moves with it, one that follows only the left (or top) edge
// stays where it is.
class Anchors : public QObject {
  public:
    enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8 };

    // `window` is the area whose edges are followed; `designSize` the client size against which
    // the controls' geometries and distances are given.
    Anchors(QWidget* window, QSize designSize);

    // Places `control` at `geometry` and keeps its distances to the `edges` from now on.
    void add(QWidget* control, QRect geometry, int edges);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Anchored {
        QWidget* control;
        QRect geometry; // at the design size
        int edges;
    };

    void place(const Anchored& anchored, QSize size) const;

    QWidget* window;
    QSize designSize;
    std::vector<Anchored> anchored;
};
