#include "Desktop.h"

#include <QApplication>
#include <QFont>

const char* defaultExecutable() {
    return "C:\\Windows\\System32\\cmd.exe";
}

// The outline successor of the design's bitmap face, which every Windows since 2000 has, and
// the desktop's own font where it is missing.
QStringList designFontFamilies() {
    return {QStringLiteral("Microsoft Sans Serif"), QApplication::font().family()};
}
