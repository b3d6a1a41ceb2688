#pragma once

// Lets a screen reader read the output view: the text of the rows in sight, the caret and the
// selection in it.
void installOutputViewAccessibility();
