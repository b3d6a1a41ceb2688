// cmd.exe, the program "Uruchom" starts unless the user names another, through the window: it
// answers typed lines after its prompt, and its exit code reaches the user.

#include "Desktop.h"
#include "LocalText.h"
#include "WindowFixture.h"

#include <QClipboard>
#include <algorithm>

using namespace std::chrono_literals;

class CmdTest : public QObject, WindowFixture {
    Q_OBJECT

  public:
    using WindowFixture::initMain;

  private:
    // Reads until a line ends with `text`: cmd writes its answer after its prompt, and ends
    // the line with CR LF, whose CR the view keeps.
    bool readUntilAnswered(const QString& text) {
        return readUntil([&](const QStringList& lines) {
            return std::any_of(lines.cbegin(), lines.cend(),
                               [&](const QString& line) { return line.endsWith(text + '\r'); });
        });
    }

  private slots:
    void initTestCase() { limits.readDelay = 20ms; }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void the_default_program_answers() {
        QCOMPARE(window->Edit2->text(), QString("C:\\Windows\\System32\\cmd.exe"));
        start(window->Edit2->text());
        send("echo hello");
        QVERIFY2(readUntilAnswered("hello"), qPrintable(memoLines().join('\n')));
        QVERIFY(dialogs->messages.isEmpty());
    }

    // cmd's answer, copied whole by Ctrl+A and Ctrl+C, is what Ctrl+S saves, read in the console's
    // code page: its CR LF line ends included, the grey row of its start left out.
    void a_copy_of_cmds_answer_is_what_is_saved() {
        start(window->Edit2->text());
        send("echo copied answer");
        QVERIFY2(readUntilAnswered("copied answer"), qPrintable(memoLines().join('\n')));
        click(window->Button3);
        QTRY_VERIFY_WITH_TIMEOUT(memoLines().last().startsWith(endNote(expected::exitedWith(0))),
                                 30000);
        focusTheView();
        QApplication::clipboard()->clear();
        QTest::keySequence(window->Memo1, QKeySequence(Qt::CTRL | Qt::Key_A));
        QTest::keySequence(window->Memo1, QKeySequence(Qt::CTRL | Qt::Key_C));
        const QString copied = QApplication::clipboard()->text();
        QVERIFY2(copied.contains("copied answer\r\n"), qPrintable(copied));
        QVERIFY(!copied.contains(startedRow.trimmed()));

        const QString path = dir.filePath("saved.txt");
        saveByKeyboard(path);
        QCOMPARE(contentOf(path), QByteArray::fromStdString(toChildOutputBytes(copied)));
    }

    // The exit code reaches the message of a line sent too late.
    void an_ended_cmd_tells_its_exit_code() {
        start(QString::fromLocal8Bit(defaultExecutable()));
        send("exit 3");
        // As long as the other cmd tests give it: under Wine on a loaded machine cmd's end can
        // take seconds to be seen, and every line sent before that still reaches it.
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                send("echo too late");
                return !dialogs->messages.isEmpty();
            }(),
            30000);
        QVERIFY2(dialogs->messages.first().text.endsWith(
                     QString::fromUtf8("Proces zakończył działanie (kod 3).")),
                 qPrintable(dialogs->messages.first().text));
    }
};

QTEST_MAIN(CmdTest)
#include "cmd_test.moc"
