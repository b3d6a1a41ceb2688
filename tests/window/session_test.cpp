// A session as the user lives it, in the real window with real children: the child's state in
// grey lines, interrupting and ending it, ending its input, live output, sent lines in the view,
// clearing it, and the sends and stops that wait as long as the child needs.

#include "TestSupport.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <csignal>

using namespace std::chrono_literals;

namespace {

const QString python = QStringLiteral("/usr/bin/python3");

QStringList buttonTexts(const QWidget& dialog) {
    QStringList texts;
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
        texts << button->text().remove(u'&');
    }
    return texts;
}

// True once the process has ended (a zombie or gone).
bool ended(int pid) {
    const char state = test_support::processState(pid);
    return state == 'Z' || state == '?';
}

} // namespace

class SessionTest : public QObject, WindowFixture {
    Q_OBJECT

  public:
    using WindowFixture::initMain;

  private:
    QAction* action(const QString& text) {
        for (QAction* candidate : window->findChildren<QAction*>()) {
            if (candidate->text() == text) {
                return candidate;
            }
        }
        return nullptr;
    }
    void trigger(const QString& text) {
        QAction* found = action(text);
        QVERIFY2(found != nullptr, qPrintable(text));
        QVERIFY2(found->isEnabled(), qPrintable(text));
        found->trigger();
    }

  private slots:
    void initTestCase() { limits.readDelay = 20ms; }
    void init() { openWindow(); }
    // A child leads its own process group: what it started goes with it.
    void cleanup() { closeWindow(); }

    // A script whose second line sleeps longer than the old stall limit arrives whole: every
    // line of it ran, and the next typed line is a line of its own.
    void a_script_that_sleeps_arrives_whole() {
        std::string script = "echo script-begins\nsleep 3\nn=0\n";
        int lines = 0;
        while (script.size() < 171'000) {
            script += "n=$((n+1))\n";
            ++lines;
        }
        script += "echo \"lines $n\"\n";
        const QString file = dir.filePath("sleeps.sh");
        writeFile(file, script);
        start("/bin/bash");
        window->Edit3->setText(file);
        QElapsedTimer took;
        took.start();
        click(window->Button5);
        QVERIFY2(took.elapsed() >= 2500, qPrintable(QString::number(took.elapsed())));
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.value(0).text));
        QVERIFY(readUntilShown(QString("lines %1").arg(lines)));
        send("echo typed-after");
        QVERIFY(readUntilShown("typed-after"));
        QCOMPARE(memoLines().filter("script-begins").size(), 1);
    }

    // The child's end shows as a grey line within a second, with nothing clicked.
    void the_childs_end_shows_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("ending");
        QTest::newRow("exit 3") << "/bin/sh"
                                << ""
                                << "exit 3" << endNote(expected::exitedWith(3));
        QTest::newRow("a signal") << "/bin/sh"
                                  << ""
                                  << "kill -TERM $$" << endNote(expected::killedBy(15, "SIGTERM"));
        QTest::newRow("a fast failure") << "/usr/bin/sort"
                                        << "-q"
                                        << "" << endNote(expected::exitedWith(2));
    }
    void the_childs_end_shows() {
        QFETCH(QString, path);
        QFETCH(QString, parameters);
        QFETCH(QString, typed);
        QFETCH(QString, ending);
        start(path, parameters);
        if (!typed.isEmpty()) {
            send(typed);
        }
        QTRY_VERIFY_WITH_TIMEOUT(memoLines().contains(ending), 1000);
        QCOMPARE(memoLines().count(ending), 1);
        QVERIFY(!action(QString::fromUtf8("Zakończ proces"))->isEnabled());
    }

    void a_failed_start_shows_in_the_view_too() {
        window->Edit2->setText("/no/such/program");
        click(window->Button2);
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY(shownContaining(dialogs->messages.first().text));
        // A line typed afterwards is refused aloud, not dropped.
        send("echo lost");
        QCOMPARE(dialogs->messages.size(), 2);
        QVERIFY2(
            dialogs->messages.last().text.endsWith(QString::fromStdString(expected::notStarted)),
            qPrintable(dialogs->messages.last().text));
    }

    // python3 -i answers again after an interrupt of what it was running.
    void an_interrupted_child_goes_on_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Przerwij proces") << "menu";
        QTest::newRow("Ctrl+C in the input line") << "Ctrl+C";
    }
    void an_interrupted_child_goes_on() {
        QFETCH(QString, how);
        start(python, "-i -u");
        send("import time; print('sleeping'); time.sleep(100)");
        QVERIFY(readUntilContaining("sleeping"));
        QVERIFY(!shownContaining("KeyboardInterrupt"));
        if (how == "menu") {
            trigger("Przerwij proces");
        } else {
            window->Edit1->setFocus();
            QTest::keyClick(window->Edit1, Qt::Key_C, Qt::ControlModifier);
        }
        QVERIFY(readUntilContaining("KeyboardInterrupt"));
        send("print(6 * 7)");
        QVERIFY(readUntilContaining("42"));
        QVERIFY(dialogs->messages.isEmpty());
    }

    // With a selection, Ctrl+C copies it, and the child is left alone.
    void Ctrl_C_with_a_selection_copies() {
        start(python, "-i -u");
        send("import time; print('sleeping'); time.sleep(100)");
        QVERIFY(readUntilContaining("sleeping"));
        window->Edit1->setText("copied");
        window->Edit1->selectAll();
        QTest::keyClick(window->Edit1, Qt::Key_C, Qt::ControlModifier);
        QTest::qWait(300);
        click(window->Button7);
        QVERIFY(!shownContaining("KeyboardInterrupt"));
        QCOMPARE(QApplication::clipboard()->text(), QString("copied"));
        trigger("Przerwij proces");
        QVERIFY(readUntilContaining("KeyboardInterrupt"));
    }

    // "Zakończ proces" ends the child and what it started, by SIGKILL when it ignores SIGTERM.
    void Zakoncz_proces_ends_the_child_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("leastMs"); // SIGKILL comes only after the grace of 2 s
        QTest::newRow("obeys SIGTERM") << "sleep 300 & echo started $!; wait"
                                       << endNote(expected::killedBy(15, "SIGTERM")) << 0;
        QTest::newRow("ignores SIGTERM")
            << "trap '' TERM; sleep 300 & echo started $!; while :; do wait; done"
            << endNote(expected::killedBy(9, "SIGKILL")) << 1900;
    }
    void Zakoncz_proces_ends_the_child() {
        QFETCH(QString, script);
        QFETCH(QString, ending);
        QFETCH(int, leastMs);
        start("/bin/sh", "-c \"" + script + "\"");
        const int pid = childPid();
        QVERIFY(readUntilContaining("started "));
        const int grandchild = memoLines().filter("started ").first().section(' ', 1).toInt();
        QVERIFY(grandchild > 0);
        leaveRunning(grandchild);
        QElapsedTimer took;
        took.start();
        trigger(QString::fromUtf8("Zakończ proces"));
        QVERIFY2(took.elapsed() >= leastMs, qPrintable(QString::number(took.elapsed())));
        QTRY_VERIFY(test_support::processState(pid) == '?');
        QTRY_VERIFY(ended(grandchild));
        QVERIFY2(memoLines().contains(ending), qPrintable(memoLines().join("\n")));
        QVERIFY(dialogs->messages.isEmpty());
        QCOMPARE(heldController(), Held::none);
    }

    // A child that forks leaves a grandchild holding the output pipe: "Zabij proces" does not
    // wait for the grandchild, only for the child.
    void a_forking_child_does_not_hold_the_window() {
        start("/bin/sh", "-c \"sleep 100 & echo started $!; cat\"");
        QVERIFY(readUntilContaining("started "));
        const int grandchild = memoLines().filter("started ").first().section(' ', 1).toInt();
        leaveRunning(grandchild);
        QElapsedTimer took;
        took.start();
        click(window->Button3);
        QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(memoLines().contains(endNote(expected::exitedWith(0))));
        QVERIFY(!ended(grandchild));
        QCOMPARE(heldController(), Held::none);
    }

    // A child that ignores the end of its input: "Anuluj" leaves it running, and the view says
    // so with its PID.
    void Anuluj_leaves_the_child_running() {
        start("/bin/sleep", "300");
        const int pid = childPid();
        leaveRunning(pid);
        QStringList offered;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            if (QProgressDialog* progress = shownProgressDialog()) {
                offered = buttonTexts(*progress);
                for (QPushButton* button : progress->findChildren<QPushButton*>()) {
                    if (button->text().remove(u'&') == "Anuluj") {
                        button->click();
                    }
                }
            }
        });
        watcher.start(20);
        click(window->Button3);
        watcher.stop();
        QVERIFY2(offered.contains("Anuluj"), qPrintable(offered.join(", ")));
        QVERIFY(!ended(pid));
        QCOMPARE(memoLines(), QStringList({startedRow, stillRunsNote("sleep", pid)}));
        QCOMPARE(heldController(), Held::none);
    }

    // A bare program name is not looked for on the search path; the message names it as typed
    // and, where the search path holds it, the program meant, in the error box and the grey line.
    void a_bare_program_name_is_told_with_its_full_path_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("told");
        const QString notFound = QString::fromUtf8("Nie znaleziono pliku wykonywalnego.");
        const QString sh = QStandardPaths::findExecutable("sh");
        QTest::newRow("on the search path")
            << "sh"
            << notFound +
                   QString::fromUtf8(" Nie znaleziono pliku 'sh'. Czy chodziło o '%1'?").arg(sh);
        QTest::newRow("nowhere") << "no-such-program-here"
                                 << notFound + " Nie znaleziono pliku 'no-such-program-here'.";
    }
    void a_bare_program_name_is_told_with_its_full_path() {
        QFETCH(QString, typed);
        QFETCH(QString, told);
        QVERIFY(!QStandardPaths::findExecutable("sh").isEmpty());
        window->Edit2->setText(typed);
        click(window->Button2);
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages.first().text, told);
        QCOMPARE(memoLines(), QStringList{QString::fromUtf8(" Nie uruchomiono procesu. ") + told});
    }

    // "Anuluj" while "Zakończ proces" waits for a child that ignores SIGTERM is the user's
    // choice, not an error, whatever output it leaves unread.
    void Anuluj_while_ending_shows_no_error() {
        // A writer of its own session outlives the end, so that output is left when it is cut.
        start("/bin/sh", "-c \"trap '' TERM; setsid sh -c 'while :; do echo z; sleep 0.05; done' "
                         "& echo escaped $!; while :; do echo y; sleep 0.01; done\"");
        leaveRunning(childPid());
        QVERIFY(readUntilContaining("escaped "));
        leaveRunning(memoLines().filter("escaped ").first().section(' ', 1).toInt());
        const QString label =
            cancellingProgress([&] { trigger(QString::fromUtf8("Zakończ proces")); });
        QVERIFY2(label.startsWith(QString::fromUtf8("Kończenie procesu...")), qPrintable(label));
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.value(0).text));
        QCOMPARE(heldController(), Held::none);
    }

    // An interrupt without a running child, Ctrl+C just after the child's end among them, says
    // so in a grey line and shows no dialog.
    void an_interrupt_without_a_running_child_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("no child yet") << "none";
        QTest::newRow("after Zabij proces") << "stopped";
        QTest::newRow("just after the child ended") << "ended";
        QTest::newRow("a failed start") << "failed";
    }
    void an_interrupt_without_a_running_child() {
        QFETCH(QString, state);
        if (state == "failed") {
            window->Edit2->setText("/no/such/program");
            click(window->Button2);
            dialogs->messages.clear();
        } else if (state != "none") {
            start("/bin/cat");
        }
        if (state == "stopped") {
            click(window->Button3);
        } else if (state == "ended") {
            const int pid = childPid();
            ::kill(pid, SIGKILL);
            QTRY_VERIFY(ended(pid));
        }
        window->Edit1->setFocus();
        QTest::keyClick(window->Edit1, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!memoLines().isEmpty());
        QCOMPARE(memoLines().constLast(), QString::fromUtf8(" Proces nie działa."));
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.value(0).text));
    }

    // sort thinks for a while after its input ends, silent for longer than the read delay;
    // "Zabij proces" waits for the whole answer. A buffer that holds the whole input makes sort
    // do all its work after the end of its input.
    void a_thinking_filters_whole_answer_shows() {
        constexpr int count = 600'000;
        std::string unsorted;
        // A fixed permutation of 0 .. count-1: 7919 and count share no factor.
        for (long long i = 0; i < count; ++i) {
            unsorted += std::to_string(i * 7919 % count) + "\n";
        }
        const QString file = dir.filePath("unsorted.txt");
        writeFile(file, unsorted);
        start("/usr/bin/sort", "-g --parallel=1 -S 256M");
        window->Edit3->setText(file);
        click(window->Button5);
        QElapsedTimer took;
        took.start();
        click(window->Button3);
        qInfo("Zabij proces took %lld ms", static_cast<long long>(took.elapsed()));
        QVERIFY2(took.elapsed() > pipeCtrl::defaultReadDelay.count(),
                 "sort answered too soon to show a silence longer than the read delay");
        QVERIFY(dialogs->messages.isEmpty());
        QStringList lines = memoLines();
        lines.removeIf([](const QString& line) { return line.startsWith(u' '); });
        QCOMPARE(lines.size(), count);
        for (int i = 0; i < count; ++i) {
            if (lines[i] != QString::number(i)) {
                QFAIL(qPrintable(QString("line %1 is %2").arg(i).arg(lines[i])));
            }
        }
    }

    // "Zamknij wejście" ends the input and nothing else: the child's answer to it still comes.
    void the_input_ends_and_reading_goes_on_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Ctrl+D in the empty input line") << "Ctrl+D";
        QTest::newRow("Zamknij wejście") << "menu";
    }
    void the_input_ends_and_reading_goes_on() {
        QFETCH(QString, how);
        start("/bin/sh", "-c \"cat; echo after-eof\"");
        send("x");
        QVERIFY(readUntilShown("x"));
        QAction* closeInput = action(QString::fromUtf8("Zamknij wejście"));
        QVERIFY(closeInput != nullptr && closeInput->isEnabled());
        if (how == "menu") {
            closeInput->trigger();
        } else {
            window->Edit1->setFocus();
            QTest::keyClick(window->Edit1, Qt::Key_D, Qt::ControlModifier);
        }
        QVERIFY(!closeInput->isEnabled());
        QVERIFY(readUntilShown("after-eof"));
        QTRY_VERIFY(memoLines().contains(endNote(expected::exitedWith(0))));
        QCOMPARE(memoLines().filter(QRegularExpression("^(x|after-eof)$")),
                 QStringList({"x", "after-eof"}));
        QVERIFY(dialogs->messages.isEmpty());
    }

    // Ctrl+D in a line that holds text leaves the input open; a send after the input has ended
    // is refused with why.
    void the_input_stays_open_for_Ctrl_D_in_a_line_with_text() {
        start("/bin/sh", "-c \"cat; sleep 300\"");
        leaveRunning(childPid());
        window->Edit1->setText("abc");
        window->Edit1->setCursorPosition(0);
        QTest::keyClick(window->Edit1, Qt::Key_D, Qt::ControlModifier);
        // The menu offers to close the input while it is open and the child runs.
        QVERIFY(action(QString::fromUtf8("Zamknij wejście"))->isEnabled());
        window->Edit1->clear();
        QTest::keyClick(window->Edit1, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(!action(QString::fromUtf8("Zamknij wejście"))->isEnabled());
        send("too late");
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY2(
            dialogs->messages.first().text.endsWith(QString::fromStdString(expected::inputClosed)),
            qPrintable(dialogs->messages.first().text));
    }

    // What the menu offers follows the child.
    void the_menu_follows_the_child_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("canInterruptAndEnd");
        QTest::addColumn<bool>("canCloseInput");
        QTest::newRow("no child yet") << "none" << false << false;
        QTest::newRow("a failed start") << "failed" << false << false;
        QTest::newRow("a running child") << "running" << true << true;
        QTest::newRow("its input closed") << "input closed" << true << false;
        QTest::newRow("an ended child and group") << "ended" << false << false;
        QTest::newRow("an ended child, what it started runs") << "leader ended" << true << false;
        QTest::newRow("after Zabij proces") << "stopped" << false << false;
    }
    void the_menu_follows_the_child() {
        QFETCH(QString, state);
        QFETCH(bool, canInterruptAndEnd);
        QFETCH(bool, canCloseInput);
        if (state == "failed") {
            window->Edit2->setText("/no/such/program");
            click(window->Button2);
        } else if (state == "stopped") {
            start("/bin/cat");
        } else if (state != "none") {
            start("/bin/sh", "-c \"cat; sleep 300\"");
            leaveRunning(childPid());
        }
        if (state == "input closed") {
            trigger(QString::fromUtf8("Zamknij wejście"));
        } else if (state == "ended" || state == "leader ended") {
            // The shell's cat and sleep are of its group.
            ::kill(state == "ended" ? -childPid() : childPid(), SIGKILL);
            QTRY_VERIFY(shownContaining(QString::fromUtf8("sygnałem 9")));
        } else if (state == "stopped") {
            click(window->Button3);
        }
        QCOMPARE(action("Przerwij proces")->isEnabled(), canInterruptAndEnd);
        QCOMPARE(action(QString::fromUtf8("Zakończ proces"))->isEnabled(), canInterruptAndEnd);
        QCOMPARE(action(QString::fromUtf8("Zamknij wejście"))->isEnabled(), canCloseInput);
        for (const char* always : {"Odczytuj na bieżąco", "Pokazuj wysłane wiersze", "Wyczyść"}) {
            QVERIFY2(action(QString::fromUtf8(always))->isEnabled(), always);
        }
    }

    // The view's own context menu holds the entries, after its own, in their order, and they
    // act from there.
    void the_views_menu_offers_the_session_commands() {
        start("/bin/cat");
        send("shown");
        QVERIFY(readUntilShown("shown"));
        QStringList offered;
        QStringList enabled;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            bool ours = false;
            for (QAction* entry : menu->actions()) {
                ours = ours || entry->text() == "Przerwij proces";
                if (ours) {
                    offered << entry->text();
                    enabled << (entry->isEnabled() ? "on" : "off");
                }
            }
            if (!offered.isEmpty()) {
                menu->actions().constLast()->trigger();
            }
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, {10, 10},
                                window->Memo1->viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(window->Memo1->viewport(), &event);
        QCOMPARE(offered, QStringList({"Przerwij proces", QString::fromUtf8("Zakończ proces"),
                                       QString::fromUtf8("Zamknij wejście"), "",
                                       QString::fromUtf8("Odczytuj na bieżąco"),
                                       QString::fromUtf8("Pokazuj wysłane wiersze"),
                                       "Koniec wiersza", QString::fromUtf8("Zapisuj do pliku..."),
                                       "", QString::fromUtf8("Wyczyść")}));
        QCOMPARE(enabled, QStringList(10, "on"));
        // The last, "Wyczyść", emptied the view.
        QCOMPARE(window->Memo1->lineCount(), 0);
    }

    // Live output: three lines half a second apart show one by one, with no click.
    void live_output_shows_as_it_comes() {
        QAction* live = action(QString::fromUtf8("Odczytuj na bieżąco"));
        QVERIFY(live->isCheckable() && !live->isChecked());
        live->trigger();
        QVERIFY(live->isChecked());
        start("/bin/sh", "-c \"echo one; sleep 0.5; echo two; sleep 0.5; echo three\"");
        QElapsedTimer clock;
        clock.start();
        QList<qint64> shownAt;
        const QStringList expected{"one", "two", "three"};
        while (shownAt.size() < 3 && clock.elapsed() < 5000) {
            QTest::qWait(10);
            while (shownAt.size() < 3 && memoLines().contains(expected[shownAt.size()])) {
                shownAt << clock.elapsed();
            }
        }
        QCOMPARE(shownAt.size(), 3);
        QVERIFY2(shownAt[1] - shownAt[0] >= 300 && shownAt[2] - shownAt[1] >= 300,
                 qPrintable(QString("%1 %2 %3").arg(shownAt[0]).arg(shownAt[1]).arg(shownAt[2])));
        QTRY_VERIFY(memoLines().contains(endNote(expected::exitedWith(0))));
        QCOMPARE(memoLines().mid(0, 4), QStringList{startedRow} + expected);
        // Once the pipes are released nothing watches them: a notifier on a closed descriptor
        // would fire for ever, or watch the next pipe that gets its number.
        QCOMPARE(window->findChildren<QSocketNotifier*>().size(), 1);
        click(window->Button3);
        QTRY_VERIFY(window->findChildren<QSocketNotifier*>().isEmpty());
    }

    // Off again, output waits for a read.
    void live_output_off_waits_for_a_read() {
        QAction* live = action(QString::fromUtf8("Odczytuj na bieżąco"));
        // Shortcuts reach the active window only.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window->Edit1, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(live->isChecked());
        QTest::keyClick(window->Memo1, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!live->isChecked());
        start("/bin/sh", "-c \"sleep 0.2; echo later; sleep 300\"");
        leaveRunning(childPid());
        QTest::qWait(800);
        QVERIFY(!memoLines().contains("later"));
        // Ctrl+R reads once, as "Odczytaj".
        QTest::keyClick(window->Edit1, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(memoLines().contains("later"));
    }

    // A flood of output, shown as it comes: the window goes on handling events, and every line
    // arrives in order.
    void live_output_never_holds_the_window() {
        action(QString::fromUtf8("Odczytuj na bieżąco"))->trigger();
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout,
                [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        // 2 MB: shown at once, it would hold the window for a second or more.
        constexpr int count = 300'000;
        start("/usr/bin/seq", QString("1 %1").arg(count));
        QElapsedTimer took;
        took.start();
        sinceTick.start();
        ticker.start(10);
        // The grey line of the end follows the last output.
        const QString ended = endNote(expected::exitedWith(0));
        OutputView* memo = window->Memo1;
        QTRY_VERIFY_WITH_TIMEOUT(
            memo->lineCount() > 0 && memo->lineText(memo->lineCount() - 1) == ended, 30000);
        ticker.stop();
        qInfo("shown in %lld ms, the longest pause %lld ms", static_cast<long long>(took.elapsed()),
              static_cast<long long>(longestGap));
        QVERIFY2(longestGap < 300, qPrintable(QString::number(longestGap)));
        const QStringList lines = memoLines();
        QCOMPARE(lines.size(), count + 2);
        QCOMPARE(lines.first(), startedRow);
        for (int i = 0; i < count; ++i) {
            if (lines[i + 1] != QString::number(i + 1)) {
                QFAIL(qPrintable(QString("line %1 is %2").arg(i).arg(lines[i + 1])));
            }
        }
    }

    // Switching live output on and off during a send and a stop loses and repeats nothing.
    void toggling_live_output_during_a_send_and_a_stop_is_safe() {
        std::string content;
        QStringList expected;
        for (int i = 0; content.size() < (1u << 20); ++i) {
            content += std::to_string(i) + "\n";
            expected << QString::number(i);
        }
        const QString file = dir.filePath("numbers.txt");
        writeFile(file, content);
        // The shell's read takes a byte at a time: a send that lasts a second or two. The stop
        // then waits for the last line.
        start("/bin/sh", "-c \"while read -r line; do echo $line; done; sleep 0.3; echo last\"");
        expected << "last";
        QAction* live = action(QString::fromUtf8("Odczytuj na bieżąco"));
        int toggles = 0;
        QTimer toggler;
        connect(&toggler, &QTimer::timeout, [&] {
            live->toggle();
            ++toggles;
        });
        toggler.start(5);
        window->Edit3->setText(file);
        click(window->Button5);
        const int duringSend = toggles;
        click(window->Button3);
        toggler.stop();
        QVERIFY2(duringSend > 0 && toggles > duringSend,
                 qPrintable(QString("%1 %2").arg(duringSend).arg(toggles)));
        QVERIFY(dialogs->messages.isEmpty());
        QStringList lines = memoLines();
        lines.removeIf([](const QString& line) { return line.startsWith(u' '); });
        QCOMPARE(lines, expected);
    }

    // Each line sent shows where it was sent, when asked for.
    void sent_lines_show_when_asked_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("off at first") << false;
        QTest::newRow("on") << true;
    }
    void sent_lines_show_when_asked() {
        QFETCH(bool, shown);
        QAction* showSent = action(QString::fromUtf8("Pokazuj wysłane wiersze"));
        QVERIFY(showSent->isCheckable() && !showSent->isChecked());
        if (shown) {
            showSent->trigger();
        }
        start("/bin/sh");
        send("echo first");
        QVERIFY(readUntilShown("first"));
        send("echo second");
        QVERIFY(readUntilShown("second"));
        const QStringList withSent{"echo first", "first", "echo second", "second"};
        QCOMPARE(memoLines(),
                 QStringList{startedRow} + (shown ? withSent : QStringList({"first", "second"})));
    }

    void Wyczysc_empties_the_view() {
        start("/bin/sh");
        send("echo before");
        QVERIFY(readUntilShown("before"));
        send("printf 'half'");
        QVERIFY(readUntilShown("half"));
        trigger(QString::fromUtf8("Wyczyść"));
        QCOMPARE(window->Memo1->lineCount(), 0);
        QCOMPARE(window->Memo1->rowRect(0), QRect());
        send("echo after");
        QVERIFY(readUntilShown("after"));
        QCOMPARE(memoLines(), QStringList({"after"}));
    }
};

QTEST_MAIN(SessionTest)
#include "session_test.moc"
