#include "Desktop.h"

#include <QApplication>
#include <QFontDatabase>
#include <QRegularExpression>

const char* defaultExecutable() {
    return "C:\\Windows\\System32\\cmd.exe";
}

namespace {

// A sans face of those the system has, Arial's metric twin first: Wine without Microsoft's fonts
// offers the host's fonts. The Windows font database tells no family's style, so a family
// counts by its name; empty when there is none.
QString installedSansFamily() {
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(QStringLiteral("Liberation Sans"))) {
        return QStringLiteral("Liberation Sans");
    }
    static const QRegularExpression sans(QStringLiteral("\\bSans\\b"));
    static const QRegularExpression notPlain(QStringLiteral("Serif|Mono|Symbol"));
    for (const QString& family : installed) {
        if (family.contains(sans) && !family.contains(notPlain) &&
            QFontDatabase::isSmoothlyScalable(family)) {
            return family;
        }
    }
    return {};
}

} // namespace

// The outline successor of the design's bitmap face, which every Windows since 2000 has, then
// the sans faces that Windows has in its place, then the desktop's own font where a font of the
// system provides it, then any sans face installed. Wine names a UI font that none of its fonts
// provides, and a match that finds no family falls to the first one the system has, a serif
// face under Wine.
QStringList designFontFamilies() {
    QStringList families{QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                         QStringLiteral("Segoe UI"), QStringLiteral("Arial")};
    const QString desktop = QApplication::font().family();
    if (QFontDatabase::families().contains(desktop)) {
        families.append(desktop);
    }
    if (const QString sans = installedSansFamily(); !sans.isEmpty()) {
        families.append(sans);
    }
    return families;
}
