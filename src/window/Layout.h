#pragma once

#include <QSize>

class TForm1;

// The window's layout as designed: a client area of designClientSize, the controls at fixed
// places in it, each following some of its edges (see Anchors), and an 11 px font.

inline constexpr QSize designClientSize{701, 580};
// The narrowest outer width is 497; the frame of the platform it was measured on took 8.
inline constexpr int minimumClientWidth = 489;

// Gives `form` the design's font, at the largest size up to the design's at which every caption
// fits its control, and places its controls as designed.
void layOutForm(TForm1& form);
