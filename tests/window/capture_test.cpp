// CaptureToMemo: the child's output in Memo1 as a terminal shows it, the unfinished last line at
// once; how the view shows, copies, saves and follows it.

#include "ExpectedMessages.h"
#include "Pipe_ctrls.h"
#ifndef _WIN32
#include "SystemLocale.h"
#endif
#include "LocalText.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "ViewLines.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

using namespace std::chrono_literals;

namespace {
// Children write UTF-8 on POSIX under the test run's locale; Windows consoles have a code page
// of one byte a character, which the rows of UTF-8's own sequences do not apply to.
bool childrenWriteUtf8() {
    return QString::fromLatin1(childOutputDecoder().name()) == QStringLiteral("UTF-8");
}

// A filter that answers each line at once, as cat does.
QString copier() {
    return QString::fromStdString(test_support::helper("copy_input"));
}
} // namespace

class CaptureTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TForm1> window;

    static std::string hundredLines(int from) {
        std::string chunk;
        for (int i = from; i < from + 100; ++i) {
            chunk += std::to_string(i) + "\n";
        }
        return chunk;
    }

    // The view's last line lies inside its viewport.
    bool lastLineInSight() {
        OutputView* memo = window->Memo1;
        memo->showPending();
        const QRect line = memo->rowRect(memo->lineCount() - 1);
        return !line.isEmpty() && memo->viewport()->rect().contains(line);
    }

    // A real started controller whose child writes nothing, so that "Zabij proces" and
    // "Uruchom" have one to delete. It runs until its input ends, so that the grey line of its
    // end comes at "Zabij proces" only.
    void startSilentChild() {
        window->Edit2->setText(copier());
        const QStringList before = memoLines();
        window->Button2Click();
        lastStart = newestStart();
        QVERIFY(!lastStart.isEmpty());
        QCOMPARE(memoLines(), before + QStringList{lastStart});
    }
    QStringList memoLines() const { return viewLines(*window->Memo1); }
    // The grey row of the copier's newest start, with its PID.
    QString newestStart() const {
        return startedRowOf(*window->Memo1, QFileInfo(copier()).fileName());
    }

    // "Uruchom" on a copier, "Przeslij" of `bytes` in a file, then "Odczytaj" until the view
    // shows `row` as its last row. The copier runs on until "Zabij proces", so that the grey line
    // of its end comes only then.
    void catShows(const QByteArray& bytes, const QString& row) {
        const QString path = dir.filePath(QString("out%1").arg(files++));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        window->Edit2->setText(copier());
        window->Edit4->clear();
        window->Button2Click();
        lastStart = newestStart();
        QVERIFY(!lastStart.isEmpty());
        window->Edit3->setText(path);
        window->Button5Click();
        OutputView* memo = window->Memo1;
        for (int i = 0; i < 500 && memo->lineText(memo->lineCount() - 1) != row; ++i) {
            QTest::qWait(10);
            window->Button7Click();
        }
        QCOMPARE(memo->lineText(memo->lineCount() - 1), row);
    }
    QTemporaryDir dir;
    int files = 0;
    // The grey row of the latest start.
    QString lastStart;

  private slots:
    // No read delay: the tests read as soon as they ask.
    void init() {
        window = std::make_unique<TForm1>(
            nullptr, ControllerLimits{0ms, pipeCtrl::writeTimeout, pipeCtrl::pendingOutputCap});
    }
    void cleanup() { window.reset(); }

    void chunks_become_lines_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("shown");         // after the reads
        QTest::addColumn<QStringList>("afterDeletion"); // after "Zabij proces"
        using L = QList<QByteArray>;
        using S = QStringList;
        const QString bom(QChar(0xFEFF)); // which QString::fromUtf8 would drop
        QTest::newRow("LF") << L{"abc\ndef\n"} << S{"abc", "def"} << S{"abc", "def"};
        QTest::newRow("CR LF keeps the CR")
            << L{"abc\r\ndef"} << S{"abc\r", "def"} << S{"abc\r", "def"};
        QTest::newRow("no LF: a prompt shows at once") << L{"$ "} << S{"$ "} << S{"$ "};
        QTest::newRow("a prompt, then its answer")
            << L{"Your name: ", "Ann\nAge: "} << S{"Your name: Ann", "Age: "}
            << S{"Your name: Ann", "Age: "};
        QTest::newRow("leading LF") << L{"\nabc\n"} << S{"", "abc"} << S{"", "abc"};
        QTest::newRow("double LF") << L{"a\n\nb\n"} << S{"a", "", "b"} << S{"a", "", "b"};
        QTest::newRow("single LF") << L{"\n"} << S{""} << S{""};
        QTest::newRow("empty chunk") << L{""} << S{} << S{};
        QTest::newRow("the chunk ends at a NUL")
            << L{QByteArray("ab\ncd\0ef\n", 9)} << S{"ab", "cd"} << S{"ab", "cd"};
        if (childrenWriteUtf8()) {
            QTest::newRow("UTF-8 above 0x7F")
                << L{"za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\n"} << S{QString::fromUtf8("zażółć")}
                << S{QString::fromUtf8("zażółć")};
            QTest::newRow("bytes that do not decode")
                << L{"a\xff"
                     "b\xe9\n"}
                << S{QString::fromUtf8("a\uFFFDb\uFFFD")} << S{QString::fromUtf8("a\uFFFDb\uFFFD")};
        }
        QTest::newRow("a line in three reads")
            << L{"ab", "cd\nef", "gh\n"} << S{"abcd", "efgh"} << S{"abcd", "efgh"};
        if (childrenWriteUtf8()) {
            QTest::newRow("character split between reads")
                << L{"za\xc5", "\xbc\n"} << S{QString::fromUtf8("zaż")}
                << S{QString::fromUtf8("zaż")};
            QTest::newRow("byte-order mark at the start and inside")
                << L{"\xef\xbb\xbf"
                     "a\n\xef\xbb",
                     "\xbf"
                     "b\n"}
                << S{bom + "a", bom + "b"} << S{bom + "a", bom + "b"};
        }
        QTest::newRow("CR and its LF in two reads") << L{"abc\r", "\n"} << S{"abc\r"} << S{"abc\r"};
        QTest::newRow("a CR at the end waits for what follows")
            << L{"abc\r"} << S{"abc\r"} << S{"abc\r"};
        QTest::newRow("CR, then more of the line")
            << L{"10%\r", "20%\n"} << S{"10%\r20%"} << S{"10%\r20%"};
        QTest::newRow("earlier lines stay")
            << L{"a\n", "b\n", "", "c\n"} << S{"a", "b", "c"} << S{"a", "b", "c"};
        QTest::newRow("empty lines at the start of a later read")
            << L{"a\n", "\n\nb\n"} << S{"a", "", "", "b"} << S{"a", "", "", "b"};
        QTest::newRow("lines after a CR line carry no CR")
            << L{"abc\r\n", "def\n\ngh"} << S{"abc\r", "def", "", "gh"}
            << S{"abc\r", "def", "", "gh"};
    }
    void chunks_become_lines() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, afterDeletion);
        startSilentChild();
        const QStringList first{lastStart};
        for (const QByteArray& chunk : chunks) {
            CaptureToMemo(chunk.constData());
        }
        QCOMPARE(memoLines(), first + shown);
        window->Button3Click();
        const QString ended = QString::fromStdString(expected::exitedWith(0));
        QCOMPARE(memoLines(), first + afterDeletion + QStringList{ended});
        // The next child's output starts a line of its own.
        startSilentChild();
        CaptureToMemo("next\n");
        QCOMPARE(memoLines(), first + afterDeletion + QStringList({ended, lastStart, "next"}));
    }

    // Characters that Qt's document would take for a line or block break stay inside their
    // line as a visible mark; the line's text, a copy and a saved file give them back.
    void characters_that_would_break_a_line_stay_in_it_data() {
        QTest::addColumn<QString>("character");
        QTest::newRow("CR") << QString("\r");
        if (childrenWriteUtf8()) {
            QTest::newRow("U+2028 line separator") << QString(QChar(0x2028));
            QTest::newRow("U+2029 paragraph separator") << QString(QChar(0x2029));
            QTest::newRow("U+FDD0") << QString(QChar(0xFDD0));
            QTest::newRow("U+FDD1") << QString(QChar(0xFDD1));
            QTest::newRow("two in a row") << QString("\r") + QChar(0x2029);
        }
    }
    void characters_that_would_break_a_line_stay_in_it() {
        QFETCH(QString, character);
        const QString line = "ab" + character + "cd";
        CaptureToMemo((line + "\nnext\n").toUtf8().constData());
        OutputView* memo = window->Memo1;
        QCOMPARE(memoLines(), QStringList({line, "next"}));
        // Shown as a mark of one character each: the line is one row of one line's height.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        memo->showPending();
        QCOMPARE(memo->rowRect(1).top(), memo->rowRect(0).bottom() + 1);
        QCOMPARE(memo->rowRect(0).height(), memo->rowRect(1).height());

        memo->selectAll();
        memo->copy();
        QCOMPARE(QApplication::clipboard()->text(), line + "\nnext\n");
        QTemporaryDir dir;
        QString error;
        QVERIFY(memo->saveTo(dir.filePath("saved"), &error));
        QFile saved(dir.filePath("saved"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), (line + "\nnext\n").toUtf8());
    }

    // A line written in pieces is saved whole, with no line feed that the child did not write.
    void the_view_is_saved_as_the_child_wrote_it() {
        // "ó", which every code page of Polish consoles has, in the child's encoding.
        const QByteArray written = QByteArray::fromStdString(
            toChildOutputBytes(QString::fromUtf8("one\r\ntwó\no\nprompt> ")));
        CaptureToMemo(written.left(9).constData());
        CaptureToMemo(written.mid(9).constData());
        QTemporaryDir dir;
        QString error;
        QVERIFY(window->Memo1->saveTo(dir.filePath("saved"), &error));
        QFile saved(dir.filePath("saved"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), written);
        QVERIFY(!window->Memo1->saveTo(dir.filePath("no/such/folder/file"), &error));
        QVERIFY(!error.isEmpty());
    }

    void the_context_menu_offers_saving() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        bool offered = false;
        QTimer::singleShot(0, [&offered] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            for (const QAction* action : menu->actions()) {
                offered = offered || action->text() == "Zapisz do pliku...";
            }
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, {10, 10},
                                window->Memo1->viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(window->Memo1->viewport(), &event);
        QVERIFY(offered);
    }

    // The tail of the first child's output is its own line, never joined with the next child's.
    void Uruchom_ends_the_previous_childs_last_line() {
        startSilentChild();
        const QString first = lastStart;
        CaptureToMemo("first\nunfinished");
        window->Button2Click();
        CaptureToMemo("second\n");
        QCOMPARE(memoLines(), QStringList({first, "first", "unfinished",
                                           QString::fromStdString(expected::exitedWith(0)),
                                           newestStart(), "second"}));
    }

    // A child's unfinished character is its own: "Zabij proces" shows it as U+FFFD, and the next
    // child's bytes meet a fresh decoder.
    void each_child_has_a_decoder_of_its_own() {
        if (!childrenWriteUtf8()) {
            QSKIP("a console code page of one byte a character leaves no character unfinished");
        }
        const QString fffd = QString::fromUtf8("\uFFFD");
        catShows("abc\304", "abc");
        const QString first = lastStart;
        window->Button3Click();
        const QString ended = QString::fromStdString(expected::exitedWith(0));
        QCOMPARE(memoLines(), QStringList({first, "abc" + fffd, ended}));
        catShows("\205xyz\n", fffd + "xyz");
        QCOMPARE(memoLines(), QStringList({first, "abc" + fffd, ended, lastStart, fffd + "xyz"}));
    }

#ifndef _WIN32
    // Under a Latin-2 locale a child's Latin-2 letters show as letters, and are saved and copied
    // as the bytes the child wrote.
    void a_latin2_childs_letters_show_and_save_as_written() {
        window.reset();
        SystemLocale locale;
        QString why;
        QVERIFY2(locale.enterPolishLatin2(&why), qPrintable(why));
        window = std::make_unique<TForm1>();
        const QByteArray written("\261\352 \246\274\n");
        catShows(written, QString::fromUtf8("ąę Śź"));
        window->Button3Click();
        QString error;
        QVERIFY(window->Memo1->saveTo(dir.filePath("latin2"), &error));
        QFile saved(dir.filePath("latin2"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), written);
        window->Memo1->selectAll();
        window->Memo1->copy();
        QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8("ąę Śź\n"));
        window.reset();
    }
#endif
    void a_CR_that_ends_a_line_draws_nothing() {
        const QSize size(200, 60);
        OutputView withCr;
        OutputView without;
        for (OutputView* view : {&withCr, &without}) {
            view->resize(size);
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view));
        }
        withCr.appendOutput("abc\r\ndef\r\n");
        without.appendOutput("abc\ndef\n");
        QCOMPARE(withCr.lineCount(), 2);
        QCOMPARE(withCr.lineText(0), QString("abc\r"));
        withCr.showPending();
        without.showPending();
        QCOMPARE(withCr.grab().toImage(), without.grab().toImage());

        // A copy gives the CR back before each line feed.
        withCr.selectAll();
        withCr.copy();
        QCOMPARE(QApplication::clipboard()->text(), QString("abc\r\ndef\r\n"));
    }

    // Every line of a chunk becomes a row of its own, in order.
    void one_chunk_of_many_lines_gives_a_row_each() {
        std::string chunk;
        for (int i = 0; i < 500; ++i) {
            chunk += "line " + std::to_string(i) + "\n";
        }
        CaptureToMemo(chunk.c_str());
        QCOMPARE(window->Memo1->lineCount(), 500);
        QCOMPARE(window->Memo1->lineText(0), QString("line 0"));
        QCOMPARE(window->Memo1->lineText(499), QString("line 499"));
    }

    void the_view_follows_the_newest_line_unless_the_user_looks_elsewhere() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QScrollBar* bar = window->Memo1->verticalScrollBar();
        CaptureToMemo(hundredLines(0).c_str());
        // The scroll bar takes the new rows within a frame.
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        bar->setValue(10);
        CaptureToMemo(hundredLines(100).c_str());
        window->Memo1->showPending();
        QCOMPARE(bar->value(), 10);

        // A selection does not hold the view back while the last line is in sight.
        bar->setValue(bar->maximum());
        window->Memo1->setFocus();
        QTest::keyClick(window->Memo1, Qt::Key_End, Qt::ControlModifier);
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(window->Memo1, Qt::Key_Up, Qt::ShiftModifier);
        }
        QVERIFY(!window->Memo1->selectedText().isEmpty());
        QVERIFY(lastLineInSight());
        CaptureToMemo(hundredLines(200).c_str());
        QVERIFY2(lastLineInSight(),
                 qPrintable(QString("%1 of %2").arg(bar->value()).arg(bar->maximum())));
        QCOMPARE(window->Memo1->lineCount(), 300);
    }

    // Select all, a click, then Ctrl+End: the user is back at the end, and new output must show.
    void after_select_all_a_click_and_ctrl_end_new_output_shows() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        OutputView* memo = window->Memo1;
        CaptureToMemo(hundredLines(0).c_str());
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(lastLineInSight());
        for (int from = 100; from < 400; from += 100) {
            CaptureToMemo(hundredLines(from).c_str());
            QVERIFY2(lastLineInSight(), qPrintable(QString("after line %1").arg(from + 99)));
        }
    }
};

QTEST_MAIN(CaptureTest)
#include "capture_test.moc"
