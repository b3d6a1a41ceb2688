#include "Layout.h"

#include "Desktop.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>

namespace {

// The layout was drawn for an 11 px font. A label's text may reach from its field back to the
// window's left margin; a button's caption has the button less the style's margins.
constexpr int designPixelSize = 11;
constexpr int smallestPixelSize = 6;
constexpr int leftMargin = 12;

int textWidth(const QFontMetrics& metrics, const QString& text) {
    return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).width());
}

// The room a control gives its text, or an empty size for a control without a caption.
QSize captionRoom(const Placement& placement, QSize buttonMargins) {
    if (qobject_cast<QLabel*>(placement.control) != nullptr) {
        return {placement.geometry.right() + 1 - leftMargin, placement.geometry.height()};
    }
    if (qobject_cast<QPushButton*>(placement.control) != nullptr) {
        return placement.geometry.size() - buttonMargins;
    }
    return {};
}

QString caption(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        return label->text();
    }
    return static_cast<const QPushButton*>(control)->text();
}

bool captionsFit(const QFont& font, std::span<const Placement> placements, QSize buttonMargins) {
    const QFontMetrics metrics(font);
    return std::all_of(placements.begin(), placements.end(), [&](const Placement& placement) {
        const QSize room = captionRoom(placement, buttonMargins);
        return room.isEmpty() || (textWidth(metrics, caption(placement.control)) <= room.width() &&
                                  metrics.height() <= room.height());
    });
}

// The design's size where every caption fits at it, otherwise the largest size that fits.
int fittingPixelSize(QFont font, std::span<const Placement> placements, const QStyle* style) {
    QStyleOptionButton option;
    option.text = QStringLiteral("x");
    const int frames = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option);
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option) + frames;
    for (int size = designPixelSize; size > smallestPixelSize; --size) {
        font.setPixelSize(size);
        if (captionsFit(font, placements, {margin, margin})) {
            return size;
        }
    }
    return smallestPixelSize;
}

// A label keeps its right end, next to its field, and its text runs to the left from there.
QRect fitText(const QLabel* label, QRect geometry) {
    const int width = std::clamp(label->fontMetrics().horizontalAdvance(label->text()),
                                 geometry.width(), geometry.right() + 1 - leftMargin);
    return {geometry.right() + 1 - width, geometry.y(), width, geometry.height()};
}

// The window's frame: what the window system adds around its client area; none before it has
// decorated the window.
QMargins frameOf(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

void fitOnScreen(QWidget& window) {
    const QRect available = window.screen()->availableGeometry();
    QMargins frame = frameOf(window);
    // At a fractional scale the frame's size comes rounded to whole logical pixels.
    const qreal scale = window.screen()->devicePixelRatio();
    if (!frame.isNull() && scale != std::floor(scale)) {
        frame += QMargins(0, 0, 1, 1);
    }
    const QSize size = designClientSize.boundedTo(available.size().shrunkBy(frame))
                           .expandedTo(window.minimumSize());
    QRect outer =
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size.grownBy(frame), available);
    // Where even the minimum size does not fit, the title bar stays reachable.
    outer.moveTopLeft(
        QPoint(std::max(outer.left(), available.left()), std::max(outer.top(), available.top())));
    window.setGeometry(outer.marginsRemoved(frame));
}

// Fits the window when it is first shown, and once more when its frame is first known: the
// window manager frames it after it shows, and tells nothing until the window moves or becomes
// active.
class ScreenPlacement : public QObject {
  public:
    explicit ScreenPlacement(QWidget& window) : QObject(&window), window(window) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window && event->type() == QEvent::Show && !shown) {
            shown = true;
            fitOnScreen(window);
        } else if (watched == &window && shown && !framed &&
                   (event->type() == QEvent::Move || event->type() == QEvent::WindowActivate) &&
                   !frameOf(window).isNull()) {
            framed = true;
            fitOnScreen(window);
        }
        return false;
    }

  private:
    QWidget& window;
    bool shown = false;
    bool framed = false;
};

} // namespace

void placeOnScreen(QWidget& window) {
    fitOnScreen(window);
    new ScreenPlacement(window);
}

// The geometry stays the design's whatever the font; the font's size gives way instead, so that
// no caption is clipped or runs under its field.
void layOut(QWidget& window, std::span<const Placement> placements) {
    QFont font = window.font();
    font.setFamilies(designFontFamilies());
    // Where the desktop has none of them, a sans face, never the serif one of a bare match.
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(fittingPixelSize(font, placements, window.style()));
    window.setFont(font);

    auto* anchors = new Anchors(&window, designClientSize);
    for (const Placement& placement : placements) {
        const auto* label = qobject_cast<const QLabel*>(placement.control);
        anchors->add(placement.control,
                     label != nullptr ? fitText(label, placement.geometry) : placement.geometry,
                     placement.edges);
    }
}
