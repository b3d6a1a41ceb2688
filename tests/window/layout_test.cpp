// The window's layout, its edges when resized, the tab order, Enter in the fields and the
// output view's behaviour for the user.

#include "Desktop.h"
#include "DesktopFonts.h"
#include "Unit1.h"
#include "ViewLines.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextBlock>

// Drives a real TForm1 through its widgets, with synthetic key presses and resizes, and checks
// geometry, text, focus and scroll positions. Qt Test calls init() and cleanup() around each test
// function and each of its data rows, so a test starts with a newly built, exposed window and
// leaves no input history, focus or size behind. A slot ending in _data fills the table from which
// the slot of the same name fetches its values. The private helpers measure captions, look
// controls up by object name and fill the output view. Tests of focus activate the window first
// and wait, since activation arrives as an event.
class LayoutTest : public QObject {
    Q_OBJECT

  private:
    // Owns the form and, through it, the child widgets; a widget pointer taken in a test is dead
    // once this is reset or replaced.
    std::unique_ptr<TForm1> window;

    // Every label's text within the left margin and its design end, every button's caption
    // within its button less the style's frame and margin, all at `font`.
    bool fits(const QFont& font) {
        const QFontMetrics metrics(font);
        // The larger of the two measures counts: a slanted or overhanging glyph can draw past its
        // advance, while trailing space adds to the advance but not to the drawn box.
        auto width = [&](const QString& text) {
            return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).width());
        };
        for (auto* label : window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            // The room is taken from the label's right end, not its width, since the left end
            // moves with the font. QRect::right() is the last pixel inside, hence the + 1: a label
            // at x 12, 97 wide, has right() 108, so 108 + 1 - 12 leaves 97 px for the text.
            if (width(label->text()) > label->geometry().right() + 1 - 12 ||
                metrics.height() > label->height()) {
                return false;
            }
        }
        for (auto* button : window->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
            // Filled from the button so that the style gives its metrics for this very button, in
            // its present state.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // The button margin is already the sum for both sides, so it counts once; the frame
            // width is for one side, so it counts twice.
            const int margins =
                button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button) +
                2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
            if (width(button->text()) + margins > button->width() ||
                metrics.height() + margins > button->height()) {
                return false;
            }
        }
        return true;
    }

    // Returns null for an unknown name, so callers check before use.
    QWidget* control(const QString& name) { return window->findChild<QWidget*>(name); }
    // Each line carries 300 x's after its number, which makes it wider than the view, and the
    // number keeps the lines distinct.
    void fill(int lines) {
        std::vector<std::string> text;
        for (int i = 0; i < lines; ++i) {
            text.push_back("line " + std::to_string(i) + std::string(300, 'x'));
        }
        for (const std::string& line : text) {
            window->Memo1->appendOutput(line + "\n");
        }
        // On the scroll bars now, not at the next frame.
        window->Memo1->showPending();
    }

  private slots:
    // Waits for exposure because geometry, scroll bars and key events are only dependable once the
    // window is really on the screen.
    void init() {
        window = std::make_unique<TForm1>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // A failed check returns from the test at once, so the window is destroyed here and not at the
    // end of each test.
    void cleanup() { window.reset(); }

    void window_opens_with_caption_size_font_centred() {
        QCOMPARE(window->windowTitle(), QString("Pipe control"));
        QCOMPARE(window->size(), QSize(701, 580));
        // The design's face where the desktop has it as an outline font, never a bitmap font,
        // which could not take the fitted size.
        QCOMPARE(window->font().families(), designFontFamilies());
        // QFontInfo tells which font the request was resolved to; the window's own font would only
        // repeat the families asked for.
        QVERIFY(QFontDatabase::isSmoothlyScalable(QFontInfo(window->font()).family()));
        QVERIFY(window->font().pixelSize() <= 11);
        const QPoint centre = window->screen()->availableGeometry().center();
        // Halving odd and even sizes rounds differently, so one pixel off in both directions still
        // passes: 1 + 1 = 2.
        QVERIFY2((window->geometry().center() - centre).manhattanLength() <= 2,
                 qPrintable(QString("window centre %1,%2, screen centre %3,%4")
                                .arg(window->geometry().center().x())
                                .arg(window->geometry().center().y())
                                .arg(centre.x())
                                .arg(centre.y())));
        QCOMPARE(window->Edit2->text(), QString::fromLocal8Bit(defaultExecutable()));
    }

    // Geometry at 701 x 580, after widening by 100 and after heightening by 80.
    void controls_follow_their_edges_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("design");
        QTest::addColumn<QRect>("wider");
        QTest::addColumn<QRect>("taller");
        // The name serves twice, as the row's tag in the test log and as the object name to look
        // up.
        auto row = [](const char* name, const char* text, QRect d, QRect w, QRect t) {
            QTest::newRow(name) << QString(name) << QString(text) << d << w << t;
        };
        // The only control that grows both ways: 604 + 100 = 704 wide, 455 + 80 = 535 high. Edit1
        // below it grows in width but moves down with the bottom edge, 554 + 80 = 634, and Button1
        // moves with the right edge too, 621 + 100 = 721.
        row("Memo1", "", {12, 96, 604, 455}, {12, 96, 704, 455}, {12, 96, 604, 535});
        row("Edit1", "", {12, 554, 604, 21}, {12, 554, 704, 21}, {12, 634, 604, 21});
        row("Button1", "Wyslij", {621, 554, 75, 24}, {721, 554, 75, 24}, {621, 634, 75, 24});
        // The upper fields stretch sideways and ignore the height; the buttons to their right keep
        // their size and move by the full 100, so the gaps between them stay the same.
        row("Edit2", defaultExecutable(), {116, 12, 333, 21}, {116, 12, 433, 21},
            {116, 12, 333, 21});
        row("Button2", "Uruchom", {536, 12, 75, 53}, {636, 12, 75, 53}, {536, 12, 75, 53});
        row("Button3", "Zabij proces", {616, 12, 75, 53}, {716, 12, 75, 53}, {616, 12, 75, 53});
        row("Edit3", "", {116, 68, 333, 21}, {116, 68, 433, 21}, {116, 68, 333, 21});
        row("Button4", "Wybierz plik...", {456, 68, 75, 25}, {556, 68, 75, 25}, {456, 68, 75, 25});
        row("Button5", "Przeslij", {536, 68, 75, 25}, {636, 68, 75, 25}, {536, 68, 75, 25});
        row("Button6", "Wybierz...", {456, 12, 75, 25}, {556, 12, 75, 25}, {456, 12, 75, 25});
        row("Edit4", "", {116, 40, 333, 21}, {116, 40, 433, 21}, {116, 40, 333, 21});
        // Tied to the bottom right corner like Button1, so it moves by 100 in one case and by 80
        // in the other.
        row("Button7", "Odczytaj", {621, 527, 75, 25}, {721, 527, 75, 25}, {621, 607, 75, 25});
    }
    void controls_follow_their_edges() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, design);
        QFETCH(QRect, wider);
        QFETCH(QRect, taller);
        QWidget* c = control(name);
        QVERIFY(c != nullptr);
        // Memo1 is neither a button nor a line edit, so its text column is not compared.
        if (auto* button = qobject_cast<QPushButton*>(c)) {
            QCOMPARE(button->text(), text);
        } else if (auto* edit = qobject_cast<QLineEdit*>(c)) {
            QCOMPARE(edit->text(), text);
        }
        QCOMPARE(c->geometry(), design);
        window->resize(801, 580);
        QCOMPARE(c->geometry(), wider);
        // Takes the width back to 701 while adding height, so this also shows that the earlier
        // widening left nothing behind.
        window->resize(701, 660);
        QCOMPARE(c->geometry(), taller);
        // Down to the narrowest and back: the distances are kept, not worn away.
        window->resize(489, 300);
        window->resize(701, 580);
        QCOMPARE(c->geometry(), design);
    }

    // A label ends where the layout puts its end, shows its whole text and never moves.
    void labels_stay_and_show_their_text_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("design");
        QTest::newRow("Label1") << "Label1"
                                << "Sciezka do procesu:" << QRect(12, 16, 97, 13);
        QTest::newRow("Label2") << "Label2"
                                << "Przeslij plik:" << QRect(56, 72, 54, 13);
        QTest::newRow("Label3") << "Label3"
                                << "Parametry wywolania:" << QRect(12, 44, 102, 13);
    }
    void labels_stay_and_show_their_text() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, design);
        auto* label = window->findChild<QLabel*>(name);
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        const QRect placed = label->geometry();
        // A label that already starts at the window's left edge has no more room to grow, so it
        // alone may be narrower than its text.
        QVERIFY(placed.width() >= label->fontMetrics().horizontalAdvance(text) || placed.x() == 0);
        // The left end and the width depend on the font and are left out; only the right end is
        // fixed. Label2, at x 56 and 54 wide in the design, must end at pixel 109 whatever its
        // text measures.
        QCOMPARE(placed.right(), design.right());
        QCOMPARE(placed.top(), design.top());
        QCOMPARE(placed.height(), design.height());
        QVERIFY(placed.right() < window->Edit2->x());
        window->resize(900, 700);
        QCOMPARE(label->geometry(), placed);
    }

    // With each of Debian's common sans fonts as the desktop's font, every label fits
    // between the left margin and its field and every caption inside its button, at the design's
    // 11 px or, where that is too wide, at the largest size that fits.
    void captions_fit_with_each_font_data() { addDesktopFontRows(); }
    void captions_fit_with_each_font() {
        QFETCH(QString, file);
        QFETCH(QString, family);
        // addApplicationFont() gives -1 on failure. The font stays registered for the rest of the
        // run.
        QVERIFY2(QFontDatabase::addApplicationFont(file) >= 0, qPrintable(file + " not loaded"));
        const QFont desktopFont = QApplication::font();
        QApplication::setFont(QFont(family));
        // The form picks its font while it is built, so the application font is changed only
        // around this line. It is put back before the next check, which could return early and
        // leave the font to later rows. The window from init() is destroyed once the new one is
        // complete.
        window = std::make_unique<TForm1>();
        QApplication::setFont(desktopFont);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // fontconfig may add the foundry: "Nimbus Sans [urw]".
        QVERIFY2(QFontInfo(window->font()).family().startsWith(family),
                 qPrintable(QFontInfo(window->font()).family()));

        const int size = window->font().pixelSize();
        QVERIFY(size <= 11);
        QVERIFY2(fits(window->font()), qPrintable(QString("does not fit at %1 px").arg(size)));
        // Fitting at the chosen size does not show that it is the largest, so the next pixel size
        // must fail: at 9 px, 10 px has to be too wide or too high. At 11 px the cap is reached
        // and there is nothing larger to try.
        if (size < 11) {
            QFont larger = window->font();
            larger.setPixelSize(size + 1);
            QVERIFY2(!fits(larger), qPrintable(QString("%1 px would fit too").arg(size + 1)));
        }
        // Stricter than the test with the default font: no label may start left of the margin, not
        // even one at x 0.
        for (auto* label : window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(label->x() >= 12, qPrintable(label->objectName()));
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        }
        qInfo("%s: %d px", qPrintable(family), size);
    }

    void typing_starts_in_the_input_line() {
        // The window's own focus widget is set before the window is active; the application's
        // follows only after activation, hence the wait below.
        QCOMPARE(window->focusWidget(), window->Edit1);
        QApplication::setActiveWindow(window.get());
        QTRY_COMPARE(QApplication::focusWidget(), window->Edit1);
        QTest::keyClicks(QApplication::focusWidget(), "first");
        QCOMPARE(window->Edit1->text(), QString("first"));
    }

    // Up and Down go through the lines sent, as in a shell; Down past the newest gives back
    // what was being typed. Typed text picks the lines that begin with it, and a line recalled
    // does not narrow the choice further. Without a controller "Wyslij" still takes the line.
    void up_and_down_go_through_the_lines_sent_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("upwards");
        QTest::addColumn<QStringList>("downwards");
        // The lines sent are one, two, an empty one, two and three. The empty line and the
        // repeated two give no step of their own, so the third Up reaches one and the fourth stays
        // there. Down then passes two and three and ends at the empty text typed.
        QTest::newRow("nothing typed: every line")
            << "" << QStringList({"three", "two", "one", "one"})
            << QStringList({"two", "three", "", ""});
        // Up skips one, which does not begin with t, and stops at two. The choice stays with t
        // although the field now shows three; otherwise the second Up would find nothing.
        QTest::newRow("a prefix of two lines") << "t" << QStringList({"three", "two", "two", "two"})
                                               << QStringList({"three", "t", "t", "t"});
        QTest::newRow("a prefix of the oldest line")
            << "o" << QStringList({"one", "one", "one", "one"})
            << QStringList({"o", "o", "o", "o"});
        QTest::newRow("a whole line") << "two" << QStringList({"two", "two", "two", "two"})
                                      << QStringList({"two", "two", "two", "two"});
        QTest::newRow("no line begins so")
            << "x" << QStringList({"x", "x", "x", "x"}) << QStringList({"x", "x", "x", "x"});
    }
    void up_and_down_go_through_the_lines_sent() {
        QFETCH(QString, typed);
        QFETCH(QStringList, upwards);
        QFETCH(QStringList, downwards);
        InputLine* line = window->Edit1;
        for (const char* sent : {"one", "two", "", "two", "three"}) {
            QTest::keyClicks(line, sent);
            QTest::keyClick(line, Qt::Key_Return);
        }
        QTest::keyClicks(line, typed);
        QStringList seen;
        // Four presses for at most three lines, so the last one also tests that the end holds and
        // does not wrap round.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(line, Qt::Key_Up);
            seen << line->text();
        }
        QCOMPARE(seen, upwards);
        seen.clear();
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(line, Qt::Key_Down);
            seen << line->text();
        }
        QCOMPARE(seen, downwards);
    }

    // A recalled line that is sent again comes back first, and the next prefix is the new text.
    void a_line_sent_again_comes_back_first() {
        InputLine* line = window->Edit1;
        for (const char* sent : {"one", "two", "three"}) {
            QTest::keyClicks(line, sent);
            QTest::keyClick(line, Qt::Key_Return);
        }
        // Two Ups reach two, and Return sends it again, so the next Up must give two and not
        // three.
        QTest::keyClick(line, Qt::Key_Up);
        QTest::keyClick(line, Qt::Key_Up);
        QTest::keyClick(line, Qt::Key_Return);
        QTest::keyClick(line, Qt::Key_Up);
        QCOMPARE(line->text(), QString("two"));
        QTest::keyClick(line, Qt::Key_Down);
        line->clear();
        // With two now the newest, th must pass over it to reach three, which shows that the
        // prefix is taken from the new text and not from the earlier recall.
        QTest::keyClicks(line, "th");
        QTest::keyClick(line, Qt::Key_Up);
        QCOMPARE(line->text(), QString("three"));
    }

    // The narrowest width of the design, and the lowest height at which the controls still
    // lie apart; no upper limit.
    void smallest_size_keeps_every_control_apart() {
        // A size below the minimum is raised to it, so asking for too little reveals both lower
        // limits.
        window->resize(300, 1);
        QCOMPARE(window->size(), QSize(489, 149));
        // Anchored names and direct children only, so the inner widgets of Memo1 are not counted:
        // 1 + 4 + 7 + 3 = 15.
        const QList<QWidget*> controls = window->findChildren<QWidget*>(
            QRegularExpression("^(Memo1|Edit[1-4]|Button[1-7]|Label[1-3])$"),
            Qt::FindDirectChildrenOnly);
        QCOMPARE(controls.size(), 15);
        for (QWidget* control : controls) {
            // A control shrunk to 0 by 0 intersects nothing, so the overlap check alone would let
            // it pass.
            QVERIFY2(!control->geometry().isEmpty(), qPrintable(control->objectName()));
            for (QWidget* other : controls) {
                QVERIFY2(control == other || !control->geometry().intersects(other->geometry()),
                         qPrintable(control->objectName() + " overlaps " + other->objectName()));
            }
        }
        window->resize(3000, 2000);
        QCOMPARE(window->size(), QSize(3000, 2000));
    }

    void tab_moves_through_the_table_order_and_stays_in_Memo1() {
        QApplication::setActiveWindow(window.get());
        window->Edit1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), window->Edit1);
        // This order is not that of the positions: Edit3 at y 68 comes before Edit4 at y 40. Edit1
        // is missing because the walk starts from it.
        const QStringList order = {"Button1", "Edit2",   "Button2", "Button3", "Edit3", "Button4",
                                   "Button5", "Button6", "Edit4",   "Button7", "Memo1"};
        for (const QString& next : order) {
            // Sent to whichever widget has the focus now, so each step depends on the one before
            // and the first wrong stop ends the test.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), next);
        }
        QTest::keyClick(window->Memo1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window->Memo1);
        QTest::keyClick(window->Memo1, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), window->Memo1);
        // Neither key may have put a tab or a row into the view.
        QCOMPARE(window->Memo1->lineCount(), 0);
        // Ctrl+Tab still leaves it, so the keyboard alone can get out.
        QTest::keyClick(window->Memo1, Qt::Key_Tab, Qt::ControlModifier);
        // Memo1 is last in the order, so leaving it forwards wraps round to Edit1.
        QCOMPARE(QApplication::focusWidget(), window->Edit1);
        QTest::keyClick(window->Edit1, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), window->Memo1);
        QTest::keyClick(window->Memo1, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), window->Button7);
    }

    // Without a controller "Wyslij" only empties the input line, which shows that it ran.
    void enter_in_each_field_runs_Wyslij_data() {
        QTest::addColumn<QString>("field");
        for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4"}) {
            QTest::newRow(name) << QString(name);
        }
    }
    void enter_in_each_field_runs_Wyslij() {
        QFETCH(QString, field);
        auto* edit = window->findChild<QLineEdit*>(field);
        window->Edit1->setText("typed");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(window->Edit1->text(), QString());
        // Typed again because the first key emptied it. Return and the keypad's Enter are
        // different key codes and both must work.
        window->Edit1->setText("typed");
        QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(window->Edit1->text(), QString());
    }

    void Memo1_cannot_be_edited_but_can_be_selected_and_scrolled() {
        OutputView* memo = window->Memo1;
        // Enough rows to overflow the view, and long enough ones, so that both scroll bars have a
        // range to move in.
        fill(200);
        memo->setFocus();
        const QStringList before = viewLines(*window->Memo1);
        QTest::keyClicks(memo, "typed");
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClick(memo, Qt::Key_Backspace);
        QTest::keyClick(memo, Qt::Key_Delete);
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(viewLines(*window->Memo1), before);

        QScrollBar* vertical = memo->verticalScrollBar();
        QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(vertical->value(), 0);
        QTest::keyClick(memo, Qt::Key_PageDown);
        QVERIFY(vertical->value() > 0);
        // Extends the selection from the cursor by one row, so it holds that row and its line
        // break; the break is cut off before the row is looked up.
        QTest::keyClick(memo, Qt::Key_Down, Qt::ShiftModifier);
        const QString row = memo->selectedText();
        QVERIFY2(row.endsWith('\n') && before.contains(row.chopped(1)), qPrintable(row));
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        // join() puts breaks only between rows, while the selection also has one after the last.
        QCOMPARE(memo->selectedText(), before.join('\n') + '\n');

        // Long lines are not wrapped: they scroll sideways.
        const QRect first = memo->rowRect(vertical->value());
        // The scroll value serves as the index of the top row. QRect::bottom() is the last pixel
        // inside, so the next row starts one below it, with no gap or overlap.
        QCOMPARE(memo->rowRect(vertical->value() + 1).top(), first.bottom() + 1);
        QScrollBar* horizontal = memo->horizontalScrollBar();
        QVERIFY(horizontal->maximum() > 0);
        // Back to the start of the first row, so that End has to travel right and drag the view
        // with it.
        QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_End);
        QVERIFY(horizontal->value() > 0);
    }

    void Memo1_shows_both_scroll_bars_even_when_empty() {
        // isVisible() is true only if the parents are shown too, so this relies on the window
        // shown by init().
        QVERIFY(window->Memo1->verticalScrollBar()->isVisible());
        QVERIFY(window->Memo1->horizontalScrollBar()->isVisible());
    }
};

// Supplies main() with the QApplication that widgets need. The .moc include after it is required
// because a Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
