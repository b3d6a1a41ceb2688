/*
 * Two routes lead to the window's close. Signals arrive as bytes in a pipe that a socket notifier
 * watches, so the closing runs in the event loop; a close message from the X server is caught by a
 * native event filter while a modal dialog is open. Both helpers need the application object to
 * exist, and what they create belongs to the window and goes with it.
 */
#include "EndRequests.h"

#include "platform/Pipe.h"
#include "platform/Program.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

void closeOnSignals(QWidget& window) {
    const platform::EndRequests watched = platform::watchEndRequests();
    if (!watched.status) {
        qWarning("Signals cannot end the program: %s.",
                 platform::systemText(watched.status.cause).c_str());
        return;
    }
    const platform::Handle requests = watched.readEnd;
    auto* notifier = new QSocketNotifier(requests, QSocketNotifier::Read, &window);
    // `requests` is captured by value because the local is gone by the time the notifier fires.
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, requests] {
        char bytes[16];
        // The notifier fires again while unread bytes remain, so the pipe is emptied before the
        // close. With 20 bytes waiting, reads of 16 and 4 are followed by one that gives nothing
        // and ends the loop: one close in all.
        while (platform::readSome(requests, bytes, sizeof bytes).bytes > 0) {
        }
        window.close();
    });
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    // The caller owns the reply and must free it; it is null when the request failed, which leaves
    // XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    xcb_atom_t found = XCB_ATOM_NONE;
    if (reply != nullptr) {
        found = reply->atom;
    }
    std::free(reply);
    return found;
}

// The window manager's WM_DELETE_WINDOW for the window, seen before Qt drops it because a modal
// dialog blocks the window.
class BlockedCloseFilter : public QObject, public QAbstractNativeEventFilter {
  public:
    BlockedCloseFilter(QWidget& window, xcb_atom_t deleteWindow)
        : QObject(&window), window(window), deleteWindow(deleteWindow) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || QGuiApplication::modalWindow() == nullptr) {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks an event sent by another client: 0xa1 & 0x7f is 33, a client
        // message.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
            return false;
        }
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        const QWindow* handle = window.windowHandle();
        // The native window may not exist yet, so its handle is looked up for each message. The
        // format must be 32 before data32 is read.
        if (handle == nullptr || client->window != handle->winId() || client->format != 32 ||
            client->data.data32[0] != deleteWindow) {
            return false;
        }
        // Not from inside the window system's event: the close may run a dialog's end.
        QTimer::singleShot(0, &window, &QWidget::close);
        // True keeps the message from Qt, as the close is already queued.
        return true;
    }

  private:
    QWidget& window;
    xcb_atom_t deleteWindow;
};

void closeOnBlockedClose(QWidget& window) {
    // The offscreen platform answers as an X11 one, but without a connection.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    const xcb_atom_t deleteWindow = atom(x11->connection(), "WM_DELETE_WINDOW");
    if (deleteWindow != XCB_ATOM_NONE) {
        qGuiApp->installNativeEventFilter(new BlockedCloseFilter(window, deleteWindow));
    }
}

} // namespace

void closeOnEndRequests(QWidget& window) {
    closeOnSignals(window);
    closeOnBlockedClose(window);
}
