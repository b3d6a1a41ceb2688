// The seven commands against real children: helper children that copy their input, ignore it
// or are never found. What the shell answers is in the folder of each system.

#include "ExpectedMessages.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QAction>
#include <QActionGroup>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <optional>

using namespace std::chrono_literals;

namespace {

const QString ignoresInput = QString::fromStdString(test_support::helper("ignore_input"));
// A filter that answers each line at once, as cat does.
const QString copier = QString::fromStdString(test_support::helper("copy_input"));
const QString writeFailed = QString::fromUtf8("Błąd zapisu do standardowego wejścia procesu.");
// Long enough that a read which should not happen shows in the time a command takes.
constexpr auto telltaleReadDelay = 3000ms;

bool ended(int pid) {
    return test_support::processEnded(static_cast<std::uint32_t>(pid));
}

} // namespace

class CommandsTest : public QObject, WindowFixture {
    Q_OBJECT

  public:
    using WindowFixture::initMain;

  private slots:
    void initTestCase() { limits.readDelay = 20ms; }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    // Nothing is sent without a child; a line or a file that is not sent says so in a grey line.
    void without_a_controller_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("edit1After");
        QTest::addColumn<QStringList>("shown");
        const QStringList notSent{QString::fromUtf8(" Nie wysłano: żaden proces nie działa.")};
        QTest::newRow("Wyslij empties the input line") << "Button1"
                                                       << "" << notSent;
        QTest::newRow("Zabij proces") << "Button3"
                                      << "typed" << QStringList();
        QTest::newRow("Przeslij") << "Button5"
                                  << "typed" << notSent;
        QTest::newRow("Odczytaj") << "Button7"
                                  << "typed" << QStringList();
    }
    void without_a_controller() {
        QFETCH(QString, button);
        QFETCH(QString, edit1After);
        QFETCH(QStringList, shown);
        window->Edit1->setText("typed");
        window->Edit3->setText("");
        click(window->findChild<QPushButton*>(button));
        QCOMPARE(window->Edit1->text(), edit1After);
        QCOMPARE(window->Edit3->text(), QString());
        QCOMPARE(memoLines(), shown);
        QCOMPARE(dialogs->messages.size(), 0);
        QCOMPARE(heldController(), Held::none);
    }

    // After "Zabij proces" as before the first "Uruchom": a line and a file are not sent, and
    // the grey line says so after the child's last words.
    void after_Zabij_proces_nothing_is_sent() {
        const QString file = dir.filePath("sent.txt");
        writeFile(file, "from the file\n");
        start(copier);
        click(window->Button3);
        const int before = window->Memo1->lineCount();
        window->Edit1->setText("typed");
        click(window->Button1);
        window->Edit3->setText(file);
        click(window->Button5);
        const QString notSent = QString::fromUtf8(" Nie wysłano: żaden proces nie działa.");
        QCOMPARE(memoLines().mid(before), QStringList({notSent, notSent}));
        QCOMPARE(dialogs->messages.size(), 0);
    }

    // The failed controller stays until the next "Uruchom" or "Zabij proces" deletes it.
    void failed_start_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("then");
        QTest::newRow("empty path, then Zabij proces") << ""
                                                       << "Button3";
        QTest::newRow("missing file, then Zabij proces") << "/no/such/program"
                                                         << "Button3";
        QTest::newRow("missing file, then Uruchom") << "/no/such/program"
                                                    << "Button2";
    }
    void failed_start() {
        QFETCH(QString, path);
        QFETCH(QString, then);
        window->Edit2->setText(path);
        click(window->Button2);
        QCOMPARE(dialogs->messages.size(), 1);
        const DialogWatcher::Message& shown = dialogs->messages.first();
        // A path where nothing is gets named in the message.
        const QString message = QString::fromStdString(
            expected::executableNotFound +
            (path.isEmpty() ? std::string() : expected::notFound(path.toStdString())));
        QCOMPARE(shown.title, QString("Error"));
        QCOMPARE(shown.text, message);
        QCOMPARE(shown.icon, QMessageBox::Critical);
        QCOMPARE(shown.format, Qt::PlainText);
        QCOMPARE(shown.buttons, QStringList({"OK"}));
        QVERIFY(shown.modal);
        // The failed controller refuses a line: its child never started.
        window->Edit1->setText("refused");
        click(window->Button1);
        QCOMPARE(dialogs->messages.size(), 2);
        QCOMPARE(dialogs->messages.last().text,
                 writeFailed + QString::fromStdString(expected::notStarted));

        window->Edit2->setText(copier);
        click(window->findChild<QPushButton*>(then));
        if (then == "Button3") {
            QCOMPARE(heldController(), Held::none);
        } else {
            QVERIFY(!startedRowOf(*window->Memo1, QFileInfo(copier).fileName()).isEmpty());
            window->Edit1->setText("to the new child");
            click(window->Button1);
            QVERIFY(readUntilShown("to the new child"));
        }
        QCOMPARE(dialogs->messages.size(), 2);
    }

    void Zabij_proces_ends_the_childs_input_and_twice_is_harmless() {
        start(copier);
        const int pid = childPid();
        QVERIFY(!ended(pid));
        click(window->Button3);
        QTRY_VERIFY(ended(pid));
        QCOMPARE(heldController(), Held::none);
        click(window->Button3);
        QVERIFY(dialogs->messages.isEmpty());
        QCOMPARE(heldController(), Held::none);
    }

    void Uruchom_replaces_a_running_child() {
        start(copier);
        const QString firstStart = startedRow;
        const int first = childPid();
        window->Edit1->setText("from the first");
        click(window->Button1);
        QVERIFY(readUntilShown("from the first"));
        start(copier);
        QTRY_VERIFY(ended(first));
        window->Edit1->setText("from the second");
        click(window->Button1);
        QVERIFY(readUntilShown("from the second"));
        // The first child saw the end of its input, and the view says how it ended.
        QCOMPARE(memoLines(),
                 QStringList({firstStart, "from the first", endNote(expected::exitedWith(0)),
                              startedRow, "from the second"}));
    }

    // "Odczytaj" pauses for the read delay of the window's controllers: the program's 500 ms, or
    // that of the limits the window was made with. Only the least time is checked, which no
    // load shortens.
    void the_read_waits_the_windows_read_delay_data() {
        QTest::addColumn<bool>("programs");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("the program's window") << true << 500;
        QTest::newRow("a window made with limits") << false << 1500;
    }
    void the_read_waits_the_windows_read_delay() {
        QFETCH(bool, programs);
        QFETCH(int, delayMs);
        if (programs) {
            window = std::make_unique<TForm1>();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        } else {
            reopenWindow(std::chrono::milliseconds(delayMs));
        }
        start(copier);
        QElapsedTimer took;
        took.start();
        click(window->Button7);
        QVERIFY2(took.elapsed() >= delayMs, qPrintable(QString::number(took.elapsed())));
    }

    void closing_the_window_ends_the_childs_input() {
        start(copier);
        const int pid = childPid();
        window->close();
        window.reset();
        QTRY_VERIFY(ended(pid));
    }

    void Przeslij_sends_the_file_then_reads() {
        const QString commands = dir.filePath("commands.txt");
        writeFile(commands, "sent from a file\n");
        start(copier);
        window->Edit3->setText(commands);
        click(window->Button5);
        QVERIFY(readUntilShown("sent from a file"));
        QCOMPARE(window->Edit3->text(), commands);
        QVERIFY(dialogs->messages.isEmpty());
    }

    // No read follows a refused transfer: the command returns well before a read would.
    void Przeslij_refusals_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("message");
        const QString missing = dir.filePath("missing.txt");
        const QString markup = dir.filePath("<b>x</b>.txt");
        const QString locked = dir.filePath("locked.txt");
        QTest::newRow("-12 empty name")
            << "" << false << QString::fromUtf8("Nie wybrano pliku poleceń.");
        QTest::newRow("-10 missing file")
            << missing << false
            << QString::fromUtf8("Plik wejściowy '%1' nie istnieje").arg(missing);
        QTest::newRow("-10 a name that looks like markup")
            << markup << false << QString::fromUtf8("Plik wejściowy '%1' nie istnieje").arg(markup);
        QTest::newRow("-11 locked by another, with the cause")
            << locked << true
            << QString::fromStdString(expected::notOpened(locked.toStdString(), expected::locked));
    }
    void Przeslij_refusals() {
        QFETCH(QString, file);
        QFETCH(bool, locked);
        QFETCH(QString, message);
        std::optional<test_support::LockedFile> lock;
        if (locked) {
            writeFile(file, "never sent\n");
            lock.emplace(file.toStdString());
            QVERIFY(lock->locked());
        }
        reopenWindow(telltaleReadDelay);
        start(copier);
        window->Edit3->setText(file);
        QElapsedTimer took;
        took.start();
        click(window->Button5);
        QVERIFY(took.elapsed() < telltaleReadDelay.count());
        lock.reset();
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages.first().text, message);
        QCOMPARE(dialogs->messages.first().format, Qt::PlainText);
        QCOMPARE(dialogs->messages.first().title, QString("Error"));
        QCOMPARE(window->Edit3->text(), file);
        QCOMPARE(memoLines(), QStringList{startedRow});
    }

    // A child that never reads: the window's send waits as long as the user lets it, well past
    // the controller's own stall limit. After 2 s the dialog says how long the child has taken
    // nothing; "Anuluj" ends the send, which is told, not reported as an error, and no read
    // follows.
    void a_write_the_child_never_takes_waits_for_the_user_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("total"); // the line with its line feed, or the file
        QTest::addColumn<QString>("told");  // the message's start
        QTest::newRow("Wyslij a line longer than the pipe")
            << "Button1"
            << "1\u00a0048\u00a0577" << QString::fromUtf8("Przerwano wysyłanie wiersza. Wysłano ");
        QTest::newRow("Przeslij a file larger than the pipe")
            << "Button5"
            << "1\u00a0048\u00a0576" << QString::fromUtf8("Przerwano przesyłanie pliku. Wysłano ");
    }
    void a_write_the_child_never_takes_waits_for_the_user() {
        QFETCH(QString, button);
        QFETCH(QString, total);
        QFETCH(QString, told);
        const std::string big(1 << 20, 'x');
        const QString file = dir.filePath("big.txt");
        writeFile(file, big);
        reopenWindow({telltaleReadDelay, 100ms, limits.keptOutput});
        start(ignoresInput);
        const int pid = childPid();
        window->Edit1->setText(QString::fromStdString(big));
        window->Edit3->setText(file);
        const QString stalled = QString::fromUtf8("\nProces nie odbiera danych od 2 s.");
        QString label;
        QTimer user;
        connect(&user, &QTimer::timeout, [&] {
            if (QProgressDialog* progress = shownProgressDialog()) {
                label = progress->labelText();
                if (label.endsWith(stalled)) {
                    progress->findChild<QPushButton*>()->click();
                }
            }
        });
        user.start(20);
        QElapsedTimer took;
        took.start();
        click(window->findChild<QPushButton*>(button));
        QVERIFY2(took.elapsed() >= 2000 && took.elapsed() < 2000 + telltaleReadDelay.count(),
                 qPrintable(QString::number(took.elapsed())));
        QVERIFY2(label.contains(QString::fromUtf8(" z %1 bajtów\n").arg(total)) &&
                     label.endsWith(stalled),
                 qPrintable(label));
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages.first().icon, QMessageBox::Information);
        QVERIFY2(dialogs->messages.first().text.startsWith(told) &&
                     dialogs->messages.first().text.endsWith(
                         " z " + total.replace(u'\u00a0', u' ') + QString::fromUtf8(" bajtów.")),
                 qPrintable(dialogs->messages.first().text));
        QCOMPARE(memoLines(), QStringList{startedRow});
        QCOMPARE(heldController(), Held::controller);
        // On Windows the child would wait for ever on the bytes it left in its full pipe.
        test_support::killAndReap(pid);
    }

    // Both choose commands share one dialog, which opens at the file chosen last; a cancel
    // changes nothing.
    void choose_commands_share_the_dialog() {
        const QString first = dir.filePath("first.txt");
        const QString second = dir.filePath("second.txt");
        writeFile(first, "1");
        writeFile(second, "2");
        QStringList openedAt;
        QList<QFileDialog*> seen;
        QString choose;
        dialogs->onFileDialog = [&](QFileDialog& dialog) {
            seen << &dialog;
            openedAt << dialog.selectedFiles().value(0);
            if (choose.isEmpty()) {
                dialog.reject();
            } else {
                DialogWatcher::choose(dialog, choose);
            }
        };
        window->Edit3->setText("kept");
        click(window->Button4); // cancelled
        QCOMPARE(window->Edit3->text(), QString("kept"));

        choose = first;
        click(window->Button4);
        QCOMPARE(window->Edit3->text(), first);

        choose = second;
        click(window->Button6);
        QCOMPARE(window->Edit2->text(), second);

        choose.clear();
        click(window->Button6); // cancelled
        QCOMPARE(window->Edit2->text(), second);
        click(window->Button4); // cancelled
        QCOMPARE(window->Edit3->text(), first);

        QCOMPARE(seen.size(), 5);
        for (QFileDialog* dialog : seen) {
            QCOMPARE(dialog, window->OpenDialog1);
        }
        QCOMPARE(openedAt.mid(2), QStringList({first, second, second}));
        QVERIFY(dialogs->messages.isEmpty());
    }

    // After a command the next line can be typed at once: the focus is back in the input line,
    // wherever it was, and the clicked button did not take it.
    void the_focus_returns_to_the_input_line_data() {
        QTest::addColumn<QString>("button");
        for (const char* name : {"Button1", "Button2", "Button3", "Button5", "Button7"}) {
            QTest::newRow(name) << QString(name);
        }
    }
    void the_focus_returns_to_the_input_line() {
        QFETCH(QString, button);
        QApplication::setActiveWindow(window.get());
        start(copier);
        window->Edit3->setText(dir.filePath("line"));
        writeFile(dir.filePath("line"), "x\n");
        window->Edit4->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), window->Edit4);
        click(window->findChild<QPushButton*>(button));
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.value(0).text));
        QCOMPARE(QApplication::focusWidget(), window->Edit1);
        QTest::keyClicks(QApplication::focusWidget(), "typed");
        QCOMPARE(window->Edit1->text(), QString("typed"));
    }

    // The read's pause keeps the window alive: a key typed meanwhile shows in the input line
    // before the read has happened, and soon.
    void a_key_typed_during_the_pause_shows_at_once() {
        reopenWindow(1000ms);
        start(copier);
        QElapsedTimer sinceTyped;
        qint64 shownAfter = -1;
        bool readBeforeKey = true;
        bool readBeforeKeyShown = true;
        connect(window->Edit1, &QLineEdit::textChanged, [&](const QString& text) {
            if (text == "k") {
                shownAfter = sinceTyped.elapsed();
                readBeforeKeyShown = memoLines().contains("asked");
            }
        });
        QTimer::singleShot(100ms, [&] {
            readBeforeKey = memoLines().contains("asked");
            // Through the event queue, as input from the window system comes.
            sinceTyped.start();
            QCoreApplication::postEvent(window->Edit1,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_K, {}, "k"));
        });
        window->Edit1->setText("asked");
        click(window->Button1);
        QVERIFY(!readBeforeKey);
        QVERIFY(memoLines().contains("asked"));
        QCOMPARE(window->Edit1->text(), QString("k"));
        // A window held by the pause would take the key only after the pause and its read. The
        // order tells that apart on a machine of any load; the time is for the log.
        qInfo("the key showed %lld ms after it was typed", static_cast<long long>(shownAfter));
        QVERIFY(shownAfter >= 0);
        QVERIFY2(!readBeforeKeyShown, qPrintable(QString::number(shownAfter)));
    }

    // What is asked for during the pause waits for the read and then runs in order; a line
    // sent off leaves the input line at once, and what is typed after it stays there.
    void commands_asked_during_the_pause_run_after_the_read_in_order() {
        reopenWindow(300ms);
        start(copier);
        QStringList shownWhenAsked;
        QTimer::singleShot(50ms, [&] {
            shownWhenAsked = memoLines();
            QTest::keyClicks(window->Edit1, "second");
            QTest::keyClick(window->Edit1, Qt::Key_Return);
            QTest::keyClicks(window->Edit1, "third");
            click(window->Button1);
            QTest::keyClicks(window->Edit1, "kept");
        });
        window->Edit1->setText("first");
        click(window->Button1);
        QCOMPARE(shownWhenAsked, QStringList{startedRow});
        QCOMPARE(memoLines(), QStringList({startedRow, "first"}));
        QCOMPARE(window->Edit1->text(), QString("kept"));
        QTRY_COMPARE(memoLines(), QStringList({startedRow, "first", "second", "third"}));
        QCOMPARE(window->Edit1->text(), QString("kept"));
        QVERIFY(dialogs->messages.isEmpty());
    }

    // A close asked for during the pause closes the window at once, and nothing asked for
    // before it runs.
    void a_close_during_the_pause_closes_at_once() {
        reopenWindow(10s);
        start(copier);
        QElapsedTimer took;
        QTimer::singleShot(50ms, [&] {
            click(window->Button2);
            took.start();
            window->close();
        });
        click(window->Button7);
        QTRY_VERIFY(!window->isVisible());
        // At once: well before the pause of 10 s would end, with room for a loaded machine.
        QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
        // The "Uruchom" asked for before the close never ran.
        QCOMPARE(memoLines().filter(QRegularExpression("^ Uruchomiono ")), QStringList{startedRow});
        QVERIFY(dialogs->messages.isEmpty());
    }

    // Each command of the window's own has its shortcut, shown in the view's menu, and the key
    // triggers it from the input line; no two entries of the window share a key.
    void every_entry_has_its_shortcut_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("keys");
        QTest::newRow("Przerwij proces") << "Przerwij proces"
                                         << "Ctrl+Shift+I";
        QTest::newRow("Zakończ proces") << QString::fromUtf8("Zakończ proces") << "Ctrl+Shift+K";
        QTest::newRow("Zamknij wejście") << QString::fromUtf8("Zamknij wejście") << "Ctrl+Shift+D";
        QTest::newRow("Odczytuj na bieżąco")
            << QString::fromUtf8("Odczytuj na bieżąco") << "Ctrl+Shift+R";
        QTest::newRow("Pokazuj wysłane wiersze")
            << QString::fromUtf8("Pokazuj wysłane wiersze") << "Ctrl+Shift+E";
        QTest::newRow("Koniec wiersza: LF") << "LF"
                                            << "Ctrl+Alt+1";
        QTest::newRow("Koniec wiersza: CR LF") << "CR LF"
                                               << "Ctrl+Alt+2";
        QTest::newRow("Koniec wiersza: CR") << "CR"
                                            << "Ctrl+Alt+3";
        QTest::newRow("Koniec wiersza: brak") << "brak"
                                              << "Ctrl+Alt+4";
    }
    void every_entry_has_its_shortcut() {
        QFETCH(QString, entry);
        QFETCH(QString, keys);
        start(copier);
        QAction* found = nullptr;
        QHash<QKeySequence, QString> taken;
        for (QAction* action : window->findChildren<QAction*>()) {
            if (action->text() == entry) {
                found = action;
            }
            for (const QKeySequence& key : action->shortcuts()) {
                QVERIFY2(!taken.contains(key),
                         qPrintable(key.toString() + ": " + taken[key] + ", " + action->text()));
                taken.insert(key, action->text());
            }
        }
        QVERIFY2(found != nullptr, qPrintable(entry));
        QCOMPARE(found->shortcut(), QKeySequence(keys));
        QVERIFY(found->isShortcutVisibleInContextMenu());
        QVERIFY(found->isEnabled());
        QApplication::setActiveWindow(window.get());
        QTRY_COMPARE(QApplication::focusWidget(), window->Edit1);
        QSignalSpy triggered(found, &QAction::triggered);
        QTest::keySequence(window->Edit1, QKeySequence(keys));
        QCOMPARE(triggered.size(), 1);
    }

    // "Koniec wiersza" chooses what ends a sent line, LF until another is chosen; it holds for
    // the child running and the ones started after.
    void the_chosen_line_ending_ends_each_line_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QByteArray>("received");
        QTest::newRow("at first") << "" << QByteArray("one\ntwo\n");
        QTest::newRow("LF") << "LF" << QByteArray("one\ntwo\n");
        QTest::newRow("CR LF") << "CR LF" << QByteArray("one\r\ntwo\r\n");
        QTest::newRow("CR") << "CR" << QByteArray("one\rtwo\r");
        QTest::newRow("brak") << "brak" << QByteArray("onetwo");
    }
    void the_chosen_line_ending_ends_each_line() {
        QFETCH(QString, choice);
        QFETCH(QByteArray, received);
        const QString recorded = dir.filePath("received");
        QList<QAction*> endings;
        for (QAction* action : window->findChildren<QAction*>()) {
            if (action->isCheckable() && action->actionGroup() != nullptr) {
                endings << action;
            }
        }
        QCOMPARE(endings.size(), 4);
        QAction* lf = *std::find_if(endings.cbegin(), endings.cend(),
                                    [](QAction* a) { return a->text() == "LF"; });
        QVERIFY(lf->isChecked());
        const QString recorder = QString::fromStdString(test_support::helper("record_input"));
        // Chosen before one child starts and while the other runs.
        for (QAction* action : endings) {
            if (action->text() == choice) {
                action->trigger();
            }
        }
        start(recorder, '"' + recorded + "\"");
        window->Edit1->setText("one");
        click(window->Button1);
        click(window->Button3);
        QFile first(recorded);
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), received.left(received.indexOf("two")));
        first.close();
        start(recorder, '"' + recorded + "\"");
        for (QAction* action : endings) {
            if (action->text() == choice) {
                action->trigger();
            }
        }
        window->Edit1->setText("one");
        click(window->Button1);
        window->Edit1->setText("two");
        click(window->Button1);
        click(window->Button3);
        QFile second(recorded);
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), received);
        QVERIFY(dialogs->messages.isEmpty());
    }
};

QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
