// CaptureToMemo: the child's output cut into lines in Memo1, the unfinished end carried over to
// the next read and shown when its controller is deleted; how the view shows and follows them.

#include "PipeCtrlTestAccess.h"
#include "TForm1TestAccess.h"
#include "Unit1.h"

#include <QClipboard>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

using namespace std::chrono_literals;

class CaptureTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TForm1> window;

    // A real started controller whose child writes nothing, so that "Zabij proces" and
    // "Uruchom" have one to delete.
    void startSilentChild() {
        window->Edit2->setText("/bin/true");
        window->Button2Click();
        QVERIFY(window->Memo1->lineCount() == 0);
    }

  private slots:
    void initTestCase() { pipeCtrlTestAccess::setInitialReadDelay(0ms); }
    void init() { window = std::make_unique<TForm1>(); }
    void cleanup() { window.reset(); }

    void chunks_become_lines_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("shown");         // after the reads
        QTest::addColumn<QStringList>("afterDeletion"); // after "Zabij proces"
        using L = QList<QByteArray>;
        using S = QStringList;
        QTest::newRow("LF") << L{"abc\ndef\n"} << S{"abc", "def"} << S{"abc", "def"};
        QTest::newRow("CR LF keeps the CR") << L{"abc\r\ndef"} << S{"abc\r"} << S{"abc\r", "def"};
        QTest::newRow("no LF: a prompt") << L{"$ "} << S{} << S{"$ "};
        QTest::newRow("leading LF") << L{"\nabc\n"} << S{"", "abc"} << S{"", "abc"};
        QTest::newRow("double LF") << L{"a\n\nb\n"} << S{"a", "", "b"} << S{"a", "", "b"};
        QTest::newRow("single LF") << L{"\n"} << S{""} << S{""};
        QTest::newRow("empty chunk") << L{""} << S{} << S{};
        QTest::newRow("NUL inside") << L{QByteArray("ab\ncd\0ef\n", 9)} << S{"ab"} << S{"ab", "cd"};
        QTest::newRow("UTF-8 above 0x7F")
            << L{"za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\n"} << S{QString::fromUtf8("zażółć")}
            << S{QString::fromUtf8("zażółć")};
        QTest::newRow("bytes that do not decode")
            << L{"a\xff"
                 "b\xe9\n"}
            << S{QString::fromUtf8("a\uFFFDb\uFFFD")} << S{QString::fromUtf8("a\uFFFDb\uFFFD")};
        QTest::newRow("carry-over")
            << L{"ab", "cd\nef", "gh\n"} << S{"abcd", "efgh"} << S{"abcd", "efgh"};
        QTest::newRow("carry-over of an unfinished tail")
            << L{"one\ntw", "o\nthr"} << S{"one", "two"} << S{"one", "two", "thr"};
        QTest::newRow("character split between reads")
            << L{"za\xc5", "\xbc\n"} << S{QString::fromUtf8("zaż")} << S{QString::fromUtf8("zaż")};
        QTest::newRow("CR and its LF in two reads") << L{"abc\r", "\n"} << S{"abc\r"} << S{"abc\r"};
        QTest::newRow("CR inside a line stays one line")
            << L{"10%\r20%\n"} << S{QString::fromUtf8("10%\u240D20%")}
            << S{QString::fromUtf8("10%\u240D20%")};
        QTest::newRow("earlier lines stay")
            << L{"a\n", "b\n", "", "c\n"} << S{"a", "b", "c"} << S{"a", "b", "c"};
    }
    void chunks_become_lines() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, afterDeletion);
        startSilentChild();
        for (const QByteArray& chunk : chunks) {
            CaptureToMemo(chunk.constData());
        }
        QCOMPARE(TForm1TestAccess::memoLines(*window), shown);
        window->Button3Click();
        QCOMPARE(TForm1TestAccess::memoLines(*window), afterDeletion);
        // Nothing is left to show a second time.
        window->Button2Click();
        window->Button3Click();
        QCOMPARE(TForm1TestAccess::memoLines(*window), afterDeletion);
    }

    // The tail of the first child's output is its own line, never joined with the next child's.
    void Uruchom_shows_the_previous_childs_tail_first() {
        startSilentChild();
        CaptureToMemo("first\nunfinished");
        window->Button2Click();
        CaptureToMemo("second\n");
        QCOMPARE(TForm1TestAccess::memoLines(*window),
                 QStringList({"first", "unfinished", "second"}));
    }

    void a_CR_that_ends_a_line_draws_nothing() {
        const QSize size(200, 60);
        OutputView withCr;
        OutputView without;
        for (OutputView* view : {&withCr, &without}) {
            view->resize(size);
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view));
        }
        withCr.appendLines({"abc\r", "def\r"});
        without.appendLines({"abc", "def"});
        QCOMPARE(withCr.document()->blockCount(), 2);
        QCOMPARE(withCr.lineText(0), QString("abc\r"));
        QCOMPARE(withCr.grab().toImage(), without.grab().toImage());

        // A copy gives the CR back before each line feed.
        withCr.selectAll();
        withCr.copy();
        QCOMPARE(QApplication::clipboard()->text(), QString("abc\r\ndef"));
    }

    // The appendPlainText way, one edit and one relayout per line, is what this guards against.
    void one_chunk_is_one_edit_of_the_document() {
        QSignalSpy changes(window->Memo1->document(), &QTextDocument::contentsChange);
        std::string chunk;
        for (int i = 0; i < 500; ++i) {
            chunk += "line " + std::to_string(i) + "\n";
        }
        CaptureToMemo(chunk.c_str());
        QCOMPARE(window->Memo1->lineCount(), 500);
        QCOMPARE(window->Memo1->lineText(499), QString("line 499"));
        QCOMPARE(changes.count(), 1);
    }

    void the_view_follows_the_newest_line_unless_the_user_looks_elsewhere() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QScrollBar* bar = window->Memo1->verticalScrollBar();
        auto lines = [](int from) {
            std::string chunk;
            for (int i = from; i < from + 100; ++i) {
                chunk += std::to_string(i) + "\n";
            }
            return chunk;
        };
        CaptureToMemo(lines(0).c_str());
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        bar->setValue(10);
        CaptureToMemo(lines(100).c_str());
        QCOMPARE(bar->value(), 10);

        bar->setValue(bar->maximum());
        QTextCursor selection(window->Memo1->document());
        selection.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 3);
        window->Memo1->setTextCursor(selection);
        const int selectingAt = bar->value();
        CaptureToMemo(lines(200).c_str());
        QCOMPARE(bar->value(), selectingAt);
        QVERIFY(bar->value() < bar->maximum());

        window->Memo1->setTextCursor(QTextCursor(window->Memo1->document()));
        bar->setValue(bar->maximum());
        CaptureToMemo(lines(300).c_str());
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(window->Memo1->lineCount(), 400);
    }
};

QTEST_MAIN(CaptureTest)
#include "capture_test.moc"
