// What the shell answers through the window: lines, a prompt that waits for its answer, a NUL
// in the output.

#include "WindowFixture.h"

#include <QLineEdit>

using namespace std::chrono_literals;

class ShellTest : public QObject, WindowFixture {
    Q_OBJECT

  public:
    using WindowFixture::initMain;

  private slots:
    void initTestCase() { limits.readDelay = 20ms; }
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
        QCOMPARE(memoLines(),
                 QStringList({startedRow, "hello", QString::fromUtf8("zażółć"), "a prompt> "}));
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
        QCOMPARE(memoLines(), QStringList({startedRow, "abcdef", "ghi", "xyz"}));
    }
};

QTEST_MAIN(ShellTest)
#include "shell_test.moc"
