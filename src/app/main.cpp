#include "Application.h"
#include "EndRequests.h"
#include "Unit1.h"
#include "platform/Program.h"

#include <QIcon>
#include <QTimer>

namespace {

// The sizes the icon was rendered in; Qt scales the nearest one for any other.
QIcon programIcon() {
    QIcon icon;
    for (int size : {64, 256}) {
        icon.addFile(QStringLiteral(":/icons/" PIPECTRL_APP_ID "-%1.png").arg(size));
    }
    return icon;
}

} // namespace

// Shows an exception from start-up or window creation and ends; the result is 0 in every case.
int main(int argc, char** argv) {
    // A child that stops reading must not end the program through a write to its input.
    platform::ignoreBrokenPipes();
    Application application(argc, argv);
    // Desktops match the window to its desktop entry through this name (Wayland's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral(PIPECTRL_APP_ID));
    try {
        TForm1 window;
        closeOnEndRequests(window);
        window.show();
        // Decoding the icon and handing it to the window system would hold the window back by a
        // tenth of its start; the icon follows as soon as the message loop runs.
        QTimer::singleShot(0, [] { QGuiApplication::setWindowIcon(programIcon()); });
        Application::exec();
    } catch (...) {
        Application::showCurrentException();
    }
    return 0;
}
