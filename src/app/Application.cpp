#include "Application.h"

#include "Dialogs.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <exception>

// The Windows program carries Qt's Polish texts in its resources; elsewhere they come with Qt
// (Debian's qt6-translations-l10n). Without them the texts stay English; nothing else changes.
Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // On Windows the native format is the registry, which has no path: `qtRegistryKeys` tidies
    // up after it.
    if (settingsOfThisRun.isValid()) {
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, settingsOfThisRun.path());
        }
    }
    for (const QString& folder :
         {QStringLiteral(":/translations"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        if (qtTexts.load(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("qtbase"),
                         QStringLiteral("_"), folder)) {
            installTranslator(&qtTexts);
            return;
        }
    }
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showCurrentException();
    }
    return false;
}

void Application::showException(const QString& message) {
    showPlainMessage(nullptr, QMessageBox::Critical, applicationDisplayName(), message);
}

void Application::showCurrentException() {
    try {
        throw;
    } catch (const std::exception& e) {
        showException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showException(QString());
    }
}
