// What the user meets around a child's end and a long send: a filter's answer after "Zabij
// proces", a child that has ended, the progress dialog and its "Anuluj", and a close request
// made during a send.

#include "PaintCounter.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QRegularExpression>

using namespace std::chrono_literals;

class LifecycleTest : public QObject, WindowFixture {
    Q_OBJECT

  public:
    using WindowFixture::initMain;

  private:
    // A file of `size` bytes of numbered lines, for a child that records its input slowly.
    QString bigFile(std::size_t size) {
        std::string content;
        for (int i = 0; content.size() < size; ++i) {
            content += std::to_string(i) + "\n";
        }
        content.resize(size);
        const QString path = dir.filePath("big.txt");
        writeFile(path, content);
        return path;
    }

  private slots:
    void initTestCase() { limits.readDelay = 300ms; }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    // sort answers only once its input ends, which only "Zabij proces" brings about.
    void the_filters_answer_shows_after_Zabij_proces() {
        std::string unsorted;
        QStringList sorted;
        for (int i = 999; i >= 0; --i) {
            unsorted += QString("line %1\n").arg(i, 4, 10, QChar('0')).toStdString();
            sorted.prepend(QString("line %1").arg(i, 4, 10, QChar('0')));
        }
        const QString file = dir.filePath("unsorted.txt");
        writeFile(file, unsorted);
        start("/usr/bin/sort");
        window->Edit3->setText(file);
        click(window->Button5);
        QCOMPARE(memoLines(), QStringList{startedRow});
        click(window->Button3);
        QCOMPARE(memoLines(), QStringList{startedRow} + sorted << endNote(expected::exitedWith(0)));
        QVERIFY(dialogs->messages.isEmpty());
    }

    // A filter that thinks before it answers: "Zabij proces" waits for the answer, however long
    // the child is silent, showing its dialog only for a stop that outlasts the read delay by a
    // margin.
    void Zabij_proces_waits_for_a_late_answer_data() {
        QTest::addColumn<QString>("think");
        QTest::addColumn<bool>("dialogShows");
        QTest::newRow("0.6 s: no dialog flashes") << "0.6" << false;
        QTest::newRow("2 s: the dialog shows") << "2" << true;
    }
    void Zabij_proces_waits_for_a_late_answer() {
        QFETCH(QString, think);
        QFETCH(bool, dialogShows);
        start("/bin/sh", QString("-c 'cat >/dev/null; sleep %1; echo late-answer'").arg(think));
        bool shown = false;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] { shown = shown || shownProgressDialog(); });
        watcher.start(10);
        click(window->Button3);
        QCOMPARE(memoLines(),
                 QStringList({startedRow, "late-answer", endNote(expected::exitedWith(0))}));
        QVERIFY(dialogs->messages.isEmpty());
        QCOMPARE(shown, dialogShows);
    }

    // A child that ignores the end of its input: the stop's dialog offers "Anuluj", which leaves
    // it running, and "Zakończ proces", which ends it (a child that ignores SIGTERM, too) and
    // shows its last words.
    void the_stop_dialog_leaves_or_ends_the_child_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("lastWords"); // in one of the view's lines
        QTest::addColumn<bool>("ends");
        QTest::newRow("Anuluj") << "exec sleep 300"
                                << "Anuluj" << QString::fromUtf8("nadal działa") << false;
        QTest::newRow("Zakończ proces: SIGTERM")
            << "trap 'echo bye; exit 0' TERM; while :; do sleep 0.05; done"
            << "Zakończ proces"
            << "bye" << true;
        QTest::newRow("Zakończ proces: SIGKILL")
            << "trap 'echo ignored' TERM; while :; do sleep 0.05; done"
            << "Zakończ proces"
            << "ignored" << true;
    }
    void the_stop_dialog_leaves_or_ends_the_child() {
        QFETCH(QString, script);
        QFETCH(QString, button);
        QFETCH(QString, lastWords);
        QFETCH(bool, ends);
        start("/bin/sh", QString("-c \"%1\"").arg(script));
        const int pid = childPid();
        QStringList offered;
        QTimer user;
        connect(&user, &QTimer::timeout, [&] {
            QProgressDialog* progress = shownProgressDialog();
            if (progress == nullptr || !offered.isEmpty()) {
                return;
            }
            for (QPushButton* b : progress->findChildren<QPushButton*>()) {
                offered << b->text();
            }
            for (QPushButton* b : progress->findChildren<QPushButton*>()) {
                if (b->text() == button) {
                    b->click();
                }
            }
        });
        user.start(20);
        QElapsedTimer took;
        took.start();
        click(window->Button3);
        user.stop();
        offered.sort();
        QCOMPARE(offered, QStringList({"Anuluj", QString::fromUtf8("Zakończ proces")}));
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.value(0).text));
        QVERIFY2(memoLines().filter(lastWords).size() == 1, qPrintable(memoLines().join("|")));
        // A child left running is named, with its PID, in a grey line of the program's own.
        QCOMPARE(memoLines().filter(QString::fromUtf8("(PID %1) nadal działa").arg(pid)).size(),
                 ends ? 0 : 1);
        // A child left running is named in a grey line, and nothing else is shown.
        if (!ends) {
            QCOMPARE(memoLines(), QStringList({startedRow, stillRunsNote("sh", pid)}));
        }
        QCOMPARE(heldController(), Held::none);
        // Ended within the grace before SIGKILL and a second more, or still running.
        QVERIFY2(took.elapsed() < 4000, qPrintable(QString::number(took.elapsed())));
        if (ends) {
            QTRY_VERIFY_WITH_TIMEOUT(test_support::processState(pid) == '?', 1000);
        } else {
            QVERIFY(test_support::processState(pid) != '?');
            test_support::killAndReap(pid);
        }
    }

    // A child that never stops talking: "Zabij proces" shows that it receives, and "Anuluj"
    // ends it. The shell's loop writes without pause but slowly, so that the stop neither ends
    // by a silence nor reaches its cap before the dialog shows; yes, through a view that keeps
    // pace, reaches the cap in about the dialog's delay. A window closed on yes waits for it no
    // longer than a read.
    void Zabij_proces_on_an_endless_writer_can_be_cancelled() {
        reopenWindow(10s);
        start("/bin/sh", "-c 'while :; do echo y; done'");
        const QString label = cancellingProgress([&] { click(window->Button3); });
        QVERIFY2(label.startsWith(QString::fromUtf8("Odbieranie wyjścia procesu...\n")),
                 qPrintable(label));
        QVERIFY(label.endsWith(QString::fromUtf8(" bajtów")));
        QVERIFY(window->Memo1->lineCount() > 0);
        // The oldest rows may have gone to keep the view within its bound, the start's among
        // them; a grey row says so.
        if (window->Memo1->droppedLines() == 0) {
            QCOMPARE(window->Memo1->lineText(0), startedRow);
        }
        QCOMPARE(window->Memo1->lineText(1), QString("y"));
        QCOMPARE(heldController(), Held::none);

        start("/usr/bin/yes");
        QElapsedTimer closing;
        closing.start();
        window->close();
        window.reset();
        QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
    }

    // A line to a child that has gone is refused at once, with how it ended; no zombie is
    // left a second after its end, although the user does nothing.
    void an_ended_child_is_noticed_and_reaped() {
        start("/bin/sh");
        const int pid = childPid();
        window->Edit1->setText("exit 3");
        click(window->Button1);
        QTRY_VERIFY_WITH_TIMEOUT(test_support::processState(pid) == '?', 1500);

        window->Edit1->setText("echo too late");
        click(window->Button1);
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages.first().text,
                 QString::fromUtf8("Błąd zapisu do standardowego wejścia procesu. Proces "
                                   "zakończył działanie (kod 3)."));
        // Nothing of the child's, only the grey line that told of its end.
        QCOMPARE(memoLines(), QStringList({startedRow, endNote(expected::exitedWith(3))}));
    }

    // A child that ignores the end of its input keeps "Zabij proces" waiting; once "Anuluj"
    // leaves it running, it is reaped within a second of its own end.
    void a_stopped_child_is_reaped_when_it_ends() {
        start("/bin/sh", "-c \"exec sleep 2\"");
        const int pid = childPid();
        QTimer user;
        connect(&user, &QTimer::timeout, [&] {
            if (QProgressDialog* progress = shownProgressDialog()) {
                progress->findChild<QPushButton*>()->click();
            }
        });
        user.start(20);
        click(window->Button3);
        QVERIFY(dialogs->messages.isEmpty());
        QVERIFY(test_support::processState(pid) != '?');
        QTRY_VERIFY_WITH_TIMEOUT(test_support::processState(pid) == '?', 3500);
        QCOMPARE(heldController(), Held::none);
    }

    // The dialog appears, the window goes on painting, the cursor is busy, and "Anuluj" ends
    // the transfer; the message says how much arrived, and exactly that much did.
    void a_long_send_shows_progress_and_can_be_cancelled() {
        const std::size_t size = 4 << 20;
        const QString received = dir.filePath("received");
        start(QString::fromStdString(test_support::helper("slow_record_input")), received);
        const int pid = childPid();
        window->Edit3->setText(bigFile(size));
        PaintCounter painted;
        window->installEventFilter(&painted);
        QString label;
        int paintsWhileSending = -1;
        bool busy = false;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            QProgressDialog* progress = shownProgressDialog();
            if (progress == nullptr) {
                return;
            }
            if (paintsWhileSending < 0) {
                paintsWhileSending = painted.paints;
                busy = QGuiApplication::overrideCursor() != nullptr &&
                       QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
                window->update();
                return;
            }
            label = progress->labelText();
            if (painted.paints > paintsWhileSending && progress->value() > 0) {
                progress->findChild<QPushButton*>()->click();
            }
        });
        watcher.start(20);
        click(window->Button5);
        watcher.stop();

        QVERIFY2(paintsWhileSending >= 0, "no progress dialog");
        QVERIFY(painted.paints > paintsWhileSending);
        QVERIFY(busy);
        QVERIFY2(label.startsWith(QString::fromUtf8("Przesyłanie pliku...\n")), qPrintable(label));
        // No-break spaces: a count never wraps inside itself.
        QVERIFY2(label.endsWith(QString::fromUtf8(" z 4\u00a0194\u00a0304 bajtów")),
                 qPrintable(label));
        QCOMPARE(dialogs->messages.size(), 1);
        // The user's own cancel is told, not reported as an error.
        QCOMPARE(dialogs->messages.first().icon, QMessageBox::Information);
        const QRegularExpressionMatch sent =
            QRegularExpression(
                QString::fromUtf8("^Przerwano przesyłanie pliku\\. Wysłano ([0-9 ]+) "
                                  "z 4 194 304 bajtów\\.$"))
                .match(dialogs->messages.first().text);
        QVERIFY2(sent.hasMatch(), qPrintable(dialogs->messages.first().text));
        const qint64 count = sent.captured(1).remove(' ').toLongLong();
        QVERIFY(count > 0 && count < qint64(size));

        // Once its input ends, the child has taken exactly what the message said.
        click(window->Button3);
        QTRY_VERIFY_WITH_TIMEOUT(test_support::processState(pid) == '?', 10000);
        QCOMPARE(QFileInfo(received).size(), count);
    }

    // The frame's close button during a send to a child that never reads: the send is
    // cancelled at once rather than left to its end, no dialog follows, and the window closes
    // as soon as the command is over.
    void a_close_request_during_a_send_cancels_it() {
        // Only the cancel can end the send this early.
        reopenWindow({limits.readDelay, 30s, limits.keptOutput});
        start(QString::fromStdString(test_support::helper("ignore_input")));
        const int pid = childPid();
        window->Edit3->setText(bigFile(1 << 20));
        bool stillOpenAfterRequest = false;
        QElapsedTimer sinceRequest;
        QTimer::singleShot(300ms, [&] {
            sinceRequest.start();
            window->close();
            stillOpenAfterRequest = window->isVisible();
        });
        click(window->Button5);
        QVERIFY(stillOpenAfterRequest);
        QVERIFY2(sinceRequest.elapsed() < 1000,
                 qPrintable(QString::number(sinceRequest.elapsed())));
        QCOMPARE(dialogs->messages.size(), 0);
        QTRY_VERIFY(!window->isVisible());
        window.reset();
        test_support::killAndReap(pid);
    }
};

QTEST_MAIN(LifecycleTest)
#include "lifecycle_test.moc"
