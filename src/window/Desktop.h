#pragma once

#include <QStringList>

// What the window takes from the desktop it runs on.

// The program that "Uruchom" starts until the user names another.
const char* defaultExecutable();

// The font families the window's font is tried in, best first, before any sans-serif face. All
// of them are outline fonts, which scale to whatever size the layout fits.
QStringList designFontFamilies();
