// The seven commands against real children: /bin/sh, cat and helper children.

#include "TestSupport.h"
#include "WindowFixture.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString ignoresInput = QString::fromStdString(test_support::helper("ignore_input"));
const QString notFound = QString::fromUtf8("Nie znaleziono pliku wykonywalnego.");
const QString writeFailed = QString::fromUtf8("Błąd zapisu do standardowego wejścia procesu.");
// Long enough that a read which should not happen shows in the time a command takes.
constexpr auto telltaleReadDelay = 3000ms;

// True once the process has ended (a zombie or gone).
bool ended(int pid) {
    const char state = test_support::processState(pid);
    return state == 'Z' || state == '?';
}

} // namespace

class CommandsTest : public QObject, WindowFixture {
    Q_OBJECT

  public:
    using WindowFixture::initMain;

  private slots:
    void initTestCase() { pipeCtrlTestAccess::setInitialReadDelay(20ms); }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void Uruchom_then_Wyslij_shows_the_answer() {
        start("/bin/sh");
        window->Edit1->setText("echo hello");
        click(window->Button1);
        QCOMPARE(window->Edit1->text(), QString());
        QVERIFY(readUntilShown("hello"));
        window->Edit1->setText(QString::fromUtf8("echo zażółć; printf 'a prompt> '"));
        QTest::keyClick(window->Edit1, Qt::Key_Return);
        // The prompt shows before anyone answers it.
        QVERIFY(readUntilShown("a prompt> "));
        QCOMPARE(memoLines(), QStringList({"hello", QString::fromUtf8("zażółć"), "a prompt> "}));
        window->Edit1->setText("echo answered");
        click(window->Button1);
        QVERIFY(readUntilShown("a prompt> answered"));
        QVERIFY(dialogs->messages.isEmpty());
    }

    // A NUL shows as nothing, as in a terminal: the text after it stays, and nothing joins a
    // later, unrelated line.
    void a_NUL_in_the_output_hides_nothing() {
        start("/bin/sh");
        window->Edit1->setText("printf 'abc\\0def\\nghi\\n'");
        click(window->Button1);
        QVERIFY(readUntilShown("ghi"));
        window->Edit1->setText("echo xyz");
        click(window->Button1);
        QVERIFY(readUntilShown("xyz"));
        QCOMPARE(memoLines(), QStringList({"abcdef", "ghi", "xyz"}));
    }

    void without_a_controller_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("edit1After");
        QTest::newRow("Wyslij empties the input line") << "Button1"
                                                       << "";
        QTest::newRow("Zabij proces") << "Button3"
                                      << "typed";
        QTest::newRow("Przeslij") << "Button5"
                                  << "typed";
        QTest::newRow("Odczytaj") << "Button7"
                                  << "typed";
    }
    void without_a_controller() {
        QFETCH(QString, button);
        QFETCH(QString, edit1After);
        window->Edit1->setText("typed");
        window->Edit3->setText("");
        click(window->findChild<QPushButton*>(button));
        QCOMPARE(window->Edit1->text(), edit1After);
        QCOMPARE(window->Edit3->text(), QString());
        QVERIFY(controller() == nullptr);
        QCOMPARE(window->Memo1->lineCount(), 0);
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
        QCOMPARE(shown.title, QString("Error"));
        QCOMPARE(shown.text, notFound);
        QCOMPARE(shown.icon, QMessageBox::Critical);
        QCOMPARE(shown.format, Qt::PlainText);
        QCOMPARE(shown.buttons, QStringList({"OK"}));
        QVERIFY(shown.modal);
        QVERIFY(controller() != nullptr);
        QCOMPARE(controller()->getLastError(), notFound.toStdString());

        window->Edit2->setText("/bin/cat");
        click(window->findChild<QPushButton*>(then));
        if (then == "Button3") {
            QVERIFY(controller() == nullptr);
        } else {
            QVERIFY(controller() != nullptr);
            QCOMPARE(pipeCtrlTestAccess::processPath(*controller()), std::string("/bin/cat"));
            QVERIFY(pipeCtrlTestAccess::processId(*controller()) != 0);
        }
        QCOMPARE(dialogs->messages.size(), 1);
    }

    void Zabij_proces_ends_the_childs_input_and_twice_is_harmless() {
        start("/bin/cat");
        const int pid = static_cast<int>(pipeCtrlTestAccess::processId(*controller()));
        QVERIFY(!ended(pid));
        click(window->Button3);
        QVERIFY(controller() == nullptr);
        QTRY_VERIFY(ended(pid));
        click(window->Button3);
        QVERIFY(controller() == nullptr);
        QVERIFY(dialogs->messages.isEmpty());
    }

    void Uruchom_replaces_a_running_child() {
        start("/bin/cat");
        const int first = static_cast<int>(pipeCtrlTestAccess::processId(*controller()));
        window->Edit1->setText("from the first");
        click(window->Button1);
        QVERIFY(readUntilShown("from the first"));
        start("/bin/sh");
        QTRY_VERIFY(ended(first));
        window->Edit1->setText("echo from the second");
        click(window->Button1);
        QVERIFY(readUntilShown("from the second"));
        // The first child saw the end of its input, and the view says how it ended.
        QCOMPARE(memoLines(), QStringList({"from the first", endNote(expected::exitedWith(0)),
                                           "from the second"}));
    }

    void closing_the_window_ends_the_childs_input() {
        start("/bin/cat");
        const int pid = static_cast<int>(pipeCtrlTestAccess::processId(*controller()));
        window->close();
        window.reset();
        QTRY_VERIFY(ended(pid));
    }

    void Przeslij_sends_the_file_then_reads() {
        const QString commands = dir.filePath("commands.sh");
        writeFile(commands, "echo sent from a file\n");
        start("/bin/sh");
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
        QTest::newRow("-11 locked by another")
            << locked << true << QString::fromUtf8("Błąd otwarcia pliku '%1'.").arg(locked);
    }
    void Przeslij_refusals() {
        QFETCH(QString, file);
        QFETCH(bool, locked);
        QFETCH(QString, message);
        int lock = -1;
        if (locked) {
            writeFile(file, "echo never sent\n");
            lock = ::open(file.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX) == 0);
        }
        start("/bin/cat");
        pipeCtrlTestAccess::setReadDelay(*controller(), telltaleReadDelay);
        window->Edit3->setText(file);
        QElapsedTimer took;
        took.start();
        click(window->Button5);
        QVERIFY(took.elapsed() < telltaleReadDelay.count());
        if (lock >= 0) {
            ::close(lock);
        }
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages.first().text, message);
        QCOMPARE(dialogs->messages.first().format, Qt::PlainText);
        QCOMPARE(dialogs->messages.first().title, QString("Error"));
        QCOMPARE(window->Edit3->text(), file);
        QCOMPARE(window->Memo1->lineCount(), 0);
    }

    // A child that never reads: the window's send waits as long as the user lets it, well past
    // the controller's own stall limit. After 2 s the dialog says how long the child has taken
    // nothing; "Anuluj" ends the send, which is told, not reported as an error, and no read
    // follows.
    void a_write_the_child_never_takes_waits_for_the_user_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("total"); // the line with its line feed, or the file
        QTest::newRow("Wyslij a line longer than the pipe") << "Button1"
                                                            << "1\u00a0048\u00a0577";
        QTest::newRow("Przeslij a file larger than the pipe") << "Button5"
                                                              << "1\u00a0048\u00a0576";
    }
    void a_write_the_child_never_takes_waits_for_the_user() {
        QFETCH(QString, button);
        QFETCH(QString, total);
        const std::string big(1 << 20, 'x');
        const QString file = dir.filePath("big.txt");
        writeFile(file, big);
        start(ignoresInput);
        pipeCtrlTestAccess::setWriteTimeout(*controller(), 100ms);
        pipeCtrlTestAccess::setReadDelay(*controller(), telltaleReadDelay);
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
        QVERIFY2(dialogs->messages.first().text.startsWith(
                     QString::fromUtf8("Przerwano przesyłanie pliku. Wysłano ")),
                 qPrintable(dialogs->messages.first().text));
        QCOMPARE(window->Memo1->lineCount(), 0);
        QVERIFY(controller() != nullptr);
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
                // Chosen as a click in the list would (selectFile leaves a box with the focus
                // alone), then its Open button.
                dialog.findChild<QLineEdit*>("fileNameEdit")->clearFocus();
                dialog.selectFile(choose);
                static_cast<QDialog&>(dialog).accept();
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
        start("/bin/cat");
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
};

QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
