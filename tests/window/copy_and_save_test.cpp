// Copy and save through the window with a real child: a copier sent a file through "Przeslij"
// writes it back, over several reads, and "Zabij proces" shows the rest. Ctrl+S then writes
// exactly the bytes it wrote, and Ctrl+A with Ctrl+C gives the text as shown, the grey rows and
// the escape sequences left out. Run on both systems: on Windows under Wine.

#include "TestSupport.h"
#include "WindowFixture.h"

#include <QAction>
#include <QClipboard>

using namespace std::chrono_literals;

namespace {

// Every byte value but NUL, which ends a chunk, with every line end the child may write: LF,
// CR LF, a CR alone and a CR right after a LF; more than one read's 4096 bytes, and no line
// feed at its end.
QByteArray everyByte() {
    QByteArray bytes;
    for (int round = 0; round < 20; ++round) {
        for (int value = 1; value < 256; ++value) {
            bytes += char(value);
        }
        bytes += "\r\n\n\rline\r\n";
    }
    return bytes + "prompt> ";
}

} // namespace

class CopyAndSaveTest : public QObject, WindowFixture {
    Q_OBJECT

  public:
    using WindowFixture::initMain;

  private:
    // "Uruchom" on the copier, "Przeslij" of `bytes`, and "Zabij proces", which ends its input
    // and shows all that it wrote back, then the grey line of its end.
    void echoThroughTheCopier(const QByteArray& bytes) {
        const QString file = dir.filePath("sent");
        writeFile(file, bytes.toStdString());
        start(QString::fromStdString(test_support::helper("copy_input")));
        window->Edit3->setText(file);
        click(window->Button5);
        click(window->Button3);
        const QString ended = endNote(expected::exitedWith(0));
        // The end is watched for in the event loop: a loaded machine may take its time.
        QTRY_VERIFY_WITH_TIMEOUT(!memoLines().isEmpty() && memoLines().last() == ended, 30000);
        QVERIFY(dialogs->messages.isEmpty());
    }

  private slots:
    void initTestCase() { limits.readDelay = 20ms; }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void Ctrl_S_saves_every_byte_the_child_wrote() {
        const QByteArray bytes = everyByte();
        echoThroughTheCopier(bytes);
        focusTheView();
        const QString path = dir.filePath("saved.txt");
        saveByKeyboard(path);
        QCOMPARE(contentOf(path), bytes);
    }

    void Ctrl_A_and_Ctrl_C_copy_the_text_as_shown() {
        echoThroughTheCopier("alpha\r\nbeta\rgamma\n\rdelta\n\x1b[31mred\x1b[0m plain\ntail");
        focusTheView();
        QApplication::clipboard()->clear();
        QTest::keySequence(window->Memo1, QKeySequence(Qt::CTRL | Qt::Key_A));
        QTest::keySequence(window->Memo1, QKeySequence(Qt::CTRL | Qt::Key_C));
        QCOMPARE(QApplication::clipboard()->text(),
                 QString("alpha\r\nbeta\rgamma\n\rdelta\nred plain\ntail"));
        // With the colours off, the escapes are the child's text too.
        window->Memo1->coloursAction()->trigger();
        QTest::keySequence(window->Memo1, QKeySequence(Qt::CTRL | Qt::Key_C));
        QCOMPARE(QApplication::clipboard()->text(),
                 QString("alpha\r\nbeta\rgamma\n\rdelta\n\x1b[31mred\x1b[0m plain\ntail"));
    }
};

QTEST_MAIN(CopyAndSaveTest)
#include "copy_and_save_test.moc"
