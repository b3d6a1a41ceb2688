// "Zapisuj do pliku...": from the moment it is chosen, every byte that the window takes from the
// child goes to the file as it is taken, by a read, live output or a stop, exactly as written and
// beyond the view's bound; unchecking closes it, a write error stops it with a grey row.

#include "TestSupport.h"
#include "WindowFixture.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>

using namespace std::chrono_literals;

namespace {

// Bytes that a text view would be tempted to change: invalid UTF-8, a CR after an LF, a lone CR.
const QByteArray awkwardTail("\377\376\r\n\n\rtail");

QByteArray numbers(int count) {
    QByteArray bytes;
    for (int i = 1; i <= count; ++i) {
        bytes += QByteArray::number(i) + '\n';
    }
    return bytes;
}

} // namespace

class OutputLogTest : public QObject, WindowFixture {
    Q_OBJECT

  public:
    using WindowFixture::initMain;

  private:
    QAction* logAction() { return window->findChild<QAction*>("logAction"); }

    // Checks "Zapisuj do pliku..." and picks `path` in its dialog.
    void startLog(const QString& path) {
        dialogs->onFileDialog = [path](QFileDialog& dialog) {
            DialogWatcher::choose(dialog, path);
        };
        logAction()->trigger();
        dialogs->onFileDialog = [](QFileDialog& dialog) { dialog.reject(); };
        QVERIFY(logAction()->isChecked());
    }

  private slots:
    void initTestCase() { limits.readDelay = 20ms; }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void the_entry_and_its_shortcut() {
        QAction* log = logAction();
        QVERIFY(log != nullptr);
        QCOMPARE(log->text(), QString::fromUtf8("Zapisuj do pliku..."));
        QVERIFY(log->isCheckable() && !log->isChecked());
        QCOMPARE(log->shortcut(), QKeySequence("Ctrl+Shift+S"));
    }

    // Only what comes between checking and unchecking goes to the file, appended to what it
    // held.
    void the_log_runs_from_its_start_to_its_end() {
        const QString path = dir.filePath("log.txt");
        writeFile(path, "kept\n");
        start(QString::fromStdString(test_support::helper("copy_input")));
        send("before");
        QVERIFY(readUntilShown("before"));
        startLog(path);
        send("one");
        send("two");
        QVERIFY(readUntilShown("two"));
        logAction()->trigger();
        QVERIFY(!logAction()->isChecked());
        send("after");
        QVERIFY(readUntilShown("after"));
        QCOMPARE(contentOf(path), QByteArray("kept\none\ntwo\n"));
    }

    // Every byte, however it is taken, exactly as the child wrote it, although the view keeps
    // only its newest rows.
    void the_log_holds_the_whole_stream_data() {
        QTest::addColumn<QString>("takenBy");
        QTest::newRow("live output") << "live";
        QTest::newRow("Odczytaj") << "read";
        QTest::newRow("a stop") << "stop";
    }
    void the_log_holds_the_whole_stream() {
        QFETCH(QString, takenBy);
        constexpr int count = 100'000;
        const QString path = dir.filePath(takenBy + ".txt");
        window->Memo1->setBound(64 * 1024);
        window->findChild<QAction*>("liveAction")->setChecked(takenBy == "live");
        start("/bin/sh",
              QString("-c \"read x; seq 1 %1; printf '\\377\\376\\r\\n\\n\\rtail'\"").arg(count));
        startLog(path);
        if (takenBy == "stop") {
            click(window->Button3);
        } else {
            send("go");
            for (int i = 0; i < 2000 && !contentOf(path).endsWith("tail"); ++i) {
                if (takenBy == "read") {
                    click(window->Button7);
                } else {
                    QTest::qWait(10);
                }
            }
        }
        QVERIFY(window->Memo1->droppedLines() > 0);
        const QByteArray logged = contentOf(path);
        const QByteArray expected = numbers(count) + awkwardTail;
        qsizetype same = 0;
        while (same < logged.size() && same < expected.size() && logged[same] == expected[same]) {
            ++same;
        }
        QVERIFY2(logged == expected, qPrintable(QString("%1 of %2 bytes, the same up to %3: %4")
                                                    .arg(logged.size())
                                                    .arg(expected.size())
                                                    .arg(same)
                                                    .arg(logged.mid(same, 40).toHex(' '))));
        QVERIFY(dialogs->messages.isEmpty());
    }

    // A device that takes nothing: the log stops with a grey row naming the file and why, and the
    // view goes on.
    void a_write_error_stops_the_log() {
        // Named in the test's folder: a file dialog that has looked into /dev would do so again in
        // every later test, and sniff devices there.
        const QString full = dir.filePath("full");
        QVERIFY(QFile::link("/dev/full", full));
        start(QString::fromStdString(test_support::helper("copy_input")));
        startLog(full);
        send("shown anyway");
        QVERIFY(readUntilShown("shown anyway"));
        QVERIFY(!logAction()->isChecked());
        const QString prefix =
            QString::fromUtf8(" Przerwano zapisywanie wyjścia do pliku '%1'. ").arg(full);
        const QStringList notes = memoLines().filter(prefix);
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.first().size() > prefix.size() + 2, qPrintable(notes.first()));
        send("later");
        QVERIFY(readUntilShown("later"));
        QCOMPARE(memoLines().filter(prefix).size(), 1);
    }

    // A file that cannot be opened says why and leaves the entry unchecked; so does a cancelled
    // dialog, without a word.
    void a_log_that_does_not_start_stays_unchecked_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("noted");
        QTest::newRow("cancelled") << "" << false;
        QTest::newRow("a file that cannot be made") << "into-nowhere" << true;
    }
    void a_log_that_does_not_start_stays_unchecked() {
        QFETCH(QString, path);
        QFETCH(bool, noted);
        if (!path.isEmpty()) {
            // A link to a folder that is not there: the dialog takes it for a new file.
            path = dir.filePath(path);
            QVERIFY(QFile::link("/no/such/folder/log.txt", path));
            dialogs->onFileDialog = [path](QFileDialog& dialog) {
                DialogWatcher::choose(dialog, path);
            };
        }
        logAction()->trigger();
        QVERIFY(dialogs->fileDialogs > 0);
        QVERIFY(!logAction()->isChecked());
        const QString note =
            QString::fromUtf8(" Nie otwarto pliku '%1' do zapisywania wyjścia.").arg(path);
        QCOMPARE(memoLines().filter(note).size(), noted ? 1 : 0);
        QCOMPARE(window->Memo1->lineCount(), noted ? 1 : 0);
    }
};

QTEST_MAIN(OutputLogTest)
#include "output_log_test.moc"
