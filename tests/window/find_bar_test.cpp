// The find bar over a view: Ctrl+F opens it at the view's bottom edge, typing searches the
// transcript as the child's bytes, Enter and F3 go on, Shift+F3 goes back, the case switch and
// Escape do what they say. The view here is a small one of the test's own that has the three
// calls the bar uses, over a real transcript.

#include "FindBar.h"
#include "OutputView.h"
#include "Transcript.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include "SystemLocale.h"
#endif

namespace {

// Where a view puts its caret when it selects bytes.
enum class CaretAfterSelecting { atEnd, atStart };

class StandInView : public QWidget {
  public:
    explicit StandInView(CaretAfterSelecting caretGoes = CaretAfterSelecting::atEnd)
        : caretGoes(caretGoes) {
        setFocusPolicy(Qt::StrongFocus);
    }

    Transcript model;
    Transcript::Position at;
    struct Selection {
        Transcript::Position start;
        qsizetype length;
        friend bool operator==(const Selection&, const Selection&) = default;
    };
    std::optional<Selection> selection;

    const Transcript& transcript() const { return model; }
    Transcript::Position caret() const { return at; }
    void selectBytes(Transcript::Position start, qsizetype length) {
        selection = Selection{start, length};
        at = caretGoes == CaretAfterSelecting::atEnd
                 ? Transcript::Position{start.row, start.byte + length}
                 : start;
    }

  private:
    CaretAfterSelecting caretGoes;
};

using Selection = StandInView::Selection;

} // namespace

Q_DECLARE_METATYPE(CaretAfterSelecting)
Q_DECLARE_METATYPE(std::optional<Selection>)

namespace QTest {
template <> char* toString(const std::optional<Selection>& selection) {
    if (!selection) {
        return qstrdup("no selection");
    }
    return qstrdup(QByteArray("row ") + QByteArray::number(selection->start.row) + " byte " +
                   QByteArray::number(selection->start.byte) + " length " +
                   QByteArray::number(selection->length));
}
} // namespace QTest

class FindBarTest : public QObject {
    Q_OBJECT

  private:
    // A window holding the view above another widget, as the main window holds its view.
    struct Window {
        explicit Window(CaretAfterSelecting caretGoes = CaretAfterSelecting::atEnd)
            : view(new StandInView(caretGoes)), below(new QLineEdit) {
            auto* layout = new QVBoxLayout(&top);
            layout->addWidget(view);
            layout->addWidget(below);
            bar = new FindBar(view, FindTarget::of(view));
            top.resize(400, 300);
            top.show();
        }
        QLineEdit* needle() const { return bar->findChild<QLineEdit*>(); }
        QCheckBox* caseSwitch() const { return bar->findChild<QCheckBox*>(); }
        bool saysNotFound() const {
            const QLabel* label = bar->findChild<QLabel*>();
            return label != nullptr && label->isVisible();
        }

        QWidget top;
        StandInView* view;
        QLineEdit* below;
        FindBar* bar = nullptr;
    };

    // The window takes the keyboard: on an X server without a window manager it must ask for
    // the focus once it is shown.
    static bool activate(Window& window) {
        if (!QTest::qWaitForWindowExposed(&window.top)) {
            return false;
        }
        window.top.activateWindow();
        window.view->setFocus();
        return QTest::qWaitForWindowActive(&window.top);
    }

    // Types letters beyond ASCII, which QTest::keyClicks takes only as ASCII.
    static void type(QWidget* widget, const QString& text) {
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    static void open(Window& window) {
        QTest::keyClick(window.view, Qt::Key_F, Qt::ControlModifier);
    }

  private slots:
    void ctrl_f_opens_the_bar_over_the_views_bottom_edge_and_keeps_the_layout() {
        Window window;
        QVERIFY(activate(window));
        const QRect viewBefore = window.view->geometry();
        const QRect belowBefore = window.below->geometry();
        QVERIFY(window.bar->isHidden());
        open(window);
        QVERIFY(window.bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), window.needle());
        QCOMPARE(window.bar->parentWidget(), window.view);
        QCOMPARE(window.bar->geometry().bottom(), window.view->rect().bottom());
        QCOMPARE(window.bar->width(), window.view->width());
        QCOMPARE(window.view->geometry(), viewBefore);
        QCOMPARE(window.below->geometry(), belowBefore);

        window.top.resize(600, 500);
        QTRY_COMPARE(window.bar->width(), window.view->width());
        QCOMPARE(window.bar->geometry().bottom(), window.view->rect().bottom());
    }

    // Tab walks the bar's controls from left to right, then leaves for what follows the view,
    // although the bar makes its controls only when it first opens.
    void tab_walks_the_bar_then_leaves_it_for_what_follows_the_view() {
        Window window;
        QVERIFY(activate(window));
        open(window);
        QCOMPARE(QApplication::focusWidget(), window.needle());
        QStringList walked;
        for (int step = 0; step < 5; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused != nullptr);
            if (focused == window.below) {
                walked << QStringLiteral("below");
            } else if (focused->parentWidget() == window.bar) {
                const auto* button = qobject_cast<QAbstractButton*>(focused);
                walked << (button != nullptr && !button->toolTip().isEmpty()
                               ? button->toolTip()
                               : focused->metaObject()->className());
            } else {
                walked << QStringLiteral("elsewhere: ") + focused->metaObject()->className();
            }
        }
        QCOMPARE(walked,
                 (QStringList{QString::fromUtf8("Poprzedni (Shift+F3)"),
                              QString::fromUtf8("Następny (F3)"), QStringLiteral("QCheckBox"),
                              QStringLiteral("Zamknij (Escape)"), QStringLiteral("below")}));
    }

    void the_find_action_is_offered_for_the_menu_with_its_shortcut() {
        Window window;
        QAction* action = window.bar->findAction();
        QCOMPARE(action->text(), QStringLiteral("Szukaj..."));
        QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
        action->trigger();
        QVERIFY(window.bar->isVisible());
    }

    void escape_closes_the_bar_and_gives_the_focus_back_to_the_view() {
        Window window;
        QVERIFY(activate(window));
        open(window);
        QTest::keyClicks(window.needle(), "beta");
        QTest::keyClick(window.needle(), Qt::Key_Escape);
        QVERIFY(window.bar->isHidden());
        QCOMPARE(QApplication::focusWidget(), window.view);
        // From the case switch too.
        open(window);
        window.caseSwitch()->setFocus();
        QTest::keyClick(window.caseSwitch(), Qt::Key_Escape);
        QVERIFY(window.bar->isHidden());
    }

    // Rows: 0 "alpha", 1 "beta alpha", 2 "gamma"; the caret at the start. Keys go to the bar's
    // field; each step's selection is checked.
    void keys_go_from_match_to_match_data() {
        QTest::addColumn<CaretAfterSelecting>("caretGoes");
        for (const auto& [name, caretGoes] :
             {std::pair{"caret at the match's end", CaretAfterSelecting::atEnd},
              std::pair{"caret at the match's start", CaretAfterSelecting::atStart}}) {
            QTest::newRow(name) << caretGoes;
        }
    }
    void keys_go_from_match_to_match() {
        QFETCH(CaretAfterSelecting, caretGoes);
        Window window(caretGoes);
        window.view->model.appendOutput("alpha\nbeta alpha\ngamma\n", 0);
        QVERIFY(activate(window));
        open(window);
        QLineEdit* needle = window.needle();
        const auto selected = [&] { return window.view->selection; };
        const auto match = [](qsizetype row, qsizetype byte) {
            return std::optional(Selection{{row, byte}, 5});
        };

        QTest::keyClicks(needle, "al");
        QCOMPARE(selected(), (std::optional(Selection{{0, 0}, 2})));
        // The needle grows at the match it has.
        QTest::keyClicks(needle, "pha");
        QCOMPARE(selected(), match(0, 0));
        QTest::keyClick(needle, Qt::Key_Return);
        QCOMPARE(selected(), match(1, 5));
        // Past the last match, the first again.
        QTest::keyClick(needle, Qt::Key_F3);
        QCOMPARE(selected(), match(0, 0));
        QTest::keyClick(needle, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(selected(), match(1, 5));
        QTest::keyClick(needle, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(selected(), match(0, 0));
        QTest::keyClick(needle, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(selected(), match(1, 5));
        QVERIFY(!window.saysNotFound());
    }

    void f3_searches_from_where_the_user_put_the_caret() {
        Window window;
        window.view->model.appendOutput("alpha\nbeta alpha\ngamma alpha\n", 0);
        QVERIFY(activate(window));
        open(window);
        QTest::keyClicks(window.needle(), "alpha");
        QCOMPARE(window.view->selection, (std::optional(Selection{{0, 0}, 5})));
        window.view->at = {2, 0};
        QTest::keyClick(window.needle(), Qt::Key_F3);
        QCOMPARE(window.view->selection, (std::optional(Selection{{2, 6}, 5})));
    }

    void f3_with_the_bar_closed_opens_it_and_goes_on() {
        Window window;
        window.view->model.appendOutput("one\ntwo one\n", 0);
        QVERIFY(activate(window));
        open(window);
        QTest::keyClicks(window.needle(), "one");
        QTest::keyClick(window.needle(), Qt::Key_Escape);
        QVERIFY(window.bar->isHidden());
        QTest::keyClick(window.view, Qt::Key_F3);
        QVERIFY(window.bar->isVisible());
        QCOMPARE(window.view->selection, (std::optional(Selection{{1, 4}, 3})));
    }

    void the_case_switch_tells_letters_apart() {
        Window window;
        window.view->model.appendOutput("Hello\nhello\nHELLO\n", 0);
        QVERIFY(activate(window));
        open(window);
        QTest::keyClicks(window.needle(), "hello");
        QCOMPARE(window.view->selection, (std::optional(Selection{{0, 0}, 5})));
        window.view->at = {0, 0};
        window.caseSwitch()->setChecked(true);
        QCOMPARE(window.view->selection, (std::optional(Selection{{1, 0}, 5})));
        QTest::keyClick(window.needle(), Qt::Key_F3);
        // The only match is the one shown: found again.
        QCOMPARE(window.view->selection, (std::optional(Selection{{1, 0}, 5})));
    }

    void a_needle_that_is_nowhere_says_so_and_leaves_the_selection() {
        Window window;
        window.view->model.appendOutput("alpha\n", 0);
        window.view->model.appendNote(QStringLiteral("grey note"), 0);
        QVERIFY(activate(window));
        open(window);
        QTest::keyClicks(window.needle(), "alp");
        const auto before = window.view->selection;
        QVERIFY(before.has_value());
        QTest::keyClicks(window.needle(), "x");
        QVERIFY(window.saysNotFound());
        QCOMPARE(window.view->selection, before);
        QTest::keyClick(window.needle(), Qt::Key_Backspace);
        QVERIFY(!window.saysNotFound());
        // An empty needle searches nothing and says nothing.
        window.needle()->clear();
        QTest::keyClick(window.needle(), Qt::Key_Return);
        QVERIFY(!window.saysNotFound());
        // The program's own rows are searched as well.
        QTest::keyClicks(window.needle(), "grey");
        QCOMPARE(window.view->selection, (std::optional(Selection{{1, 0}, 4})));
    }

    // Types `needle` into a fresh window's bar over a row of `bytes`: the match is `expected`.
    static void expectFound(const QByteArray& bytes, const QString& needle, Selection expected) {
        Window window;
        window.view->model.appendOutput(bytes.toStdString(), 0);
        QVERIFY(activate(window));
        open(window);
        type(window.needle(), needle);
        QCOMPARE(window.view->selection, std::optional(expected));
    }

    // The needle is searched as the child's bytes: in the locale's codeset, UTF-8 or Latin-2, on
    // POSIX, and in the console's code page on Windows.
    void the_needle_is_searched_in_the_childs_encoding() {
#ifdef _WIN32
        const UINT console = ::GetConsoleOutputCP();
        const UINT codePage = console != 0 ? console : ::GetOEMCP();
        if (codePage != 437 && codePage != 852) {
            QSKIP("a code page other than 437 and 852");
        }
        // Both have é at 0x82 and ü at 0x81.
        expectFound("x \x82\x81\n", QString::fromUtf8("éü"), {{0, 2}, 2});
#else
        expectFound("x za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\n", QString::fromUtf8("zażółć"),
                    {{0, 2}, 10});
        if (QTest::currentTestFailed()) {
            return;
        }
        SystemLocale locale;
        QString why;
        QVERIFY2(locale.enterPolishLatin2(&why), qPrintable(why));
        expectFound("x \261\352\n", QString::fromUtf8("ąę"), {{0, 2}, 2});
#endif
    }

    // The window's own view offers the bar in its menu, Ctrl+F opens it from the input line
    // below, where the user most often is, and the match is the view's selection.
    void the_output_view_offers_the_bar_and_selects_its_match() {
        QWidget top;
        auto* layout = new QVBoxLayout(&top);
        auto* view = new OutputView;
        auto* input = new QLineEdit;
        layout->addWidget(view);
        layout->addWidget(input);
        top.resize(400, 300);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&top));
        view->appendOutput("alpha\nbeta gamma\ngamma\n");
        view->showPending();
        input->setFocus();

        QTest::keyClick(input, Qt::Key_F, Qt::ControlModifier);
        auto* bar = view->findChild<FindBar*>();
        QVERIFY(bar != nullptr);
        QVERIFY(bar->isVisible());
        QTest::keyClicks(bar->findChild<QLineEdit*>(), "gamma");
        QCOMPARE(view->selectedText(), QStringLiteral("gamma"));
        QVERIFY(view->caret().row == 1);
        QTest::keyClick(bar->findChild<QLineEdit*>(), Qt::Key_F3);
        QCOMPARE(view->selectedText(), QStringLiteral("gamma"));
        QVERIFY(view->caret().row == 2);

        QStringList offered;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu != nullptr) {
                for (const QAction* action : menu->actions()) {
                    offered << action->text();
                }
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, {10, 10},
                                view->viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(view->viewport(), &event);
        QVERIFY2(offered.contains(QStringLiteral("Szukaj...")), qPrintable(offered.join(", ")));
    }

    // Over the output view the bar lies on the viewport's bottom edge: the horizontal scrollbar
    // and the frame below it would otherwise cover the lower half of the needle and the case
    // switch. It stays there as the window is resized.
    void the_bar_over_the_output_view_is_not_covered_by_its_scrollbar() {
        QWidget top;
        auto* layout = new QVBoxLayout(&top);
        auto* view = new OutputView;
        layout->addWidget(view);
        top.resize(400, 300);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        view->appendOutput(std::string(2000, 'x') + "\n");
        view->showPending();
        view->findChild<FindBar*>()->open();
        auto* bar = view->findChild<FindBar*>();
        QVERIFY(bar->isVisible());
        for (const QSize size : {QSize(400, 300), QSize(700, 450), QSize(320, 200)}) {
            top.resize(size);
            QTRY_COMPARE(bar->width(), view->viewport()->width());
            const QRect scrollBar(view->horizontalScrollBar()->mapTo(view, QPoint(0, 0)),
                                  view->horizontalScrollBar()->size());
            QVERIFY(view->horizontalScrollBar()->isVisible());
            QVERIFY2(!bar->geometry().intersects(scrollBar),
                     qPrintable(QString("at %1x%2").arg(size.width()).arg(size.height())));
            QCOMPARE(bar->geometry().bottom(), view->viewport()->geometry().bottom());
            QCOMPARE(bar->geometry().left(), view->viewport()->geometry().left());
        }
    }
};

QTEST_MAIN(FindBarTest)
#include "find_bar_test.moc"
