#include "Application.h"
#include "EndRequests.h"
#include "Unit1.h"
#include "platform/Parameters.h"
#include "platform/Program.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <vector>

namespace {

// The sizes the icon was rendered in; Qt scales the nearest one for any other.
QIcon programIcon() {
    QIcon icon;
    for (int size : {64, 256}) {
        icon.addFile(QStringLiteral(":/icons/" PIPECTRL_APP_ID "-%1.png").arg(size));
    }
    return icon;
}

// `pipe-control [PROGRAM [PARAMETER...]]`; --help and --version print and end the program.
// Everything after PROGRAM is the child's, options too.
QStringList childFromCommandLine(const Application& application) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(
        "Uruchamia program konsolowy jako proces potomny i rozmawia z nim przez potoki."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("PROGRAM"),
        QString::fromUtf8("Program uruchamiany od razu; nazwa bez folderu jest "
                          "szukana w PATH."),
        QStringLiteral("[PROGRAM [PARAMETER...]]"));
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.process(application);
    return parser.positionalArguments();
}

// A program named without a folder, as on any command line, is looked for on the search path
// unless the current folder holds it; the path field itself takes a name as it is.
QString programPath(const QString& program) {
    if (program.contains(QLatin1Char('/')) || program.contains(QDir::separator()) ||
        QFileInfo::exists(program)) {
        return program;
    }
    const QString found = QStandardPaths::findExecutable(program);
    return found.isEmpty() ? program : found;
}

// The fields as the user would fill them, the parameters quoted so that the child gets each
// one whole; then "Uruchom", once the window runs its event loop.
void startFromCommandLine(TForm1& window, const QStringList& child) {
    if (child.isEmpty()) {
        return;
    }
    std::vector<std::string> parameters;
    for (qsizetype i = 1; i < child.size(); ++i) {
        parameters.push_back(child.at(i).toStdString());
    }
    window.Edit2->setText(programPath(child.constFirst()));
    window.Edit4->setText(QString::fromStdString(joinParameters(parameters)));
    QTimer::singleShot(0, window.Button2, &QPushButton::click);
}

} // namespace

// Shows an exception from start-up or window creation and ends; the result is 0 in every case.
int main(int argc, char** argv) {
    // A child that stops reading must not end the program through a write to its input.
    platform::ignoreBrokenPipes();
    Application application(argc, argv);
    // Desktops match the window to its desktop entry through this name (Wayland's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral(PIPECTRL_APP_ID));
    Application::setApplicationVersion(QStringLiteral(PIPECTRL_VERSION));
    try {
        const QStringList child = childFromCommandLine(application);
        TForm1 window;
        startFromCommandLine(window, child);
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
