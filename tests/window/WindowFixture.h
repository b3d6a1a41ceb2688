#pragma once

// What the tests of the shown window share: a fresh window for each test, shown and exposed, a
// watcher that closes its dialogs as a user would, a folder for the test's files, and the steps
// a user takes (start a child, click, read until a line shows).

#include "DialogWatcher.h"
#include "ExpectedMessages.h"
#include "PipeCtrlTestAccess.h"
#include "TForm1TestAccess.h"
#include "Unit1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>

class WindowFixture {
  public:
    // Dialogs the tests can drive: Qt's own, never the platform's.
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

  protected:
    std::unique_ptr<DialogWatcher> dialogs;
    std::unique_ptr<TForm1> window;
    QTemporaryDir dir;
    // The grey row that the latest start() added.
    QString startedRow;

    // For init() and cleanup() of each test.
    void openWindow() {
        QVERIFY(dir.isValid());
        dialogs = std::make_unique<DialogWatcher>();
        window = std::make_unique<TForm1>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void closeWindow() {
        window.reset();
        dialogs.reset();
    }

    pipeCtrl* controller() { return TForm1TestAccess::controller(*window); }
    int childPid() { return static_cast<int>(pipeCtrlTestAccess::processId(*controller())); }
    QStringList memoLines() { return TForm1TestAccess::memoLines(*window); }
    static void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // The progress dialog that shows now, if any.
    static QProgressDialog* shownProgressDialog() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QProgressDialog*>(widget);
                dialog && dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

    // "Uruchom" with these fields; the start must succeed.
    void start(const QString& path, const QString& parameters = {}) {
        window->Edit2->setText(path);
        window->Edit4->setText(parameters);
        click(window->Button2);
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.value(0).text));
        QVERIFY(controller() != nullptr);
        startedRow = TForm1TestAccess::startedNote(*window);
        QVERIFY2(memoLines().contains(startedRow), qPrintable(memoLines().join('|')));
    }

    // "Odczytaj" until `line` is in the view: the child answers in its own time.
    bool readUntilShown(const QString& line) {
        for (int i = 0; i < 200 && !memoLines().contains(line); ++i) {
            click(window->Button7);
        }
        return memoLines().contains(line);
    }

    // The grey line that tells how the child ended, as the controller's messages word it.
    static QString endNote(const std::string& ending) { return QString::fromStdString(ending); }

    // The grey line that names a child that "Zabij proces" left running.
    static QString stillRunsNote(const QString& program, int pid) {
        return QString::fromUtf8(" Proces %1 (PID %2) nadal działa, odłączony od okna.")
            .arg(program)
            .arg(pid);
    }

    // A file with exactly these bytes.
    static void writeFile(const QString& path, const std::string& content) {
        std::ofstream(path.toStdString(), std::ios::binary) << content;
    }
};
