// Prints the face that the main window's font resolves to on the Windows platform, from the
// fonts that the system has: the family, then 1 or 0 for an outline face that scales.
#include "Unit1.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <cstdio>

int main(int argc, char** argv) {
    const QApplication application(argc, argv);
    const TForm1 form;
    const QFontInfo resolved(form.font());
    std::printf("%s\n%d\n", resolved.family().toUtf8().constData(),
                QFontDatabase::isSmoothlyScalable(resolved.family()) ? 1 : 0);
    return 0;
}
