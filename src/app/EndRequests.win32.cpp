#include "EndRequests.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <windows.h>

namespace {

// WM_CLOSE for the window (the close button, the taskbar, the end of the session), seen before
// Qt drops it because a modal dialog blocks the window.
class BlockedCloseFilter : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit BlockedCloseFilter(QWidget& window) : QObject(&window), window(window) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG" || QGuiApplication::modalWindow() == nullptr) {
            return false;
        }
        const auto* msg = static_cast<const MSG*>(message);
        const QWindow* handle = window.windowHandle();
        if (msg->message != WM_CLOSE || handle == nullptr ||
            msg->hwnd != reinterpret_cast<HWND>(handle->winId())) {
            return false;
        }
        QTimer::singleShot(0, &window, &QWidget::close);
        return true;
    }

  private:
    QWidget& window;
};

} // namespace

// Windows asks a program to end through messages to its window, not through signals.
void closeOnEndRequests(QWidget& window) {
    qGuiApp->installNativeEventFilter(new BlockedCloseFilter(window));
}
