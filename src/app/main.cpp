#include "Application.h"
#include "TerminationSignals.h"
#include "Unit1.h"
#include "platform/Process.h"

// Shows an exception from start-up or window creation and ends; the result is 0 in every case.
int main(int argc, char** argv) {
    // A child that stops reading must not end the program through a write to its input.
    platform::ignoreBrokenPipeSignal();
    Application application(argc, argv);
    try {
        TForm1 window;
        closeOnTerminationSignals(window);
        window.show();
        Application::exec();
    } catch (...) {
        Application::showCurrentException();
    }
    return 0;
}
