#pragma once

#include "QtRegistryKeys.h"

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <QTranslator>

// The application object: an exception that a command throws is shown, and the message loop
// goes on. Qt's own texts (context menus, the file dialog, dialog buttons) are in Polish, like
// the window's captions. Nothing is kept between runs: what Qt's own parts would remember
// (the file dialog's folders) goes to a folder that ends with the run, or on Windows to registry
// keys that go when it ends.
class Application : public QApplication {
  public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // A modal message box with `message` as plain text; std::exception's what() for a
    // std::exception, an empty text for anything else.
    static void showException(const QString& message);
    // Shows the exception being handled.
    static void showCurrentException();

  private:
    QtRegistryKeys qtRegistryKeys;
    QTemporaryDir settingsOfThisRun;
    QTranslator qtTexts;
};
