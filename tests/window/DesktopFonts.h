#pragma once

// The fonts that Debian desktops bring, as rows of a Qt Test table with the columns "file" and
// "family": what the window must look right with, whichever of them the desktop uses.

#include <QString>
#include <QTest>

inline void addDesktopFontRows() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("family");
    QTest::newRow("DejaVu Sans") << "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
                                 << "DejaVu Sans";
    QTest::newRow("Liberation Sans")
        << "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
        << "Liberation Sans";
    QTest::newRow("Nimbus Sans") << "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
                                 << "Nimbus Sans";
}
