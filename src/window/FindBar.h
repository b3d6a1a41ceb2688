#pragma once

#include "Transcript.h"

#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;

// What the find bar searches and where it shows a match: the view's transcript, its caret, and
// the selection of a match's bytes (which scrolls to it). of() takes them from a view with the
// calls transcript(), caret() and selectBytes(), as OutputView has them.
struct FindTarget {
    std::function<const Transcript&()> transcript;
    std::function<Transcript::Position()> caret;
    std::function<void(Transcript::Position, qsizetype)> selectBytes;

    template <class View> static FindTarget of(View* view) {
        return {[view]() -> const Transcript& { return view->transcript(); },
                [view] { return view->caret(); },
                [view](Transcript::Position start, qsizetype length) {
                    view->selectBytes(start, length);
                }};
    }
};

// "Szukaj..." (Ctrl+F): a bar laid over the bottom edge of the view (of its viewport, for a
// scroll area), as a child of it, so that the window's layout stays. What is typed is searched at
// once in the whole transcript, as the child's bytes in the child's encoding; Enter and F3 go to
// the next match, Shift+Enter and Shift+F3 to the one before, wrapping around the end. Escape
// closes the bar and gives the focus back to the view.
class FindBar : public QWidget {
    Q_OBJECT

  public:
    FindBar(QWidget* view, FindTarget target);

    // "Szukaj...", for the view's context menu; its Ctrl+F, F3 and Shift+F3 work anywhere in
    // the view's window.
    QAction* findAction() const { return openAction; }

    // Shows the bar with the needle selected and the focus in it.
    void open();
    void close();
    // The next or the previous match of the needle; false when there is none (the bar says so).
    bool findNext();
    bool findPrevious();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void createControls();
    bool find(bool forward, bool fromMatchStart);
    Transcript::Position startFor(bool forward, bool fromMatchStart) const;
    void placeAtBottom();

    QWidget* view;
    // The part of the view whose bottom edge the bar lies over, followed as it resizes.
    QWidget* shownOver;
    FindTarget target;
    QLineEdit* needle = nullptr;
    QCheckBox* caseSensitive = nullptr;
    QLabel* notFound = nullptr;
    QAction* openAction;
    // The match shown last, while the caret is still where showing it put it.
    struct Match {
        Transcript::Position start;
        qsizetype length;
    };
    std::optional<Match> shown;
};
