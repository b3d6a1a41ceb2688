// The child's output and the program's own rows in their order, in the real window with real
// children: the line of a child's end right after the last byte that the child wrote, live output
// on and off; a row for each start and no row that holds bytes of two children; "Wyczyść" with
// output still waiting; a save in the middle of a flood; and the children that a stop leaves
// running, whose end is told once they are reaped.

#include "TestSupport.h"
#include "WindowFixture.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <csignal>

using namespace std::chrono_literals;

namespace {

// The row that stands for the child's ending in the tables below.
const QString endingRow = QStringLiteral("<ending>");

} // namespace

class OutputOrderTest : public QObject, WindowFixture {
    Q_OBJECT

  public:
    using WindowFixture::initMain;

  private:
    QAction* action(const char* name) { return window->findChild<QAction*>(name); }

    // The view's last `count` rows, without reading all the others.
    QStringList lastRows(int count) {
        QStringList rows;
        const int total = window->Memo1->lineCount();
        for (int i = std::max(0, total - count); i < total; ++i) {
            rows << window->Memo1->lineText(i);
        }
        return rows;
    }

  private slots:
    void initTestCase() { limits.readDelay = 20ms; }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    // The ending line stands after the child's last byte however the output is read: live, by
    // "Odczytaj" after the child has ended, with the child's input closed by Ctrl+D, and when a
    // process that the child started writes after it.
    void the_ending_follows_the_last_byte_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("closeInput");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("rows");
        QStringList numbers;
        for (int i = 1; i <= 2000; ++i) {
            numbers << QString::number(i);
        }
        const QString longLine(5000, u'x');
        QTest::newRow("seq then exit 3, read after the end")
            << "sleep 0.1; seq 1 2000; exit 3" << false << false << 3
            << numbers + QStringList{endingRow};
        QTest::newRow("seq then exit 3, live")
            << "seq 1 2000; exit 3" << true << false << 3 << numbers + QStringList{endingRow};
        QTest::newRow("cat then a last word after Ctrl+D")
            << "cat; echo after-eof" << false << true << 0 << QStringList({"after-eof", endingRow});
        QTest::newRow("a line of 5000 characters, live")
            << "printf '%05000d\\n' 0 | tr 0 x" << true << false << 0
            << QStringList({longLine, endingRow});
        QTest::newRow("a grandchild writes after the child's end, in the same read")
            << "(sleep 1; echo from-grandchild) & sleep 0.2; echo from-child; exit 4" << false
            << false << 4 << QStringList({"from-child", endingRow, "from-grandchild"});
    }
    void the_ending_follows_the_last_byte() {
        QFETCH(QString, script);
        QFETCH(bool, live);
        QFETCH(bool, closeInput);
        QFETCH(int, exitCode);
        QFETCH(QStringList, rows);
        action("liveAction")->setChecked(live);
        start("/bin/sh", "-c \"" + script + "\"");
        const int pid = childPid();
        if (closeInput) {
            action("closeInputAction")->trigger();
        }
        const QString ending = endNote(expected::exitedWith(exitCode));
        rows.replace(rows.indexOf(endingRow), ending);
        // The window has reaped the child, and whatever the child started has written too.
        QTRY_VERIFY_WITH_TIMEOUT(test_support::processGone(static_cast<std::uint32_t>(pid)), 3000);
        QTest::qWait(1200);
        if (!live) {
            QVERIFY2(!memoLines().contains(ending), qPrintable(memoLines().join('|')));
        }
        for (int i = 0; i < 50 && !memoLines().contains(ending); ++i) {
            click(window->Button7);
        }
        // Whatever is still unread is read: nothing may follow that should come before.
        for (int i = 0; i < 3; ++i) {
            click(window->Button7);
        }
        QCOMPARE(memoLines(), QStringList{startedRow} + rows);
    }

    // With live output off, the ending waits for the reads: each "Odczytaj" shows the next
    // 4096 bytes, and the line comes with the last of them, not before.
    void Odczytaj_shows_the_rest_and_then_the_ending() {
        start("/bin/sh", "-c \"sleep 0.1; seq 1 3000; exit 3\"");
        const int pid = childPid();
        QTRY_VERIFY_WITH_TIMEOUT(test_support::processGone(static_cast<std::uint32_t>(pid)), 3000);
        QTest::qWait(300);
        const QString ending = endNote(expected::exitedWith(3));
        // 13,893 bytes: four reads of at most 4096 bytes, the ending with the last.
        QVERIFY(!memoLines().contains(ending));
        for (int read = 1; read <= 3; ++read) {
            click(window->Button7);
            QVERIFY2(!memoLines().contains(ending), qPrintable(QString("after read %1").arg(read)));
        }
        click(window->Button7);
        QCOMPARE(memoLines().constLast(), ending);
        QCOMPARE(memoLines().at(memoLines().size() - 2), QString("3000"));
    }

    // Each start adds its row, and one child's unfinished line never joins the next child's
    // output, "Wyczyść" between them or not.
    void each_start_has_its_row_and_runs_stay_apart_data() {
        QTest::addColumn<bool>("clearBetween");
        QTest::newRow("Uruchom again") << false;
        QTest::newRow("Wyczyść, then Uruchom") << true;
    }
    void each_start_has_its_row_and_runs_stay_apart() {
        QFETCH(bool, clearBetween);
        start("/bin/sh", "-c \"printf 'no newline at end'; sleep 300\"");
        const QString firstStart = startedRow;
        const int first = childPid();
        leaveRunning(first);
        QVERIFY(readUntilShown("no newline at end"));
        if (clearBetween) {
            action("clearAction")->trigger();
            QCOMPARE(window->Memo1->lineCount(), 0);
        }
        cancellingProgress([&] { start("/bin/sh", "-c \"echo plain line\""); });
        QVERIFY(readUntilShown("plain line"));
        const QStringList rows = memoLines();
        const QString left = stillRunsNote("sh", first);
        QStringList expectedRows{left, startedRow, "plain line"};
        if (!clearBetween) {
            expectedRows.prepend("no newline at end");
            expectedRows.prepend(firstStart);
        }
        QCOMPARE(rows.mid(0, expectedRows.size()), expectedRows);
        if (clearBetween) {
            // Nothing of the first child's is left to save.
            QString error;
            const QString saved = dir.filePath("saved.txt");
            QVERIFY2(window->Memo1->saveTo(saved, &error), qPrintable(error));
            QFile file(saved);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("plain line\n"));
        }
    }

    // "Wyczyść" (also Ctrl+L) empties the view; what the child wrote meanwhile waits in the pipe
    // for the next read.
    void Wyczysc_leaves_waiting_output_for_the_next_read() {
        QCOMPARE(action("clearAction")->shortcut(), QKeySequence("Ctrl+L"));
        start("/bin/sh", "-c \"echo first; sleep 0.3; echo second; echo third; sleep 300\"");
        leaveRunning(childPid());
        QVERIFY(readUntilShown("first"));
        QTest::qWait(600);
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window->Edit1, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(window->Memo1->lineCount(), 0);
        click(window->Button7);
        QCOMPARE(memoLines(), QStringList({"second", "third"}));
    }

    // A save while live output pours in writes everything that had come when it was asked for,
    // and nothing else: seq's numbers without a gap from the first, every line whole but the
    // last, which is the start of the next number as far as it had come.
    void a_save_during_a_flood_is_a_contiguous_run() {
        action("liveAction")->setChecked(true);
        start("/usr/bin/seq", "1 100000000");
        leaveRunning(childPid());
        QTest::qWait(300);
        const QString saved = dir.filePath("flood.txt");
        // What the view holds when the save is asked for: the start's row, then seq's lines.
        const int shownLines = window->Memo1->lineCount();
        const QString lastShown = window->Memo1->lineText(shownLines - 1);
        QString error;
        QVERIFY2(window->Memo1->saveTo(saved, &error), qPrintable(error));
        action("endAction")->trigger();
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(content.size() > 10'000, qPrintable(QString::number(content.size())));
        QCOMPARE(window->Memo1->droppedLines(), 0);
        const QList<QByteArray> lines = content.split('\n');
        // Row for row what the view held: its last row whole or cut, as it had come.
        const QList<QByteArray> rows =
            content.endsWith('\n') ? lines.first(lines.size() - 1) : lines;
        QCOMPARE(rows.size(), static_cast<qsizetype>(shownLines) - 1);
        QCOMPARE(QString::fromUtf8(rows.constLast()), lastShown);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i] != QByteArray::number(i + 1)) {
                QFAIL(qPrintable(QString("line %1 is %2").arg(i).arg(lines[i])));
            }
        }
        QVERIFY2(QByteArray::number(lines.size()).startsWith(lines.constLast()),
                 lines.constLast().constData());
    }

    // A child that a stop leaves running is named in a grey row only once the pipes are
    // closed, so a writer that died of that is told as ended; one that goes on is told as
    // ending once it is reaped, by name and PID.
    void a_released_child_is_told_how_it_ended_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QString>("atRelease");
        QTest::addColumn<QString>("later");
        QTest::newRow("yes dies of SIGPIPE at the stop")
            << "/usr/bin/yes"
            << "" << endNote(expected::killedBy(13, "SIGPIPE")) << "";
        QTest::newRow("sleep ends later with 0")
            << "/bin/sleep"
            << "4"
            << "still runs"
            << QString::fromUtf8(" Proces sleep (PID %1) zakończył działanie (kod 0).");
        QTest::newRow("a shell ends later by a signal")
            << "/bin/sh"
            << "-c \"sleep 4; kill -TERM $$\""
            << "still runs"
            << QString::fromUtf8(" Proces sh (PID %1) zakończony sygnałem 15 (SIGTERM).");
    }
    void a_released_child_is_told_how_it_ended() {
        QFETCH(QString, path);
        QFETCH(QString, parameters);
        QFETCH(QString, atRelease);
        QFETCH(QString, later);
        start(path, parameters);
        const int pid = childPid();
        leaveRunning(pid);
        cancellingProgress([&] { click(window->Button3); });
        const QString stillRuns = stillRunsNote(QFileInfo(path).fileName(), pid);
        const QString atReleaseRow = atRelease == "still runs" ? stillRuns : atRelease;
        if (later.isEmpty()) {
            // The stop took all that yes wrote up to its cap: millions of rows, of which the
            // last tells the end.
            QCOMPARE(lastRows(1), QStringList{atReleaseRow});
            QCOMPARE(heldController(), Held::none);
            return;
        }
        QVERIFY2(memoLines().contains(atReleaseRow), qPrintable(memoLines().join('|')));
        const QString laterRow = later.arg(pid);
        QVERIFY(!memoLines().contains(laterRow));
        // The child lives 4 s, so that the stop and its cancel come before its end even on a
        // loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(memoLines().contains(laterRow), 10000);
        QCOMPARE(memoLines().filter(QString("(PID %1)").arg(pid)),
                 QStringList({startedRow, stillRuns, laterRow}));
        QCOMPARE(test_support::processState(pid), '?');
        QCOMPARE(heldController(), Held::none);
    }

    // While a dialog is open the window goes on reaping: the released child is no zombie, and
    // its end is told. The dialog stays open until the child is gone, or for 8 s at most.
    void no_zombie_while_a_dialog_is_open() {
        start("/bin/sleep", "3");
        const int pid = childPid();
        leaveRunning(pid);
        cancellingProgress([&] { click(window->Button3); });
        QVERIFY(memoLines().contains(stillRunsNote("sleep", pid)));
        QElapsedTimer open;
        char stateAtOpen = 0;
        char stateInDialog = 0;
        dialogs->onFileDialog = [&](QFileDialog& dialog) {
            if (!open.isValid()) {
                open.start();
                stateAtOpen = test_support::processState(pid);
            }
            stateInDialog = test_support::processState(pid);
            if (stateInDialog == '?' || open.elapsed() > 8000) {
                dialog.reject();
            }
        };
        click(window->Button4);
        QVERIFY(dialogs->fileDialogs > 0);
        QVERIFY2(stateAtOpen != 'Z' && stateAtOpen != '?', "the child ended before the dialog");
        QCOMPARE(stateInDialog, '?');
        QVERIFY(memoLines().contains(
            QString::fromUtf8(" Proces sleep (PID %1) zakończył działanie (kod 0).").arg(pid)));
    }
};

QTEST_MAIN(OutputOrderTest)
#include "output_order_test.moc"
