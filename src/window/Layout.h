#pragma once

#include <QSize>

class QWidget;
class TForm1;

// The window's layout as designed: a client area of designClientSize, the controls at fixed
// places in it, each following some of its edges (see Anchors), and an 11 px font.

inline constexpr QSize designClientSize{701, 580};
// The narrowest outer width is 497; the frame of the platform it was measured on took 8.
inline constexpr int minimumClientWidth = 489;
// The lowest client area at which no control overlaps another: "Odczytaj", which keeps its
// distance to the bottom edge, just below the top rows.
inline constexpr int minimumClientHeight = 149;

// Gives `form` the design's font, at the largest size up to the design's at which every caption
// fits its control, and places its controls as designed.
void layOutForm(TForm1& form);

// Opens `window` at the design's client size in the centre of its screen's available area, as
// large as fits there down to its minimum size, with its frame on the screen; again once the
// window system has given it a frame.
void placeOnScreen(QWidget& window);
