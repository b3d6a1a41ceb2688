#include "Desktop.h"

#include <QApplication>
#include <QFont>

const char* defaultExecutable() {
    return "/bin/sh";
}

// The desktop's own font: the design's face exists here only as a bitmap font, if at all.
QStringList designFontFamilies() {
    return {QApplication::font().family()};
}
