#pragma once

#include "Anchors.h"

#include <QRect>
#include <QSize>
#include <span>

class QWidget;

// The window's layout as designed: a client area of designClientSize, the controls at fixed
// places in it, each following some of its edges (see Anchors), and an 11 px font.

inline constexpr QSize designClientSize{701, 580};
// The narrowest outer width is 497; the frame of the platform it was measured on took 8.
inline constexpr int minimumClientWidth = 489;
// The lowest client area at which no control overlaps another: "Odczytaj", which keeps its
// distance to the bottom edge, just below the top rows.
inline constexpr int minimumClientHeight = 149;

// A control at its place in the design, and the edges of the window it follows (Anchors::Edge).
struct Placement {
    QWidget* control;
    QRect geometry;
    int edges;
};

// Gives `window` the design's font, at the largest size up to the design's at which every
// caption of the placed labels and buttons fits its control, and places the controls as
// designed.
void layOut(QWidget& window, std::span<const Placement> placements);

// Opens `window` at the design's client size in the centre of its screen's available area, as
// large as fits there down to its minimum size, with its frame on the screen; again once the
// window system has given it a frame.
void placeOnScreen(QWidget& window);
