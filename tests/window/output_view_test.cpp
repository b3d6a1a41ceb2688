// The output view as the child's bytes meet it: what copying and saving give back, the rows of
// the program's own between the child's, the end of a child, "Wyczyść", the bound, selection by
// keyboard and mouse, the context menu and the view's shortcuts, wrapping, the time, the fonts,
// and the place the view keeps while output pours in.

#include "DialogWatcher.h"
#include "OutputView.h"
#include "SystemLocale.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

void output(OutputView& view, const QByteArray& bytes) {
    view.appendOutput({bytes.constData(), std::size_t(bytes.size())});
}

QStringList rows(const OutputView& view) {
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

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("not readable");
}

// Ctrl+S, and in its dialog `path` typed (chosen as a click in the list would: the focused
// field's completer would not wait) and the type `type` chosen, if any; the types offered.
QStringList saveWithDialog(OutputView& view, const QString& path, const QString& type = {}) {
    QStringList offered;
    DialogWatcher dialogs;
    dialogs.onFileDialog = [&](QFileDialog& dialog) {
        offered = dialog.nameFilters();
        if (!type.isEmpty()) {
            dialog.selectNameFilter(type);
        }
        DialogWatcher::choose(dialog, path);
    };
    // Active again after an earlier dialog, so that the shortcut reaches the view.
    QApplication::setActiveWindow(&view);
    if (!QTest::qWaitForWindowActive(&view)) {
        return {"the view is not active"};
    }
    QTest::keyClick(&view, Qt::Key_S, Qt::ControlModifier);
    if (dialogs.fileDialogs != 1 || !dialogs.messages.isEmpty()) {
        return {QString("%1 dialogs, saying: %2")
                    .arg(dialogs.fileDialogs)
                    .arg(dialogs.messages.value(0).text)};
    }
    return offered;
}

// Ctrl+F from the view's first row, and `needle` typed in the find bar; the bar's field, which
// has the focus then, or null when the focus went elsewhere.
QLineEdit* findFromTheTop(OutputView& view, const char* needle) {
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    QTest::keySequence(&view, QKeySequence("Ctrl+F"));
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (field != nullptr) {
        QTest::keyClicks(field, needle);
    }
    return field;
}

QString copiedAll(OutputView& view) {
    QApplication::clipboard()->clear();
    view.selectAll();
    view.copy();
    return QApplication::clipboard()->text();
}

QByteArray numberedLines(int from, int count) {
    QByteArray lines;
    for (int i = from; i < from + count; ++i) {
        lines += "row " + QByteArray::number(i) + '\n';
    }
    return lines;
}

// The colours that the row's pixels hold.
QSet<QRgb> coloursOfRow(OutputView& view, int row) {
    const QImage picture = view.viewport()->grab().toImage();
    const QRect rect = view.rowRect(row) & picture.rect();
    QSet<QRgb> colours;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            colours.insert(picture.pixel(x, y) | 0xff000000u);
        }
    }
    return colours;
}

} // namespace

class OutputViewTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir;

    // A view on screen with the focus, as the user meets it.
    static void showActive(OutputView& view, QSize size = {400, 300}) {
        view.resize(size);
        view.show();
        QApplication::setActiveWindow(&view);
        view.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.showPending();
    }

  private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // What the view shows, and what saving and copying all of it give: saving the child's bytes
    // exactly, copying the text as shown. The test runs under UTF-8 (or the C locale, read as
    // UTF-8).
    void copy_and_save_give_the_childs_output_data() {
        QTest::addColumn<QList<QByteArray>>("steps");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("copied"); // empty: the bytes as UTF-8
        using Steps = QList<QByteArray>;
        using S = QStringList;
        const QString fffd = QString::fromUtf8("\uFFFD");
        QTest::newRow("lines") << Steps{"oabc\ndef\n"} << S{"abc", "def"}
                               << QByteArray("abc\ndef\n") << QString();
        QTest::newRow("a CR at the end of the shown text is kept")
            << Steps{"oabc\r"} << S{"abc\r"} << QByteArray("abc\r") << QString();
        QTest::newRow("the child ends after a CR: no line feed is added")
            << Steps{"oabc\r", "e"} << S{"abc\r"} << QByteArray("abc\r") << QString();
        QTest::newRow("the child ends in a line: no line feed is added")
            << Steps{"oabc", "e", "odef\n"} << S{"abc", "def"} << QByteArray("abcdef\n")
            << QString();
        QTest::newRow("CR LF and its LF") << Steps{"oabc\r\n", "ox\r", "o\n"} << S{"abc\r", "x\r"}
                                          << QByteArray("abc\r\nx\r\n") << QString();
        QTest::newRow("a CR in the middle stays")
            << Steps{"o10%\r", "o20%\n"} << S{"10%\r20%"} << QByteArray("10%\r20%\n") << QString();
        QTest::newRow("a CR right after a line feed stays")
            << Steps{"oa\n", "o\rb\n"} << S{"a", "\rb"} << QByteArray("a\n\rb\n") << QString();
        QTest::newRow("an empty last line")
            << Steps{"oa\n\n"} << S{"a", ""} << QByteArray("a\n\n") << QString();
        QTest::newRow("a note does not split the child's line")
            << Steps{"oab", "nProces", "ocd\n"} << S{"ab", "Proces", "cd"} << QByteArray("abcd\n")
            << QString();
        QTest::newRow("a note after a CR")
            << Steps{"oab\r", "nProces", "o\n"} << S{"ab\r", "Proces", ""} << QByteArray("ab\r\n")
            << QString();
        QTest::newRow("sent lines where they were sent")
            << Steps{"o>>> ", "s1+1", "o2\n>>> ", "sx"} << S{">>> ", "1+1", "2", ">>> ", "x"}
            << QByteArray(">>> 2\n>>> ") << QString();
        QTest::newRow("bytes that are no UTF-8 are saved as written")
            << Steps{"o\xff\xfe\n"} << S{fffd + fffd} << QByteArray("\xff\xfe\n")
            << fffd + fffd + "\n";
        QTest::newRow("a child's unfinished character shows as U+FFFD, saves as written")
            << Steps{"oabc\xc4", "e", "o\x85xyz\n"} << S{"abc" + fffd, fffd + "xyz"}
            << QByteArray("abc\xc4\x85xyz\n") << "abc" + fffd + fffd + "xyz\n";
        QTest::newRow("an open row hides a character still to come")
            << Steps{"oabc\xc4"} << S{"abc"} << QByteArray("abc\xc4") << "abc";
        QTest::newRow("a character split between reads of one child")
            << Steps{"oabc\xc4", "o\x85xyz\n"} << S{QString::fromUtf8("abcąxyz")}
            << QByteArray("abc\xc4\x85xyz\n") << QString();
        QTest::newRow("a long line is one row")
            << Steps{"o" + QByteArray(5000, 'x') + "\ny\n"} << S{QString(5000, 'x'), "y"}
            << QByteArray(5000, 'x') + "\ny\n"
            << QString();
        QTest::newRow("a long line in pieces, a surrogate pair between them")
            << Steps{"o" + QByteArray(2047, 'x'), "o\xf0\x9f\x98\x80z\n"}
            << S{QString(2047, 'x') + QString::fromUtf8("😀z")}
            << QByteArray(2047, 'x') + "\xf0\x9f\x98\x80z\n"
            << QString();
        QTest::newRow("Wyczyść in the middle of a line")
            << Steps{"oold\nabc", "c", "odef\nnew\n"} << S{"def", "new"} << QByteArray("def\nnew\n")
            << QString();
        QTest::newRow("nothing") << Steps{"o"} << S{} << QByteArray() << QString();
    }
    void copy_and_save_give_the_childs_output() {
        QFETCH(QList<QByteArray>, steps);
        QFETCH(QStringList, shown);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, copied);
        OutputView view;
        for (const QByteArray& step : steps) {
            if (!step.isEmpty()) {
                apply(view, step);
            }
        }
        QCOMPARE(rows(view), shown);
        QCOMPARE(saved(view, dir.filePath("saved")), bytes);
        QCOMPARE(copiedAll(view), copied.isEmpty() ? QString::fromUtf8(bytes) : copied);
    }

    // The program's rows stand apart from the child's: notes in grey, sent lines in the link
    // colour, both of a single row each however the child's line stood.
    void notes_and_sent_lines_have_colours_of_their_own() {
        OutputView view;
        showActive(view);
        const QByteArray block = "\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88"; // full blocks
        apply(view, "o" + block);
        apply(view, "s" + block);
        apply(view, "o" + block + "\n");
        apply(view, "n" + block);
        view.showPending();
        const QRgb text = view.palette().color(QPalette::Text).rgb();
        const QRgb grey = view.palette().color(QPalette::Disabled, QPalette::Text).rgb();
        const QRgb link = view.palette().color(QPalette::Active, QPalette::Link).rgb();
        QVERIFY(text != grey && text != link && grey != link);
        for (int row : {0, 2}) {
            QVERIFY2(coloursOfRow(view, row).contains(text), qPrintable(QString::number(row)));
            QVERIFY(!coloursOfRow(view, row).contains(grey));
        }
        QVERIFY(coloursOfRow(view, 1).contains(link));
        QVERIFY(!coloursOfRow(view, 1).contains(text));
        QVERIFY(coloursOfRow(view, 3).contains(grey));
        QVERIFY(!coloursOfRow(view, 3).contains(text));
        const QString blocks = QString::fromUtf8(block);
        QCOMPARE(rows(view), QStringList({blocks, blocks, blocks, blocks}));
    }

    // The style an SGR sequence sets goes on into the rows after it, as in a terminal: over a
    // line feed, over a row of the program's own, across the view's checkpoints of the state, to
    // a row painted with none of the rows before it in sight; a new run starts plain. Each row
    // is of full blocks, whose pixels hold the colour itself.
    void colours_go_on_from_row_to_row_data() {
        QTest::addColumn<QList<QByteArray>>("steps");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("colour"); // a colour's name, or "text" for the plain text's
        using Steps = QList<QByteArray>;
        const QByteArray block = "\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88";
        const QByteArray red = "\x1b[31m";
        const QByteArray reset = "\x1b[0m";
        QByteArray many = "o\x1b[32m";
        for (int i = 0; i < 1000; ++i) {
            many += block + '\n';
        }
        QTest::newRow("the next line")
            << Steps{"o" + red + block + '\n' + block + reset + '\n'} << 1 << "#cd0000";
        QTest::newRow("the line after the reset")
            << Steps{"o" + red + block + '\n' + block + reset + '\n' + block + '\n'} << 2 << "text";
        QTest::newRow("CR LF ends the line as LF does")
            << Steps{"o" + red + block + "\r\n" + block + "\r\n"} << 1 << "#cd0000";
        QTest::newRow("over a note")
            << Steps{"o" + red + block + '\n', "nnote", "o" + block + '\n'} << 2 << "#cd0000";
        QTest::newRow("over a sent line")
            << Steps{"o" + red + block, "sinput", "o" + block + '\n'} << 2 << "#cd0000";
        QTest::newRow("a sequence that a note cuts is finished after it")
            << Steps{"o" + block + "\x1b[3", "nnote", "o1m" + block + '\n'} << 2 << "#cd0000";
        QTest::newRow("a string that a line feed cuts hides no further line")
            << Steps{"o\x1b]0;title\n" + block + '\n'} << 1 << "text";
        QTest::newRow("bold brightens the next line too")
            << Steps{"o\x1b[1;31m" + block + '\n' + block + '\n'} << 1 << "#ff0000";
        QTest::newRow("a long row, drawn a slice at a time")
            << Steps{"o" + red + block + '\n' + block.repeated(100) + '\n'} << 1 << "#cd0000";
        QTest::newRow("a new run starts plain")
            << Steps{"o" + red + block + '\n', "e", "o" + block + '\n'} << 1 << "text";
        QTest::newRow("a new run in the middle of a line starts plain")
            << Steps{"o" + red + block, "e", "o" + block + '\n'} << 1 << "text";
        QTest::newRow("far from the sequence, past many checkpoints")
            << Steps{many} << 900 << "#00cd00";
        QTest::newRow("plain rows, then the first escape")
            << Steps{"o" + (block + '\n').repeated(300), "o" + red + block + '\n' + block + '\n'}
            << 301 << "#cd0000";
        QTest::newRow("the last of many") << Steps{many} << 999 << "#00cd00";
        QTest::newRow("the reset after many")
            << Steps{many + reset + block + '\n'} << 1000 << "text";
        // A long row is held in blocks of 2 MiB, and read a block at a time.
        const qsizetype blockEdge = qsizetype(2) << 20;
        QTest::newRow("a sequence cut by the edge of the blocks that hold a long row")
            << Steps{"o" + QByteArray(blockEdge - 2, '.') + red + '\n' + block + '\n'} << 1
            << "#cd0000";
        QTest::newRow("an escape far into a long row among rows without one")
            << Steps{"o" + (block + '\n').repeated(10) + QByteArray(blockEdge, '.') + red + '\n' +
                     (block + '\n').repeated(300)}
            << 300 << "#cd0000";
    }
    void colours_go_on_from_row_to_row() {
        QFETCH(QList<QByteArray>, steps);
        QFETCH(int, row);
        QFETCH(QString, colour);
        OutputView view;
        showActive(view);
        for (const QByteArray& step : steps) {
            apply(view, step);
        }
        view.showPending();
        // The row as near the top as it goes, so that a far row is painted with none of the
        // rows before it.
        view.verticalScrollBar()->setValue(row);
        QVERIFY(view.topRow() == row || view.topRow() == view.verticalScrollBar()->maximum());
        QVERIFY(!view.rowRect(row).isEmpty());
        const QSet<QRgb> shown = coloursOfRow(view, row);
        const QRgb text = view.palette().color(QPalette::Text).rgb();
        const QRgb wanted = colour == "text" ? text : QColor(colour).rgb();
        QVERIFY2(shown.contains(wanted), qPrintable(colour));
        for (const char* other : {"#cd0000", "#ff0000", "#00cd00"}) {
            QVERIFY2(colour == other || !shown.contains(QColor(other).rgb()), other);
        }
        // Off, nothing is coloured.
        view.coloursAction()->trigger();
        QVERIFY(!coloursOfRow(view, row).contains(QColor("#cd0000").rgb()));
        QVERIFY(coloursOfRow(view, row).contains(text));
    }

    // "Widok szesnastkowy": the child's bytes 16 a row, counted from the start of each run, a row
    // of the program's own a row of its own where it came, the child's bytes after it going on
    // at their column; a copy of everything gives the hex rows as shown, without the own rows.
    void the_hex_view_shows_the_childs_bytes_16_a_row_data() {
        QTest::addColumn<QList<QByteArray>>("steps");
        QTest::addColumn<QStringList>("shown");
        using Steps = QList<QByteArray>;
        using S = QStringList;
        QTest::newRow("bytes across 16")
            << Steps{"o0123456789abcdefXYZ\n"}
            << S{"00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|",
                 "00000010  58 59 5a 0a                                       |XYZ.|"};
        QTest::newRow("a grey row in the middle of a line")
            << Steps{"oabc", "nnote", "odef\n"}
            << S{"00000000  61 62 63                                          |abc|", "note",
                 "00000000           64 65 66 0a                              |   def.|"};
        QTest::newRow("a sent line between two lines")
            << Steps{"o>>> ", "s1+1", "o2\n"}
            << S{"00000000  3e 3e 3e 20                                       |>>> |", "1+1",
                 "00000000              32 0a                                 |    2.|"};
        QTest::newRow("invalid UTF-8 and a CR LF")
            << Steps{"o\xff\xfe\xc3\x28\r\n"}
            << S{"00000000  ff fe c3 28 0d 0a                                 |...(..|"};
        QTest::newRow("a new run starts at offset 0")
            << Steps{"oab\n", "e", "ocd\n"}
            << S{"00000000  61 62 0a                                          |ab.|",
                 "00000000  63 64 0a                                          |cd.|"};
        QTest::newRow("a run that ends in a line")
            << Steps{"o0123456789abcdefgh", "e", "oxy\n"}
            << S{"00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|",
                 "00000010  67 68                                             |gh|",
                 "00000000  78 79 0a                                          |xy.|"};
        QTest::newRow("rows of two bytes, sixteen to a row")
            << Steps{"oa\nb\nc\nd\ne\nf\ng\nh\ni\n"}
            << S{"00000000  61 0a 62 0a 63 0a 64 0a  65 0a 66 0a 67 0a 68 0a  |a.b.c.d.e.f.g.h.|",
                 "00000010  69 0a                                             |i.|"};
    }
    void the_hex_view_shows_the_childs_bytes_16_a_row() {
        QFETCH(QList<QByteArray>, steps);
        QFETCH(QStringList, shown);
        OutputView view;
        showActive(view, {800, 400});
        for (const QByteArray& step : steps) {
            apply(view, step);
        }
        QVERIFY(!view.hexAction()->isChecked());
        view.showPending();
        QStringList plain;
        for (const ShownRow& row : view.shownRowsInSight()) {
            plain << row.text;
        }
        QTest::keySequence(&view, QKeySequence("Ctrl+Shift+H"));
        QVERIFY(view.hexAction()->isChecked());
        QVERIFY(!view.coloursAction()->isEnabled());
        view.showPending();
        QStringList drawn;
        for (const ShownRow& row : view.shownRowsInSight()) {
            drawn << row.text;
        }
        QCOMPARE(drawn, shown);
        QString copied;
        for (qsizetype row = 0; row < shown.size(); ++row) {
            if (view.transcript().kind(0) == Transcript::RowKind::child &&
                shown[row].startsWith("0000")) {
                copied += shown[row] + '\n';
            }
        }
        QCOMPARE(copiedAll(view), copied);
        // The time of a hex row is its first byte's.
        const int hexRow = int(shown.indexOf(QRegularExpression("^0000.*")));
        const QRgb grey = view.palette().color(QPalette::Disabled, QPalette::Text).rgb();
        QVERIFY(!coloursOfRow(view, hexRow).contains(grey));
        view.timeAction()->trigger();
        QVERIFY(coloursOfRow(view, hexRow).contains(grey));
        view.timeAction()->trigger();
        // The rows of the transcript stay what they were; off again, the view shows them.
        QTest::keySequence(&view, QKeySequence("Ctrl+Shift+H"));
        QStringList back;
        for (const ShownRow& row : view.shownRowsInSight()) {
            back << row.text;
        }
        QCOMPARE(back, plain);
        QVERIFY(view.coloursAction()->isEnabled());
    }

    // The hex view's columns line up whatever the bytes: its rows are drawn in the fixed font, and
    // switching it off gives the view its chosen font back.
    void the_hex_views_columns_line_up() {
        OutputView view;
        showActive(view, {800, 300});
        output(view, "iiiiiiiiiiiiiiiiWWWWWWWWWWWWWWWW");
        view.showPending();
        const QFont chosen = view.font();
        view.hexAction()->trigger();
        view.showPending();
        const QList<ShownRow> rows = view.shownRowsInSight();
        QCOMPARE(rows.size(), 2);
        const QFontMetricsF metrics(view.font());
        QCOMPARE(metrics.horizontalAdvance(rows[0].text), metrics.horizontalAdvance(rows[1].text));
        view.hexAction()->trigger();
        QCOMPARE(view.font(), chosen);
    }

    // A selection in the hex view copies what it covers of the hex rows, as shown.
    void a_selection_in_the_hex_view_copies_the_hex_text() {
        OutputView view;
        showActive(view, {800, 400});
        output(view, "0123456789abcdefXYZ\n");
        view.hexAction()->trigger();
        view.showPending();
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 10; ++i) {
            QTest::keyClick(&view, Qt::Key_Right);
        }
        QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        QApplication::clipboard()->clear();
        QTest::keySequence(&view, QKeySequence("Ctrl+C"));
        QCOMPARE(QApplication::clipboard()->text(),
                 QString("30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
                         "00000010  58"));
    }

    // Find in the hex view searches the child's bytes and selects the match's hex digits; the
    // next match is found from there.
    void find_in_the_hex_view_shows_the_matchs_hex_row() {
        OutputView view;
        showActive(view, {800, 300});
        output(view, numberedLines(0, 2000) + "a needle\n" + numberedLines(2000, 2000) +
                         "second needle\n");
        view.hexAction()->trigger();
        view.showPending();
        QLineEdit* field = findFromTheTop(view, "needle");
        QVERIFY(field != nullptr);
        // The hex digits of "needle", from its first byte's to its last's; this match goes on
        // from one hex row into the next.
        const QString first = view.selectedText();
        QVERIFY2(first.startsWith("6e 65 65 64") && first.endsWith("6c 65"), qPrintable(first));
        const qsizetype matchRow = view.caret().row;
        QVERIFY(matchRow >= view.topRow() &&
                matchRow < view.topRow() + view.shownRowsInSight().size());
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(view.selectedText(), QString("6e 65 65 64 6c 65"));
        QVERIFY(view.caret().row > matchRow);
        QVERIFY(!view.rowRect(view.caret().row).isEmpty());
        QTest::keyClick(field, Qt::Key_Escape);
        // Off again, the match selected is the bytes themselves.
        view.hexAction()->trigger();
        QCOMPARE(view.selectedText(), QString("needle"));
        QCOMPARE(view.caret(), (Transcript::Position{4001, 13}));
    }

    // Switching the hex view on and off keeps the view on the same output, away from the end.
    void switching_the_hex_view_keeps_the_place() {
        OutputView view;
        showActive(view, {800, 300});
        output(view, numberedLines(0, 5000));
        view.showPending();
        view.verticalScrollBar()->setValue(1234);
        QCOMPARE(view.lineText(view.topRow()), QString("row 1234"));
        view.hexAction()->trigger();
        // "row 1234\n" begins after 10 rows of 6 bytes, 90 of 7, 900 of 8 and 234 of 9.
        const qint64 offset = 10 * 6 + 90 * 7 + 900 * 8 + 234 * 9;
        const QString top = view.shownRowsInSight().first().text;
        QCOMPARE(top.left(8), QString::number(offset - offset % 16, 16).rightJustified(8, '0'));
        view.hexAction()->trigger();
        QCOMPARE(view.lineText(view.topRow()), QString("row 1234"));
        QVERIFY(view.verticalScrollBar()->value() < view.verticalScrollBar()->maximum());
    }

    // A jump deep into many rows draws the hex rows there, their bytes and offsets right, with
    // the view following the end while output comes, and the oldest rows going.
    void the_hex_view_jumps_and_follows_through_many_rows() {
        OutputView view;
        showActive(view, {800, 300});
        view.setBound(8 << 20);
        view.hexAction()->trigger();
        QByteArray written;
        for (int i = 0; i < 1'000'000; i += 10'000) {
            const QByteArray lines = numberedLines(i, 10'000);
            output(view, lines);
            written += lines;
            QTest::qWait(0);
        }
        view.showPending();
        QVERIFY(view.droppedLines() > 0);
        QScrollBar* bar = view.verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        auto rowAt = [&](int hexRow) {
            bar->setValue(hexRow);
            return view.shownRowsInSight().first().text;
        };
        // The last row holds the stream's last bytes, at their offset.
        const qint64 total = written.size();
        const qint64 lastStart = (total - 1) - (total - 1) % 16;
        const QString last = view.shownRowsInSight().last().text;
        QCOMPARE(last.left(8), QString::number(lastStart, 16).rightJustified(8, '0'));
        QVERIFY2(last.endsWith(
                     '|' + QString::fromLatin1(written.mid(lastStart)).replace('\n', '.') + '|'),
                 qPrintable(last));
        // Rows deep in, each as the bytes at its offset give it.
        const int rows = int(view.transcript().rowCount());
        QVERIFY(rows > 1000);
        for (int hexRow : {1, 777, bar->maximum() / 2, bar->maximum() - 3}) {
            const QString text = rowAt(hexRow);
            bool ok = false;
            const qint64 offset = text.left(8).toLongLong(&ok, 16);
            QVERIFY2(ok && offset < total, qPrintable(text));
            // The first row held begins where the bytes that went end.
            const qint64 from = std::max(offset, view.transcript().droppedBytes());
            QCOMPARE(text.section('|', 1, 1).mid(from - offset),
                     QString::fromLatin1(written.mid(from, offset + 16 - from)).replace('\n', '.'));
        }
    }

    // A line without a line feed that loses its head to the bound: the hex rows go on from the
    // first byte held, at its offset, to the last.
    void the_hex_view_of_a_line_that_loses_its_head() {
        OutputView view;
        showActive(view, {800, 300});
        view.setBound(64 * 1024);
        view.hexAction()->trigger();
        QByteArray written;
        for (int i = 0; i < 40; ++i) {
            const QByteArray piece(4096, char('a' + i % 26));
            output(view, piece);
            written += piece;
        }
        view.showPending();
        const qint64 dropped = view.transcript().droppedBytes();
        QVERIFY(dropped > 0);
        QCOMPARE(view.transcript().kind(0), Transcript::RowKind::header);
        QCOMPARE(view.transcript().rowCount(), 2);
        view.verticalScrollBar()->setValue(0);
        const QList<ShownRow> top = view.shownRowsInSight();
        QVERIFY(top.size() >= 2);
        const qint64 first = dropped - dropped % 16;
        QCOMPARE(top[1].text.left(8), QString::number(first, 16).rightJustified(8, '0'));
        QCOMPARE(top[1].text.section('|', 1, 1).mid(dropped - first),
                 QString::fromLatin1(written.mid(dropped, first + 16 - dropped)));
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        const QString last = view.shownRowsInSight().last().text;
        const qint64 lastStart = written.size() - 16;
        QCOMPARE(last.left(8), QString::number(lastStart, 16).rightJustified(8, '0'));
        QCOMPARE(last.section('|', 1, 1), QString::fromLatin1(written.mid(lastStart)));
        // The rows in sight there follow one another 16 bytes apart.
        const QList<ShownRow> bottom = view.shownRowsInSight();
        for (qsizetype i = 1; i < bottom.size(); ++i) {
            QCOMPARE(bottom[i].text.left(8).toLongLong(nullptr, 16) -
                         bottom[i - 1].text.left(8).toLongLong(nullptr, 16),
                     16);
        }
    }

    // Selection by keyboard: the characters selected, the line ends between its rows as the
    // child wrote them, and none of the program's rows.
    void the_keyboard_selects_and_Ctrl_C_copies_the_childs_part() {
        OutputView view;
        showActive(view);
        apply(view, "oone\r\ntwo");
        apply(view, "nnote");
        apply(view, "o three\nfour\n");
        view.showPending();
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_Right);
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
        }
        QTest::keyClick(&view, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(view.caret(), (Transcript::Position{4, 2}));
        QApplication::clipboard()->clear();
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("ne\r\ntwo three\nfo"));

        // Back over a row's start, and Shift+End to the row's end.
        QTest::keyClick(&view, Qt::Key_Left);
        QTest::keyClick(&view, Qt::Key_Left);
        QTest::keyClick(&view, Qt::Key_Left);
        QCOMPARE(view.caret(), (Transcript::Position{3, 6}));
        QTest::keyClick(&view, Qt::Key_Home);
        QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(view.selectedText(), QString(" three"));
        // Shift+Ctrl+End selects to the end of the last row; Ctrl+A takes its line feed too.
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(view.selectedText(), QString(" three\nfour"));
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view.selectedText(), QString("one\r\ntwo three\nfour\n"));
    }

    // A character of several bytes is one step of the caret, and a selection never cuts it.
    void the_caret_steps_over_whole_characters() {
        OutputView view;
        showActive(view);
        output(view, QByteArray("a\xc4\x85\xf0\x9f\x98\x80") + "b\n");
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        const qsizetype expected[] = {1, 3, 7, 8};
        for (qsizetype byte : expected) {
            QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
            QCOMPARE(view.caret(), (Transcript::Position{0, byte}));
        }
        QCOMPARE(view.selectedText(), QString::fromUtf8("aą😀b"));
    }

    // Selection by mouse: a drag, Shift+click to extend it, a double-click for a word.
    void the_mouse_selects() {
        OutputView view;
        showActive(view);
        apply(view, "ohello world\nsecond row\nthird\n");
        view.showPending();
        const QRect first = view.rowRect(0);
        const QRect second = view.rowRect(1);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QWidget* area = view.viewport();
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(1, first.center().y()));
        QMouseEvent drag(QEvent::MouseMove, QPointF(area->width() - 30, second.center().y()),
                         area->mapToGlobal(QPointF(area->width() - 30, second.center().y())),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &drag);
        QTest::mouseRelease(area, Qt::LeftButton, {},
                            QPoint(area->width() - 30, second.center().y()));
        QCOMPARE(view.selectedText(), QString("hello world\nsecond row"));

        const QRect third = view.rowRect(2);
        QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, QPoint(1, third.center().y()));
        QCOMPARE(view.selectedText(), QString("hello world\nsecond row\n"));

        QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(6, first.center().y()));
        QCOMPARE(view.selectedText(), QString("hello"));
        // A click alone selects nothing, and copying then leaves the clipboard as it was.
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(6, first.center().y()));
        QCOMPARE(view.selectedText(), QString());
        QApplication::clipboard()->setText("before");
        view.copy();
        QCOMPARE(QApplication::clipboard()->text(), QString("before"));
    }

    // The transcript's bound keeps the newest rows; a grey first row counts what went, and the
    // view shows it, saves the newest of the child's bytes and counts the lines that went.
    void the_view_keeps_the_newest_output() {
        OutputView view;
        view.setBound(64 * 1024);
        const QByteArray written = numberedLines(0, 20'000);
        for (qsizetype at = 0; at < written.size(); at += 4096) {
            output(view, written.mid(at, 4096));
        }
        QVERIFY(view.droppedLines() > 0);
        QCOMPARE(view.transcript().kind(0), Transcript::RowKind::header);
        QVERIFY(!view.lineText(0).isEmpty());
        QCOMPARE(view.lineText(view.lineCount() - 1), QString("row 19999"));
        const QByteArray kept = saved(view, dir.filePath("bounded"));
        QVERIFY(written.endsWith(kept));
        QVERIFY(kept.size() >= 16 * 1024);
        QCOMPARE(view.droppedLines(), written.left(written.size() - kept.size()).count('\n'));
        // A copy of all of it is what was saved: the header is a grey row.
        QCOMPARE(copiedAll(view), QString::fromLatin1(kept));

        view.clearView();
        QCOMPARE(view.lineCount(), 0);
        QCOMPARE(view.droppedLines(), 0);
        apply(view, "ofresh\n");
        QCOMPARE(rows(view), QStringList{"fresh"});
    }

    // Output shows by itself within a frame: the scroll bar takes the rows, the last is in sight.
    void output_shows_by_itself() {
        OutputView view;
        showActive(view, {300, 200});
        output(view, numberedLines(0, 50'000));
        output(view, "last\n");
        QTRY_VERIFY(!view.rowRect(50'000).isEmpty());
        QCOMPARE(view.lineText(50'000), QString("last"));
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    }

    // The context menu, by the right button, the Menu key and Shift+F10: the view's entries with
    // their shortcuts, then the window's.
    void the_context_menu_opens_by_mouse_and_keyboard_data() {
        QTest::addColumn<int>("how"); // 0: the right button, 1: the Menu key, 2: Shift+F10
        QTest::newRow("right button") << 0;
        QTest::newRow("Menu key") << 1;
        QTest::newRow("Shift+F10") << 2;
    }
    void the_context_menu_opens_by_mouse_and_keyboard() {
        QFETCH(int, how);
        OutputView view;
        showActive(view);
        QAction clear(QString::fromUtf8("Wyczyść"));
        connect(&clear, &QAction::triggered, &view, &OutputView::clearView);
        view.addMenuActions({&clear});
        apply(view, "ogone\n");
        QStringList offered;
        int opened = 0;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            ++opened;
            for (QAction* action : menu->actions()) {
                offered << action->text() + '|' + action->shortcut().toString();
            }
            menu->close();
            clear.trigger();
        });
        if (how == 0) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, {10, 10},
                                    view.viewport()->mapToGlobal(QPoint(10, 10)));
            QApplication::sendEvent(view.viewport(), &event);
        } else {
            QTest::keyClick(&view, how == 1 ? Qt::Key_Menu : Qt::Key_F10,
                            how == 1 ? Qt::NoModifier : Qt::ShiftModifier);
        }
        QCOMPARE(opened, 1);
        const QStringList expected = {
            "Kopiuj|Ctrl+C",
            "Zaznacz wszystko|Ctrl+A",
            "Szukaj...|Ctrl+F",
            "|",
            "Zapisz do pliku...|Ctrl+S",
            "|",
            "Zawijaj wiersze|Ctrl+Shift+W",
            QString::fromUtf8("Czcionka o stałej szerokości|Ctrl+Shift+M"),
            QString::fromUtf8("Powiększ|Ctrl++"),
            "Pomniejsz|Ctrl+-",
            QString::fromUtf8("Zwykła wielkość|Ctrl+0"),
            "Kolory ANSI|Ctrl+Shift+A",
            "Pokazuj czas|Ctrl+Shift+T",
            "Widok szesnastkowy|Ctrl+Shift+H",
            "|",
            QString::fromUtf8("Wyczyść|"),
        };
        QCOMPARE(offered, expected);
        QCOMPARE(view.lineCount(), 0);
    }

    // A menu taller than the screen (the window's entries on 800x600 at a scale of 1.5) stays one
    // column that scrolls: laid out in columns, the last column ran past the screen's edge and
    // its entries and shortcuts were cut off.
    void a_menu_taller_than_the_screen_keeps_every_entry_on_it() {
        OutputView view;
        showActive(view);
        std::vector<std::unique_ptr<QAction>> entries;
        QList<QAction*> added;
        for (int n = 0; n < 100; ++n) {
            entries.push_back(std::make_unique<QAction>(
                QString("Wpis okna numer %1 o nazwie dość długiej").arg(n)));
            entries.back()->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F1));
            added << entries.back().get();
        }
        view.addMenuActions(added);
        QStringList cutOff;
        bool opened = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                return;
            }
            opened = true;
            const QRect screen = menu->screen()->availableGeometry();
            if (!screen.contains(menu->geometry())) {
                cutOff << "the menu itself";
            }
            for (QAction* action : menu->actions()) {
                const QRect place = menu->actionGeometry(action);
                if (place.left() < 0 || place.right() >= menu->width()) {
                    cutOff << action->text();
                }
            }
            menu->close();
        });
        QTest::keyClick(&view, Qt::Key_Menu);
        QVERIFY(opened);
        QVERIFY2(cutOff.isEmpty(), qPrintable(cutOff.join(", ")));
    }

    // Each of the view's shortcuts reaches its entry while the view has the focus.
    void each_shortcut_does_its_entrys_work_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("entry");
        QTest::newRow("Ctrl+C") << QKeySequence("Ctrl+C") << "Kopiuj";
        QTest::newRow("Ctrl+A") << QKeySequence("Ctrl+A") << "Zaznacz wszystko";
        QTest::newRow("Ctrl+Shift+M")
            << QKeySequence("Ctrl+Shift+M") << QString::fromUtf8("Czcionka o stałej szerokości");
        QTest::newRow("Ctrl++") << QKeySequence("Ctrl++") << QString::fromUtf8("Powiększ");
        QTest::newRow("Ctrl+=") << QKeySequence("Ctrl+=") << QString::fromUtf8("Powiększ");
        QTest::newRow("Ctrl+-") << QKeySequence("Ctrl+-") << "Pomniejsz";
        QTest::newRow("Ctrl+0") << QKeySequence("Ctrl+0") << QString::fromUtf8("Zwykła wielkość");
        QTest::newRow("Ctrl+Shift+T") << QKeySequence("Ctrl+Shift+T") << "Pokazuj czas";
        QTest::newRow("Ctrl+Shift+W") << QKeySequence("Ctrl+Shift+W") << "Zawijaj wiersze";
        QTest::newRow("Ctrl+Shift+A") << QKeySequence("Ctrl+Shift+A") << "Kolory ANSI";
        QTest::newRow("Ctrl+F") << QKeySequence("Ctrl+F") << "Szukaj...";
        QTest::newRow("Ctrl+Shift+H") << QKeySequence("Ctrl+Shift+H") << "Widok szesnastkowy";
    }
    void each_shortcut_does_its_entrys_work() {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, entry);
        OutputView view;
        showActive(view);
        apply(view, "otext\n");
        QAction* action = nullptr;
        for (QAction* candidate : view.actions()) {
            action = candidate->text() == entry ? candidate : action;
        }
        QVERIFY(action != nullptr);
        QSignalSpy triggered(action, &QAction::triggered);
        QTest::keySequence(&view, keys);
        QCOMPARE(triggered.count(), 1);
    }

    // A screen reader reads the rows in sight as text, with the caret and the selection in it,
    // and may move the caret itself.
    void a_screen_reader_reads_the_rows() {
        OutputView view;
        showActive(view);
        apply(view, "ofirst row\nsecond");
        apply(view, "nnote");
        view.showPending();
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(reader != nullptr);
        QCOMPARE(reader->role(), QAccessible::EditableText);
        QVERIFY(reader->state().readOnly && reader->state().multiLine);
        QAccessibleTextInterface* text = reader->textInterface();
        QVERIFY(text != nullptr);
        const QString all = "first row\nsecond\nnote";
        QCOMPARE(text->characterCount(), all.size());
        QCOMPARE(text->text(0, text->characterCount()), all);
        QCOMPARE(reader->text(QAccessible::Value), all);
        int start = 0;
        int end = 0;
        QCOMPARE(text->textAtOffset(12, QAccessible::LineBoundary, &start, &end),
                 QString("second\n"));
        QTest::keyClick(&view, Qt::Key_Down);
        QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(text->selectionCount(), 1);
        text->selection(0, &start, &end);
        QCOMPARE(text->text(start, end), QString("second"));
        QCOMPARE(text->cursorPosition(), 16);
        text->setCursorPosition(6);
        QCOMPARE(view.caret(), (Transcript::Position{0, 6}));
        QCOMPARE(text->selectionCount(), 0);
        text->setSelection(0, 0, 5);
        QCOMPARE(view.selectedText(), QString("first"));
        // The place of a character: the second row's lies below the first's.
        QVERIFY(text->characterRect(10).top() > text->characterRect(0).top());
        QCOMPARE(text->offsetAtPoint(text->characterRect(12).center()), 12);
    }

    // Ctrl+F opens the find bar over the view; what is typed is found in the transcript and
    // selected in the view, scrolled into sight, and Escape gives the focus back.
    void Ctrl_F_finds_and_selects_in_the_view() {
        OutputView view;
        showActive(view, {300, 200});
        output(view, numberedLines(0, 500) + "the needle here\n" + numberedLines(500, 500));
        view.showPending();
        QLineEdit* field = findFromTheTop(view, "needle");
        QVERIFY(field != nullptr);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(view.selectedText(), QString("needle"));
        QVERIFY(!view.rowRect(500).isEmpty());
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), &view);
        QApplication::clipboard()->clear();
        QTest::keySequence(&view, QKeySequence("Ctrl+C"));
        QCOMPARE(QApplication::clipboard()->text(), QString("needle"));
    }

    // Ctrl+S asks for a file and saves the child's bytes to it, under the name typed; a name
    // without an extension gets ".txt".
    void Ctrl_S_saves_to_the_chosen_file_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "chosen"
                                      << "chosen.txt";
        QTest::newRow("an extension of its own") << "chosen.log"
                                                 << "chosen.log";
        QTest::newRow("a dot in the folder's name only") << "dotted.d/chosen"
                                                         << "dotted.d/chosen.txt";
    }

    void Ctrl_S_saves_to_the_chosen_file() {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QVERIFY(QDir(dir.path()).mkpath("dotted.d"));
        OutputView view;
        showActive(view);
        apply(view, "oanswer\n");
        apply(view, "nnote");
        const QStringList offered = saveWithDialog(view, dir.filePath(typed));
        QVERIFY(!offered.isEmpty());
        QVERIFY2(!QFileInfo::exists(dir.filePath(typed)) || typed == written, qPrintable(typed));
        QFile file(dir.filePath(written));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(written));
        QCOMPARE(file.readAll(), QByteArray("answer\n"));
    }

    // Where the child's bytes are UTF-8 already, they are the text: only they are offered.
    // Under Latin-2 the dialog offers the text as shown in UTF-8 too, without a byte-order mark:
    // decoded, its colours' escape sequences left out, the child's line ends and its last
    // unfinished line kept, the program's own rows left out.
    void the_text_is_offered_in_UTF_8_where_the_childs_bytes_are_not() {
        const QString bytesType = QString::fromUtf8("Bajty procesu bez zmian (*.txt)");
        const QString textType = QString::fromUtf8("Tekst UTF-8 (*.txt)");
        const QByteArray latin2 = "\261\352 \x1B[31mczerwony\x1B[0m\r\nz\263oto\n";
        {
            OutputView view;
            showActive(view);
            output(view, "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\n");
            QCOMPARE(saveWithDialog(view, dir.filePath("utf8.txt")), QStringList{bytesType});
        }
        SystemLocale locale;
        QString why;
        QVERIFY2(locale.enterPolishLatin2(&why), qPrintable(why));
        OutputView view;
        showActive(view);
        output(view, latin2);
        apply(view, "nnote");
        output(view, "bez ko\361ca");
        QCOMPARE(saveWithDialog(view, dir.filePath("latin2.txt"), textType),
                 (QStringList{bytesType, textType}));
        QCOMPARE(contentOf(dir.filePath("latin2.txt")),
                 QString::fromUtf8("ąę czerwony\r\nzłoto\nbez końca").toUtf8());
        QCOMPARE(saveWithDialog(view, dir.filePath("latin2-bytes.txt"), bytesType),
                 (QStringList{bytesType, textType}));
        QCOMPARE(contentOf(dir.filePath("latin2-bytes.txt")), latin2 + "bez ko\361ca");
        // With colours off the view shows the escape sequences' marks, and the text keeps them.
        view.coloursAction()->trigger();
        QCOMPARE(saveWithDialog(view, dir.filePath("latin2-escapes.txt"), textType),
                 (QStringList{bytesType, textType}));
        QCOMPARE(contentOf(dir.filePath("latin2-escapes.txt")),
                 QString::fromUtf8("ąę \x1B[31mczerwony\x1B[0m\r\nzłoto\nbez końca").toUtf8());
    }

    // A file that cannot be made is refused with its cause, in the type's error box, whichever
    // type was chosen.
    void a_text_that_cannot_be_saved_says_why() {
        SystemLocale locale;
        QString why;
        QVERIFY2(locale.enterPolishLatin2(&why), qPrintable(why));
        OutputView view;
        showActive(view);
        output(view, "\261\n");
        QString error;
        QVERIFY(!view.saveTo(dir.filePath("no/such/folder/file.txt"), &error,
                             OutputView::SaveAs::utf8Text));
        QVERIFY(!error.isEmpty());
    }

    // Tab and Shift+Tab stay in the view, which keeps them as the form's view does; Ctrl+Tab
    // and Ctrl+Shift+Tab leave it, so that the keyboard alone can get out.
    void Tab_stays_in_the_view_and_Ctrl_Tab_leaves_it() {
        QWidget window;
        auto* before = new QLineEdit(&window);
        auto* view = new OutputView(&window);
        auto* after = new QLineEdit(&window);
        QWidget::setTabOrder(before, view);
        QWidget::setTabOrder(view, after);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), view);
        QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), view);
        QTest::keyClick(view, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), after);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), before);
    }

    // "Zawijaj wiersze" breaks a long row at the view's width: it grows taller, and nothing is
    // left to scroll sideways; off again, the row is one line that scrolls.
    void wrapping_breaks_long_rows_at_the_views_width() {
        OutputView view;
        showActive(view);
        output(view, QByteArray(2000, 'w') + "\nshort\n");
        view.showPending();
        const int line = view.rowRect(1).height();
        QCOMPARE(view.rowRect(0).height(), line);
        QVERIFY(view.horizontalScrollBar()->maximum() > 0);
        QVERIFY(!view.wrapAction()->isChecked());
        view.wrapAction()->trigger();
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        QVERIFY(view.rowRect(0).height() >= 3 * line);
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
        // A click on the wrapped row's third line finds a place well into it.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          QPoint(1, view.rowRect(0).top() + line * 2 + line / 2));
        QVERIFY(view.caret().row == 0 && view.caret().byte > 10);
        view.wrapAction()->trigger();
        QCOMPARE(view.rowRect(0).height(), line);
        QVERIFY(view.horizontalScrollBar()->maximum() > 0);
    }

    // A row of 10 MB draws the slice in sight only: at its end the view shows its last bytes,
    // and the scroll bar reaches them.
    void a_huge_row_scrolls_to_its_end() {
        OutputView view;
        showActive(view);
        QByteArray huge(10'000'000, '.');
        huge.replace(huge.size() - 3, 3, "END");
        output(view, huge + "\n");
        view.showPending();
        QTest::keyClick(&view, Qt::Key_End);
        QCOMPARE(view.caret(), (Transcript::Position{0, huge.size()}));
        QScrollBar* bar = view.horizontalScrollBar();
        // At the far end of a row some ten million characters wide, not a screen or two in.
        QVERIFY2(bar->value() > huge.size() && bar->value() >= bar->maximum() - bar->pageStep(),
                 qPrintable(QString("%1 of %2").arg(bar->value()).arg(bar->maximum())));
        QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(view.selectedText(), QString("END"));
        // The end's picture holds text: the slice drawn is the one in sight.
        QVERIFY(coloursOfRow(view, 0).contains(view.palette().color(QPalette::Text).rgb()));
    }

    // The end of a huge row, in sight alone, takes its colour from a sequence millions of bytes
    // before it, also one cut by the edge of the 2 MiB blocks that hold the bytes. A background
    // fills whole cells with the colour itself.
    void a_huge_rows_end_takes_the_colour_set_far_before_data() {
        QTest::addColumn<QByteArray>("head");
        const qsizetype blockEdge = qsizetype(2) << 20;
        QTest::newRow("at the row's start") << QByteArray("\x1b[41m");
        QTest::newRow("cut by a block's edge")
            << QByteArray(blockEdge - 3, '.') + QByteArray("\x1b[41m");
    }
    void a_huge_rows_end_takes_the_colour_set_far_before() {
        QFETCH(QByteArray, head);
        OutputView view;
        showActive(view);
        output(view, head + QByteArray(3'000'000, '.') + "\n");
        view.showPending();
        QScrollBar* bar = view.horizontalScrollBar();
        bar->setValue(bar->maximum());
        QVERIFY(bar->value() > 1'000'000);
        const QRgb red = QColor("#cd0000").rgb();
        QVERIFY(coloursOfRow(view, 0).contains(red));
        view.coloursAction()->trigger();
        QVERIFY(!coloursOfRow(view, 0).contains(red));
    }

    // "Pokazuj czas" draws each row's arrival time before it, and moves the text aside.
    void the_time_shows_in_a_gutter() {
        OutputView view;
        showActive(view);
        output(view, "                    x\n");
        view.showPending();
        const QRgb text = view.palette().color(QPalette::Text).rgb();
        const QRgb grey = view.palette().color(QPalette::Disabled, QPalette::Text).rgb();
        QVERIFY(!coloursOfRow(view, 0).contains(grey));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          QPoint(1, view.rowRect(0).center().y()));
        QCOMPARE(view.caret(), (Transcript::Position{0, 0}));
        QTest::keySequence(&view, QKeySequence("Ctrl+Shift+T"));
        QVERIFY(view.timeAction()->isChecked());
        QVERIFY(coloursOfRow(view, 0).contains(grey));
        QVERIFY(coloursOfRow(view, 0).contains(text));
        // Left of the text, a click still finds the row's start.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          QPoint(1, view.rowRect(0).center().y()));
        QCOMPARE(view.caret(), (Transcript::Position{0, 0}));
    }

    // Zoom by keys and by Ctrl+wheel, back with Ctrl+0; the fixed font keeps the size.
    void zoom_and_the_fixed_font() {
        OutputView view;
        showActive(view);
        output(view, "text\n");
        view.showPending();
        const int height = view.rowRect(0).height();
        const qreal size = view.font().pointSizeF();
        QTest::keySequence(&view, QKeySequence("Ctrl++"));
        QTest::keySequence(&view, QKeySequence("Ctrl++"));
        QVERIFY(view.rowRect(0).height() > height);
        QCOMPARE(view.font().pointSizeF(), size + 2);
        QTest::keySequence(&view, QKeySequence("Ctrl+Shift+M"));
        QVERIFY(view.fixedFontAction()->isChecked());
        QVERIFY(QFontInfo(view.font()).fixedPitch());
        QCOMPARE(view.font().pointSizeF(), size + 2);
        QTest::keySequence(&view, QKeySequence("Ctrl+0"));
        QCOMPARE(view.font().pointSizeF(), size);
        QVERIFY(QFontInfo(view.font()).fixedPitch());
        QTest::keySequence(&view, QKeySequence("Ctrl+-"));
        QCOMPARE(view.font().pointSizeF(), size - 1);
        const QPoint at = view.viewport()->rect().center();
        QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), {}, {0, 240}, Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
        QCOMPARE(view.font().pointSizeF(), size + 1);
        QCOMPARE(view.verticalScrollBar()->value(), 0);
        QTest::keySequence(&view, QKeySequence("Ctrl+Shift+M"));
        QCOMPARE(view.font().family(), QFont().family());
    }

    // Scrolled back during a flood, the view stays on the rows the user chose, even while the
    // oldest rows go; back at the end, it follows again.
    void scrolled_back_during_a_flood_the_view_stays_put() {
        OutputView view;
        showActive(view, {300, 200});
        // Some 7,000 rows: the first flood drops many, the second fewer than those in sight.
        view.setBound(256 * 1024);
        int next = 0;
        auto flood = [&](int chunks) {
            for (int i = 0; i < chunks; ++i) {
                output(view, numberedLines(next, 400));
                next += 400;
                QTest::qWait(1);
            }
        };
        flood(40);
        QVERIFY(view.droppedLines() > 0);
        QScrollBar* bar = view.verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        const QPoint at = view.viewport()->rect().center();
        auto wheel = [&view, at] {
            QWheelEvent up(at, view.viewport()->mapToGlobal(at), {}, {0, 120}, Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view.viewport(), &up);
        };
        for (int i = 0; i < 10; ++i) {
            wheel();
        }
        const QString top = view.lineText(bar->value());
        QVERIFY(bar->value() > 0 && bar->value() < bar->maximum());
        // Fewer rows than the bound holds: the rows in sight stay, older ones go.
        const qint64 droppedBefore = view.droppedLines();
        flood(5);
        view.showPending();
        QVERIFY(view.droppedLines() > droppedBefore);
        QCOMPARE(view.lineText(bar->value()), top);
        QVERIFY(bar->value() < bar->maximum());
        // The wheel moves from there, and does not snap back to the end.
        wheel();
        const int scrolled = bar->value();
        QVERIFY(view.lineText(scrolled) != top);
        flood(5);
        view.showPending();
        QCOMPARE(bar->value() < bar->maximum(), true);
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        flood(5);
        QTRY_COMPARE(bar->value(), bar->maximum());
        QCOMPARE(view.lineText(view.lineCount() - 1), QString("row %1").arg(next - 1));
    }

    // The header that comes when the head of a line goes, with no row gone, moves the rows down
    // by one: the caret stays on its row.
    void the_header_of_a_cut_line_moves_the_rows_down() {
        OutputView view;
        showActive(view);
        view.setBound(64 * 1024);
        output(view, "a line\n" + QByteArray(1000, 'x'));
        QTest::keyClick(&view, Qt::Key_Down);
        QTest::keyClick(&view, Qt::Key_Right);
        QCOMPARE(view.caret(), (Transcript::Position{1, 1}));
        for (int i = 0; i < 40; ++i) {
            output(view, QByteArray(4096, 'y'));
        }
        QCOMPARE(view.transcript().kind(0), Transcript::RowKind::header);
        QVERIFY(view.transcript().kind(view.lineCount() - 1) == Transcript::RowKind::child);
        QCOMPARE(view.caret().row, qsizetype(view.lineCount() - 1));
    }

    // A jump to the middle of 10,000,000 rows draws the rows there, as a view that holds only
    // those rows draws them.
    void a_jump_into_ten_million_rows_paints_the_rows_there() {
        constexpr int total = 10'000'000;
        constexpr int target = 6'543'210;
        OutputView many;
        OutputView few;
        for (OutputView* view : {&many, &few}) {
            view->resize(400, 300);
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view));
        }
        // Beyond the default bound, which holds some 7 million such rows.
        many.setBound(std::size_t(1) << 30);
        for (int i = 0; i < total; i += 100'000) {
            output(many, numberedLines(i, 100'000));
        }
        output(few, numberedLines(target, 100));
        many.showPending();
        few.showPending();
        QCOMPARE(many.lineCount(), total);
        many.verticalScrollBar()->setValue(target);
        few.verticalScrollBar()->setValue(0);
        QCOMPARE(many.lineText(target), QString("row %1").arg(target));
        QCOMPARE(many.viewport()->grab().toImage(), few.viewport()->grab().toImage());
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
