#pragma once

// What the tests of the shown window share: a fresh window for each test, shown and exposed, a
// watcher that closes its dialogs as a user would, a folder for the test's files, and the steps
// a user takes (start a child, click, read until a line shows).

#include "DialogWatcher.h"
#include "ExpectedMessages.h"
#include "Pipe_ctrls.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "ViewLines.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

class WindowFixture {
  public:
    // Dialogs the tests can drive: Qt's own, never the platform's.
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

  protected:
    std::unique_ptr<DialogWatcher> dialogs;
    std::unique_ptr<TForm1> window;
    QTemporaryDir dir;
    // The limits of the controllers of the window that openWindow() opens: the program's, with
    // a read delay of the test's choosing.
    ControllerLimits limits = pipeCtrl::defaultLimits;
    // The grey row that the latest start() added, and the PID it names.
    QString startedRow;
    int startedChild = 0;

    // For init() and cleanup() of each test.
    void openWindow() {
        QVERIFY(dir.isValid());
        dialogs = std::make_unique<DialogWatcher>();
        showWindow(limits);
    }
    void closeWindow() {
        window.reset();
        dialogs.reset();
#ifndef _WIN32
        killLeftRunning();
#endif
    }
    // A window in place of the test's first, before anything is started in it, its controllers
    // within `these` limits.
    void reopenWindow(ControllerLimits these) {
        window.reset();
        showWindow(these);
    }
    void reopenWindow(std::chrono::milliseconds readDelay) {
        ControllerLimits these = limits;
        these.readDelay = readDelay;
        reopenWindow(these);
    }

    // The PID of the child of the latest start(), as the window names it.
    int childPid() const {
        return startedChild;
    }
    QStringList memoLines() const {
        return viewLines(*window->Memo1);
    }
    static void click(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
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

    // "Uruchom" with these fields; the start must succeed, and the grey row it adds must name
    // the program and the PID of the window's child.
    void start(const QString& path, const QString& parameters = {}) {
        window->Edit2->setText(path);
        window->Edit4->setText(parameters);
        const qsizetype before = memoLines().size();
        click(window->Button2);
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.value(0).text));
        startedRow = startedRowOf(*window->Memo1, QFileInfo(path).fileName());
        QVERIFY2(!startedRow.isEmpty() && memoLines().indexOf(startedRow, before) >= before,
                 qPrintable(memoLines().join('|')));
        startedChild = startedPid(startedRow);
#ifndef _WIN32
        // Unless the window has already reaped it, the child is the test's own.
        char state = 0;
        int parent = 0;
        if (test_support::processStat(startedChild, state, parent)) {
            QCOMPARE(parent, static_cast<int>(::getpid()));
        }
#endif
    }

    // The view with the keyboard, as a user who clicked into it.
    void focusTheView() {
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->Memo1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), window->Memo1);
    }

    // Ctrl+S in the view, with the file dialog given `path` as a user types it.
    void saveByKeyboard(const QString& path) {
        dialogs->onFileDialog = [path](QFileDialog& dialog) {
            DialogWatcher::choose(dialog, path);
        };
        QTest::keySequence(window->Memo1, QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(dialogs->fileDialogs, 1);
        QVERIFY(dialogs->messages.isEmpty());
    }

    // Whether the window holds a controller, as "Przeslij" with no file named tells: with one,
    // the controller refuses the empty name in a dialog; without one, a grey line says that
    // nothing was sent. Either stays, in the view or among the dialogs' messages.
    enum class Held { controller, none, unclear };
    Held heldController() {
        const QString file = window->Edit3->text();
        const qsizetype messages = dialogs->messages.size();
        const int lines = window->Memo1->lineCount();
        window->Edit3->clear();
        click(window->Button5);
        window->Edit3->setText(file);
        const int added = window->Memo1->lineCount() - lines;
        if (dialogs->messages.size() == messages + 1 && added == 0 &&
            dialogs->messages.last().text == QString::fromUtf8("Nie wybrano pliku poleceń.")) {
            return Held::controller;
        }
        const QString notSent = QString::fromUtf8(" Nie wysłano: żaden proces nie działa.");
        if (dialogs->messages.size() == messages && added == 1 &&
            window->Memo1->lineText(lines) == notSent) {
            return Held::none;
        }
        return Held::unclear;
    }

    // "Wyślij" with `line` typed in the input line.
    void send(const QString& line) {
        window->Edit1->setText(line);
        click(window->Button1);
    }

    // "Odczytaj" until the view's lines are `shown`: the child answers in its own time.
    bool readUntil(const std::function<bool(const QStringList&)>& shown) {
        for (int i = 0; i < 200 && !shown(memoLines()); ++i) {
            click(window->Button7);
        }
        return shown(memoLines());
    }
    // "Odczytaj" until `line` is in the view.
    bool readUntilShown(const QString& line) {
        return readUntil([&](const QStringList& lines) { return lines.contains(line); });
    }
    // A line of the view holds `part`.
    bool shownContaining(const QString& part) const {
        return containing(memoLines(), part);
    }
    bool readUntilContaining(const QString& part) {
        return readUntil([&](const QStringList& lines) { return containing(lines, part); });
    }

    // Runs `command` while a user presses "Anuluj" in every progress dialog that shows; the
    // label of the last dialog cancelled, empty when none showed.
    static QString cancellingProgress(const std::function<void()>& command) {
        QString label;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (QProgressDialog* progress = shownProgressDialog()) {
                label = progress->labelText();
                progress->findChild<QPushButton*>()->click();
            }
        });
        user.start(20);
        command();
        user.stop();
        return label;
    }

#ifndef _WIN32
    // A process the test leaves running on purpose, killed with its group once the window has
    // closed. It is known by its start time too, so that a process that has ended and whose id
    // went to another meanwhile is left alone.
    void leaveRunning(int pid) {
        leftRunning.append({pid, test_support::processStartTime(pid)});
    }
#endif

    // The grey line that tells how the child ended, as the controller's messages word it.
    static QString endNote(const std::string& ending) {
        return QString::fromStdString(ending);
    }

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

    // What the file at `path` holds.
    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("not readable");
    }

  private:
#ifndef _WIN32
    struct LeftRunning {
        int pid;
        unsigned long long startTime;
    };
    QList<LeftRunning> leftRunning;

    void killLeftRunning() {
        for (const LeftRunning& left : std::as_const(leftRunning)) {
            if (left.startTime != 0 && test_support::processStartTime(left.pid) == left.startTime) {
                ::kill(-left.pid, SIGKILL);
                ::kill(left.pid, SIGKILL);
            }
        }
        leftRunning.clear();
    }
#endif

    static bool containing(const QStringList& lines, const QString& part) {
        return std::any_of(lines.cbegin(), lines.cend(),
                           [&](const QString& line) { return line.contains(part); });
    }

    void showWindow(ControllerLimits these) {
        window = std::make_unique<TForm1>(nullptr, these);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
};
