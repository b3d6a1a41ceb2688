// The output view as the child's bytes meet it: what copying and saving give back, the rows of
// the program's own between the child's, the end of a child, "Wyczyść", the bound that keeps
// the newest output only, the marks and the context menu.

#include "DesktopFonts.h"
#include "OutputView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One step of what reaches the view: its first byte says which, the rest is its payload.
//   o BYTES   the child's output      n TEXT   a note (UTF-8)      s TEXT   a sent line (UTF-8)
//   e         the child ends          c        "Wyczyść"
void apply(OutputView& view, const QByteArray& step) {
    const QByteArray payload = step.mid(1);
    switch (step.at(0)) {
    case 'o':
        view.appendOutput({payload.constData(), std::size_t(payload.size())});
        break;
    case 'n':
        view.appendNote(QString::fromUtf8(payload));
        break;
    case 's':
        view.appendSent(QString::fromUtf8(payload));
        break;
    case 'e':
        view.endChild();
        break;
    case 'c':
        view.clearView();
        break;
    default:
        QFAIL(step.constData());
    }
}

QStringList rows(OutputView& view) {
    QStringList lines;
    for (int i = 0; i < view.lineCount(); ++i) {
        lines << view.lineText(i);
    }
    return lines;
}

QByteArray saved(OutputView& view, const QString& path) {
    QString error;
    if (!view.saveTo(path, &error)) {
        return "not saved: " + error.toUtf8();
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("not readable");
}

QString copiedAll(OutputView& view) {
    view.selectAll();
    view.copy();
    return QApplication::clipboard()->text();
}

} // namespace

class OutputViewTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir;

  private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // What the view shows, and what saving and copying all of it give: the child's bytes and
    // nothing else. The test runs under UTF-8 (or the C locale, read as UTF-8).
    void copy_and_save_give_the_childs_bytes_data() {
        QTest::addColumn<QList<QByteArray>>("steps");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QByteArray>("bytes");
        using Steps = QList<QByteArray>;
        using S = QStringList;
        const QString fffd = QString::fromUtf8("\uFFFD");
        QTest::newRow("lines") << Steps{"oabc\ndef\n"} << S{"abc", "def"}
                               << QByteArray("abc\ndef\n");
        QTest::newRow("a CR at the end of the shown text is kept")
            << Steps{"oabc\r"} << S{"abc\r"} << QByteArray("abc\r");
        QTest::newRow("the child ends after a CR: no line feed is added")
            << Steps{"oabc\r", "e"} << S{"abc\r"} << QByteArray("abc\r");
        QTest::newRow("the child ends in a line: no line feed is added")
            << Steps{"oabc", "e", "odef\n"} << S{"abc", "def"} << QByteArray("abcdef\n");
        QTest::newRow("CR LF and its LF")
            << Steps{"oabc\r\n", "ox\r", "o\n"} << S{"abc\r", "x\r"} << QByteArray("abc\r\nx\r\n");
        QTest::newRow("a CR in the middle stays")
            << Steps{"o10%\r", "o20%\n"} << S{"10%\r20%"} << QByteArray("10%\r20%\n");
        QTest::newRow("an empty last line") << Steps{"oa\n\n"} << S{"a", ""} << QByteArray("a\n\n");
        QTest::newRow("a note does not split the child's line")
            << Steps{"oab", "nProces", "ocd\n"} << S{"ab", "Proces", "cd"} << QByteArray("abcd\n");
        QTest::newRow("a note after a CR")
            << Steps{"oab\r", "nProces", "o\n"} << S{"ab\r", "Proces", ""} << QByteArray("ab\r\n");
        QTest::newRow("sent lines where they were sent")
            << Steps{"o>>> ", "s1+1", "o2\n>>> ", "sx"} << S{">>> ", "1+1", "2", ">>> ", "x"}
            << QByteArray(">>> 2\n>>> ");
        QTest::newRow("a sent line with a line feed of its own")
            << Steps{"sa\nb", "oc\n"} << S{"a", "b", "c"} << QByteArray("c\n");
        QTest::newRow("the end of a child flushes its unfinished character")
            << Steps{"oabc\xc4", "e", "o\x85xyz\n"} << S{"abc" + fffd, fffd + "xyz"}
            << QByteArray("abc\xef\xbf\xbd\xef\xbf\xbdxyz\n");
        QTest::newRow("a character split between reads of one child")
            << Steps{"oabc\xc4", "o\x85xyz\n"} << S{QString::fromUtf8("abcąxyz")}
            << QByteArray("abc\xc4\x85xyz\n");
        QTest::newRow("a line longer than a row")
            << Steps{"o" + QByteArray(5000, 'x') + "\ny\n"}
            << S{QString(2048, 'x'), QString(2048, 'x'), QString(904, 'x'), "y"}
            << QByteArray(5000, 'x') + "\ny\n";
        QTest::newRow("a long line in pieces, a surrogate pair at the row's edge")
            << Steps{"o" + QByteArray(2047, 'x'), "o\xf0\x9f\x98\x80z\n"}
            << S{QString(2047, 'x'), QString::fromUtf8("😀z")}
            << QByteArray(2047, 'x') + "\xf0\x9f\x98\x80z\n";
        QTest::newRow("a CR between rows of a long line")
            << Steps{"o" + QByteArray(2048, 'x') + "\r", "oy\n"} << S{QString(2048, 'x'), "\ry"}
            << QByteArray(2048, 'x') + "\ry\n";
        QTest::newRow("Wyczyść in the middle of a line")
            << Steps{"oold\nabc", "c", "odef\nnew\n"} << S{"def", "new"}
            << QByteArray("def\nnew\n");
        QTest::newRow("Wyczyść just before a line feed")
            << Steps{"oold\nabc", "c", "o\nnew\n"} << S{"new"} << QByteArray("new\n");
        QTest::newRow("Wyczyść after a line")
            << Steps{"oold\n", "c", "o\nnew\n"} << S{"", "new"} << QByteArray("\nnew\n");
        QTest::newRow("nothing") << Steps{"o"} << S{} << QByteArray();
    }
    void copy_and_save_give_the_childs_bytes() {
        QFETCH(QList<QByteArray>, steps);
        QFETCH(QStringList, shown);
        QFETCH(QByteArray, bytes);
        OutputView view;
        for (const QByteArray& step : steps) {
            if (!step.isEmpty()) {
                apply(view, step);
            }
        }
        QCOMPARE(rows(view), shown);
        QCOMPARE(saved(view, dir.filePath("saved")), bytes);
        if (!shown.isEmpty()) {
            QCOMPARE(copiedAll(view), QString::fromUtf8(bytes));
        }
    }

    // The program's rows stand apart from the child's: notes in grey, sent lines in a colour of
    // their own, both of a single row each however the child's line stood.
    void notes_and_sent_lines_have_colours_of_their_own() {
        OutputView view;
        apply(view, "oprompt> ");
        apply(view, "ssent");
        apply(view, "ochild\n");
        apply(view, "nnote");
        auto colour = [&view](int row) {
            return view.document()
                ->findBlockByNumber(row)
                .begin()
                .fragment()
                .charFormat()
                .foreground()
                .color();
        };
        const QColor child = colour(0);
        QCOMPARE(colour(2), child);
        QCOMPARE(colour(3), view.palette().color(QPalette::Disabled, QPalette::Text));
        QVERIFY(colour(1) != child);
        QVERIFY(colour(1) != colour(3));
        QCOMPARE(rows(view), QStringList({"prompt> ", "sent", "child", "note"}));
    }

    // A selection inside the view gives the characters selected, the line feeds between its rows
    // as the child wrote them, and none of the program's rows.
    void a_selection_copies_the_childs_part_of_it() {
        OutputView view;
        apply(view, "oone\r\ntwo");
        apply(view, "nnote");
        apply(view, "o three\nfour\n");
        QTextCursor selection(view.document());
        selection.setPosition(1);
        selection.setPosition(view.document()->findBlockByNumber(4).position() + 2,
                              QTextCursor::KeepAnchor);
        view.setTextCursor(selection);
        view.copy();
        QCOMPARE(QApplication::clipboard()->text(), QString("ne\r\ntwo three\nfo"));
    }

    // The view keeps the newest output within its bound; a grey first row counts what went,
    // and what is saved is the newest of the child's bytes, whole lines from the first row on.
    void the_view_keeps_the_newest_output_data() {
        QTest::addColumn<int>("lines");      // numbered lines the child writes
        QTest::addColumn<int>("lineLength"); // digits and padding of each, without its LF
        QTest::addColumn<int>("chunk");      // bytes per read
        QTest::newRow("many short lines, read by read") << 1000 << 9 << 4096;
        QTest::newRow("many short lines in one read") << 1000 << 9 << 1'000'000;
        QTest::newRow("long lines over the characters' bound") << 40 << 700 << 4096;
        QTest::newRow("one huge line") << 1 << 100'000 << 4096;
    }
    void the_view_keeps_the_newest_output() {
        QFETCH(int, lines);
        QFETCH(int, lineLength);
        QFETCH(int, chunk);
        constexpr int rowBound = 100;
        constexpr int characterBound = 10'000;
        OutputView view;
        view.setBound(rowBound, characterBound);
        QByteArray written;
        for (int i = 0; i < lines; ++i) {
            written += QByteArray::number(i).rightJustified(lineLength, '.') + '\n';
        }
        for (qsizetype at = 0; at < written.size(); at += chunk) {
            const QByteArray piece = written.mid(at, chunk);
            view.appendOutput({piece.constData(), std::size_t(piece.size())});
        }
        const QStringList shown = rows(view);
        QVERIFY2(shown.size() <= rowBound + 1, qPrintable(QString::number(shown.size())));
        QVERIFY(view.document()->characterCount() <= characterBound + 100);
        QVERIFY(view.droppedLines() < lines);
        const QString header = shown.value(0);
        QVERIFY2(header.startsWith(QString::fromUtf8("Z widoku usunięto")), qPrintable(header));

        const QByteArray kept = saved(view, dir.filePath("bounded"));
        QVERIFY(written.endsWith(kept));
        // At least half of the bound stays, whichever of its two limits holds.
        QVERIFY2(kept.size() >=
                     std::min<qsizetype>(characterBound / 2, rowBound / 2 * (lineLength + 1)),
                 qPrintable(QString::number(kept.size())));
        const qint64 before = written.size() - kept.size();
        const bool wholeLines = written.at(before - 1) == '\n';
        // The header counts the lines that went; a line whose start went is named apart.
        QCOMPARE(view.droppedLines(), written.left(before).count('\n'));
        QString count = QString::number(view.droppedLines());
        for (qsizetype at = count.size() - 3; at > 0; at -= 3) {
            count.insert(at, QChar(0x00A0));
        }
        const QString expected =
            view.droppedLines() == 0
                ? QString::fromUtf8("Z widoku usunięto początek najstarszego wiersza.")
                : QString::fromUtf8("Z widoku usunięto najstarsze wiersze: %1%2.")
                      .arg(count,
                           wholeLines ? QString() : QString::fromUtf8(" oraz początek następnego"));
        QCOMPARE(header, expected);
        // More output keeps the view bounded, and the count goes on.
        const qint64 droppedBefore = view.droppedLines();
        for (int i = 0; i < 3; ++i) {
            view.appendOutput({written.constData(), std::size_t(written.size())});
        }
        QVERIFY(view.lineCount() <= rowBound + 1);
        QVERIFY(view.droppedLines() >= droppedBefore + (lines > 1 ? 2 * lines : 0));
        const QByteArray keptLater = saved(view, dir.filePath("bounded"));
        QVERIFY(written.repeated(4).endsWith(keptLater));
        QVERIFY(keptLater.size() >= kept.size() / 2);
    }

    // The bound counts the program's rows as lines too; "Wyczyść" forgets what went.
    void notes_count_and_Wyczysc_forgets() {
        OutputView view;
        view.setBound(10, 10'000);
        for (int i = 0; i < 30; ++i) {
            view.appendNote(QString("note %1").arg(i));
        }
        QVERIFY(view.lineCount() <= 11);
        QCOMPARE(view.lineText(view.lineCount() - 1), QString("note 29"));
        QCOMPARE(view.lineText(0), QString::fromUtf8("Z widoku usunięto najstarsze wiersze: %1.")
                                       .arg(view.droppedLines()));
        QCOMPARE(view.droppedLines() + view.lineCount() - 1, 30);
        view.clearView();
        QCOMPARE(view.lineCount(), 0);
        QCOMPARE(view.droppedLines(), 0);
        QCOMPARE(view.document()->characterCount(), 1);
        apply(view, "ofresh\n");
        QCOMPARE(rows(view), QStringList{"fresh"});
    }

    // Output that comes while the view is still busy with a large showing is gathered, and
    // shows by itself, without another read.
    void gathered_output_shows_by_itself() {
        OutputView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QByteArray many;
        for (int i = 0; i < 50'000; ++i) {
            many += "line\n";
        }
        view.appendOutput({many.constData(), std::size_t(many.size())});
        view.appendOutput("last\n");
        QTRY_COMPARE(view.document()->lastBlock().text(), QString("last"));
        QCOMPARE(view.document()->blockCount(), 50'001);
    }

    // Rows of the program's own and the ends of children that come while output still waits to
    // be shown stand where they came, and "Wyczyść" takes what waits too.
    void what_comes_while_output_waits_keeps_its_place() {
        OutputView view;
        QByteArray many;
        for (int i = 0; i < 20'000; ++i) {
            many += QByteArray::number(i) + '\n';
        }
        auto output = [&view](const QByteArray& bytes) {
            view.appendOutput({bytes.constData(), std::size_t(bytes.size())});
        };
        output(many + "unfinished");
        view.appendNote("note");
        output("\xc4");
        view.endChild();
        view.appendSent("sent");
        output("next\n");
        QVERIFY(view.document()->blockCount() < 20'000); // some of it still waits
        const QStringList shown = rows(view);
        QCOMPARE(shown.size(), 20'000 + 5);
        QCOMPARE(shown.value(19'999), QString("19999"));
        QCOMPARE(shown.mid(20'000),
                 QStringList({"unfinished", "note", QString::fromUtf8("\uFFFD"), "sent", "next"}));
        QVERIFY(
            saved(view, dir.filePath("waited")).endsWith("19999\nunfinished\xef\xbf\xbdnext\n"));

        output(many);
        view.appendNote("gone too");
        view.clearView();
        QCOMPARE(view.lineCount(), 0);
        output("fresh\n");
        QCOMPARE(rows(view), QStringList{"fresh"});
    }

    // Every mark is drawn by each of Debian's common sans fonts, without falling back to another.
    void the_marks_exist_in_each_font_data() { addDesktopFontRows(); }
    void the_marks_exist_in_each_font() {
        QFETCH(QString, file);
        QFETCH(QString, family);
        QVERIFY2(QFontDatabase::addApplicationFont(file) >= 0, qPrintable(file + " not loaded"));
        QFont font(family);
        font.setStyleStrategy(QFont::NoFontMerging);
        const QFontMetrics metrics(font);
        QVERIFY2(QFontInfo(font).family().startsWith(family), qPrintable(QFontInfo(font).family()));
        for (const char16_t breaking : {u'\r', u'\u2028', u'\u2029', u'\uFDD0', u'\uFDD1'}) {
            OutputView view;
            view.appendOutput((QString("a") + QChar(breaking) + "b\n").toUtf8().toStdString());
            const QString shown = view.document()->firstBlock().text();
            QCOMPARE(shown.size(), 3);
            const QChar mark = shown[1];
            QVERIFY(mark != QChar(breaking));
            QVERIFY2(metrics.inFontUcs4(mark.unicode()),
                     qPrintable(QString("U+%1 for U+%2")
                                    .arg(mark.unicode(), 4, 16, QChar('0'))
                                    .arg(int(breaking), 4, 16, QChar('0'))));
        }
    }

    void the_context_menu_holds_saving_and_the_forms_actions() {
        OutputView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QAction clear(QString::fromUtf8("Wyczyść"));
        connect(&clear, &QAction::triggered, &view, &OutputView::clearView);
        view.addMenuActions({&clear});
        apply(view, "ogone\n");
        QStringList offered;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            for (QAction* action : menu->actions()) {
                offered << action->text();
                if (action == &clear) {
                    menu->close();
                    action->trigger();
                }
            }
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, {10, 10},
                                view.viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(view.viewport(), &event);
        QVERIFY2(offered.contains("Zapisz do pliku..."), qPrintable(offered.join('|')));
        QCOMPARE(offered.last(), QString::fromUtf8("Wyczyść"));
        QCOMPARE(view.lineCount(), 0);
    }

    // A file that may be written, in a folder where no file may be made, is saved in place;
    // a file that may not be written names the cause. Run as the unprivileged user nobody when
    // the tests run as root, whom permissions do not stop.
    void saving_works_wherever_the_file_is_writable() {
        OutputView view;
        apply(view, "oanswer\n");
        const QString folder = dir.filePath("locked");
        QVERIFY(QDir().mkpath(folder));
        const QString writable = folder + "/writable";
        const QString readOnly = folder + "/read-only";
        for (const QString& path : {writable, readOnly}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const uid_t nobody = 65534;
        const bool asRoot = ::geteuid() == 0;
        if (asRoot) {
            QCOMPARE(::chown(QFile::encodeName(writable).constData(), nobody, nobody), 0);
            QCOMPARE(::chown(QFile::encodeName(dir.path()).constData(), nobody, nobody), 0);
        }
        QCOMPARE(::chmod(QFile::encodeName(writable).constData(), 0666), 0);
        QCOMPARE(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);

        // 0: saved in place, and the read-only file refused with its cause; 1: the writable file
        // refused; 2: the read-only one saved, or refused without saying why.
        auto attempt = [&]() -> int {
            QString error;
            if (!view.saveTo(writable, &error)) {
                return 1;
            }
            const bool refused = !view.saveTo(readOnly, &error);
            const bool named = error.contains("not writable") ||
                               error.contains(QString::fromLocal8Bit(std::strerror(EACCES)));
            return refused && named ? 0 : 2;
        };
        int result = 2;
        if (asRoot) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                const bool dropped = ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
                ::_exit(dropped ? attempt() : 3);
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status));
            result = WEXITSTATUS(status);
        } else {
            result = attempt();
        }
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QCOMPARE(result, 0);
        QFile file(writable);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("answer\n"));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
    }
};

QTEST_MAIN(OutputViewTest)
#include "output_view_test.moc"
