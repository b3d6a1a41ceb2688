#include "Application.h"

#include "Dialogs.h"

#include <QLibraryInfo>
#include <QLocale>
#include <exception>

// Without Debian's qt6-translations-l10n the texts stay English; nothing else changes.
Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    if (qtTexts.load(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(&qtTexts);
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
