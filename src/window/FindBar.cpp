#include "FindBar.h"

#include "LocalText.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

// An action of the view whose shortcut works anywhere in the view's window, as the user types
// in the input line as often as not.
QAction* addViewAction(QWidget* view, const QString& text, const QKeySequence& key) {
    auto* action = new QAction(text, view);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    view->addAction(action);
    return action;
}

QToolButton* stepButton(QWidget* parent, Qt::ArrowType arrow, const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

// Where the bar lies: over a scroll area's viewport, so that its scrollbars and frame never
// cover the bar, else over the whole view.
QWidget* shownOverOf(QWidget* view) {
    auto* scrollArea = qobject_cast<QAbstractScrollArea*>(view);
    return scrollArea != nullptr ? scrollArea->viewport() : view;
}

} // namespace

FindBar::FindBar(QWidget* view, FindTarget target)
    : QWidget(view), view(view), shownOver(shownOverOf(view)), target(std::move(target)),
      openAction(
          addViewAction(view, QStringLiteral("Szukaj..."), QKeySequence(Qt::CTRL | Qt::Key_F))) {
    setAutoFillBackground(true);
    connect(openAction, &QAction::triggered, this, &FindBar::open);
    connect(addViewAction(view, QString::fromUtf8("Następny"), QKeySequence(Qt::Key_F3)),
            &QAction::triggered, this, &FindBar::findNext);
    connect(addViewAction(view, QStringLiteral("Poprzedni"), QKeySequence(Qt::SHIFT | Qt::Key_F3)),
            &QAction::triggered, this, &FindBar::findPrevious);
    shownOver->installEventFilter(this);
    hide();
}

// The bar's controls are made when it first opens: a line edit and its font are a good part of
// the window's start, and most runs never search.
void FindBar::createControls() {
    needle = new QLineEdit(this);
    caseSensitive = new QCheckBox(QString::fromUtf8("Uwzględniaj wielkość liter"), this);
    notFound = new QLabel(QStringLiteral("Nie znaleziono"), this);
    setFocusProxy(needle);
    needle->setPlaceholderText(QStringLiteral("Szukaj"));
    needle->installEventFilter(this);
    notFound->hide();
    auto* previous = stepButton(this, Qt::UpArrow, QString::fromUtf8("Poprzedni (Shift+F3)"));
    auto* next = stepButton(this, Qt::DownArrow, QString::fromUtf8("Następny (F3)"));
    auto* closing = new QToolButton(this);
    closing->setText(QStringLiteral("×"));
    closing->setToolTip(QStringLiteral("Zamknij (Escape)"));
    closing->setAutoRaise(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    for (QWidget* part :
         std::initializer_list<QWidget*>{needle, previous, next, caseSensitive, notFound}) {
        layout->addWidget(part);
    }
    layout->addStretch();
    layout->addWidget(closing);
    // Made later than the window's other controls, they would come last in its tab chain; they
    // go right after the view, where they were when the view made them.
    QWidget* before = view;
    for (QWidget* part :
         std::initializer_list<QWidget*>{needle, previous, next, caseSensitive, closing}) {
        QWidget::setTabOrder(before, part);
        before = part;
    }

    connect(needle, &QLineEdit::returnPressed, this, &FindBar::findNext);
    connect(needle, &QLineEdit::textEdited, this, [this] { find(true, true); });
    connect(caseSensitive, &QCheckBox::toggled, this, [this] { find(true, true); });
    connect(next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(closing, &QToolButton::clicked, this, &FindBar::close);
}

void FindBar::open() {
    if (needle == nullptr) {
        createControls();
    }
    placeAtBottom();
    show();
    raise();
    needle->selectAll();
    needle->setFocus(Qt::ShortcutFocusReason);
}

void FindBar::close() {
    hide();
    if (notFound != nullptr) {
        notFound->hide();
    }
    view->setFocus(Qt::OtherFocusReason);
}

bool FindBar::findNext() {
    return find(true, false);
}

bool FindBar::findPrevious() {
    return find(false, false);
}

// F3 with the bar closed opens it; with a needle typed before, it also goes on searching.
bool FindBar::find(bool forward, bool fromMatchStart) {
    if (isHidden()) {
        open();
    }
    const std::string bytes = toChildOutputBytes(needle->text());
    if (bytes.empty()) {
        notFound->hide();
        return false;
    }
    const std::optional<Transcript::Position> match = target.transcript().find(
        QByteArrayView(bytes.data(), qsizetype(bytes.size())), startFor(forward, fromMatchStart),
        forward, caseSensitive->isChecked());
    notFound->setVisible(!match);
    if (!match) {
        return false;
    }
    shown = Match{*match, qsizetype(bytes.size())};
    target.selectBytes(shown->start, shown->length);
    return true;
}

// Where the search starts: from the match shown last while the caret is still at it (its end
// for the next one, its start for the one before or for a needle that grew), else the caret.
Transcript::Position FindBar::startFor(bool forward, bool fromMatchStart) const {
    const Transcript::Position caret = target.caret();
    if (!shown) {
        return caret;
    }
    const Transcript::Position end{shown->start.row, shown->start.byte + shown->length};
    if (caret != shown->start && caret != end) {
        return caret;
    }
    return forward && !fromMatchStart ? end : shown->start;
}

void FindBar::placeAtBottom() {
    const QRect area(shownOver->mapTo(view, QPoint(0, 0)), shownOver->size());
    const int height = sizeHint().height();
    setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
}

void FindBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == shownOver && event->type() == QEvent::Resize && isVisible()) {
        placeAtBottom();
    } else if (watched == needle && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & Qt::ShiftModifier)) {
            findPrevious();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
