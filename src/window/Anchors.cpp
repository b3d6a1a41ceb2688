#include "Anchors.h"

#include <QEvent>
#include <QWidget>

namespace {

// One axis of a control: its start and its length in an area of `size`, given the same at the
// design size `designSize`. Following the far edge keeps the distance to it.
std::pair<int, int> follow(int start, int length, int designSize, int size, bool nearEdge,
                           bool farEdge) {
    const int farDistance = designSize - (start + length);
    if (nearEdge && farEdge) {
        return {start, size - farDistance - start};
    }
    if (farEdge) {
        return {size - farDistance - length, length};
    }
    return {start, length};
}

} // namespace

Anchors::Anchors(QWidget* window, QSize designSize)
    : QObject(window), window(window), designSize(designSize) {
    window->installEventFilter(this);
}

void Anchors::add(QWidget* control, QRect geometry, int edges) {
    anchored.push_back({control, geometry, edges});
    place(anchored.back(), window->size());
}

bool Anchors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window && event->type() == QEvent::Resize) {
        for (const Anchored& a : anchored) {
            place(a, window->size());
        }
    }
    return false;
}

void Anchors::place(const Anchored& a, QSize size) const {
    const QRect& g = a.geometry;
    const auto [x, width] =
        follow(g.x(), g.width(), designSize.width(), size.width(), a.edges & Left, a.edges & Right);
    const auto [y, height] = follow(g.y(), g.height(), designSize.height(), size.height(),
                                    a.edges & Top, a.edges & Bottom);
    a.control->setGeometry(x, y, width, height);
}
