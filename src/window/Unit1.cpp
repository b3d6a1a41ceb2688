#include "Unit1.h"

#include "Desktop.h"
#include "Dialogs.h"
#include "Layout.h"
#include "LocalText.h"
#include "Pipe_ctrls.h"
#include "ProgressDialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <limits>

using namespace std::chrono_literals;

TForm1* Form1 = nullptr;

namespace {

// Only a stop that outlasts the read delay by a margin shows its dialog, so that a stop which
// ends about when a read would does not flash one.
constexpr std::chrono::milliseconds stopDialogDelay = pipeCtrl::defaultReadDelay + 250ms;

// The controller's messages are UTF-8 on every system.
QString fromMessage(const std::string& message) {
    return QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
}

template <typename Control> Control* named(Control* control, const char* name) {
    control->setObjectName(QLatin1String(name));
    return control;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    Form1 = this;
    setWindowTitle(QStringLiteral("Pipe control"));
    setMinimumSize(minimumClientWidth, minimumClientHeight);
    placeOnScreen(*this);
    createControls();
    connectCommands();
    createMenuActions();
    // Typing starts in the input line, not in the read-only view.
    Edit1->setFocus();
}

TForm1::Running::Running(TForm1& window) : window(window), outermost(!window.commandRunning) {
    window.commandRunning = true;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
}

TForm1::Running::~Running() {
    QGuiApplication::restoreOverrideCursor();
    if (outermost) {
        window.commandRunning = false;
        // The command may have started, ended or released the child, or left output waiting.
        window.childWatch.look();
        if (window.closeRequested) {
            QTimer::singleShot(0, &window, &QWidget::close);
        }
        // The next line can be typed at once, whichever control started the command.
        window.Edit1->setFocus();
    }
}

TForm1::~TForm1() {
    childWatch.releasing();
    pipe.reset();
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

void TForm1::createControls() {
    auto label = [this](const char* name, const char* text) {
        auto* l = named(new QLabel(QString::fromLatin1(text), this), name);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    auto button = [this](const char* name, const char* text) {
        auto* b = named(new QPushButton(QString::fromLatin1(text), this), name);
        // A click leaves the focus where the user types; Tab still reaches the button.
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    auto edit = [this](const char* name) {
        auto* e = named(new QLineEdit(this), name);
        // As long as the user likes, not Qt's 32767 characters.
        e->setMaxLength(std::numeric_limits<int>::max());
        return e;
    };

    Label1 = label("Label1", "Sciezka do procesu:");
    Label2 = label("Label2", "Przeslij plik:");
    Label3 = label("Label3", "Parametry wywolania:");
    Memo1 = named(new OutputView(this), "Memo1");
    Edit1 = named(new InputLine(this), "Edit1");
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Button1 = button("Button1", "Wyslij");
    Edit2 = edit("Edit2");
    Edit2->setText(fromSystemName(defaultExecutable()));
    Button2 = button("Button2", "Uruchom");
    Button3 = button("Button3", "Zabij proces");
    Edit3 = edit("Edit3");
    Button4 = button("Button4", "Wybierz plik...");
    Button5 = button("Button5", "Przeslij");
    Button6 = button("Button6", "Wybierz...");
    Edit4 = edit("Edit4");
    Button7 = button("Button7", "Odczytaj");
    // Drawn as the default button; Enter in the fields reaches it through connectCommands.
    Button1->setDefault(true);

    layOutForm(*this);

    QWidget* tabOrder[] = {Memo1, Edit1,   Button1, Edit2,   Button2, Button3,
                           Edit3, Button4, Button5, Button6, Edit4,   Button7};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
}

void TForm1::connectCommands() {
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    // "Wyslij" is the window's default button: Enter in any single-line field runs it.
    for (QLineEdit* field : std::initializer_list<QLineEdit*>{Edit1, Edit2, Edit3, Edit4}) {
        connect(field, &QLineEdit::returnPressed, this, &TForm1::Button1Click);
    }
}

void TForm1::createMenuActions() {
    auto action = [this](const char* name, const char* text, const QKeySequence& shortcut = {}) {
        auto* entry = named(new QAction(QString::fromUtf8(text), this), name);
        entry->setShortcut(shortcut);
        addAction(entry);
        return entry;
    };
    auto separator = [this] {
        auto* line = new QAction(this);
        line->setSeparator(true);
        return line;
    };
    interruptAction = action("interruptAction", "Przerwij proces");
    endAction = action("endAction", "Zakończ proces");
    closeInputAction = action("closeInputAction", "Zamknij wejście");
    liveAction = action("liveAction", "Odczytuj na bieżąco", QKeySequence("Ctrl+Shift+R"));
    liveAction->setCheckable(true);
    showSentAction = action("showSentAction", "Pokazuj wysłane wiersze");
    showSentAction->setCheckable(true);
    clearAction = action("clearAction", "Wyczyść");
    // Not in the menu: "Odczytaj" is a button already.
    readAction = action("readAction", "Odczytaj", QKeySequence("Ctrl+R"));
    Memo1->addMenuActions({interruptAction, endAction, closeInputAction, separator(), liveAction,
                           showSentAction, separator(), clearAction});

    connect(interruptAction, &QAction::triggered, this, &TForm1::interruptChild);
    connect(endAction, &QAction::triggered, this, &TForm1::endChild);
    connect(closeInputAction, &QAction::triggered, this, &TForm1::closeChildInput);
    connect(liveAction, &QAction::toggled, &childWatch, &ChildWatch::setLive);
    connect(clearAction, &QAction::triggered, Memo1, &OutputView::clearView);
    connect(readAction, &QAction::triggered, this, &TForm1::Button7Click);
    // As in a terminal; a disabled entry ignores them.
    connect(Edit1, &InputLine::interruptRequested, interruptAction, &QAction::trigger);
    connect(Edit1, &InputLine::endOfInputRequested, closeInputAction, &QAction::trigger);
    connect(&childWatch, &ChildWatch::note, Memo1, &OutputView::appendNote);
    connect(&childWatch, &ChildWatch::childChanged, this, &TForm1::updateMenuActions);
    updateMenuActions();
}

void TForm1::updateMenuActions() {
    const bool runs = childWatch.childRuns();
    interruptAction->setEnabled(runs);
    endAction->setEnabled(runs);
    closeInputAction->setEnabled(runs && pipe->inputOpen());
}

void TForm1::Button6Click() {
    const Running command(*this);
    if (std::optional<QString> name = chooseFile()) {
        Edit2->setText(*name);
    }
}

void TForm1::Button4Click() {
    const Running command(*this);
    if (std::optional<QString> name = chooseFile()) {
        Edit3->setText(*name);
    }
}

void TForm1::Button2Click() {
    const Running command(*this);
    deletePipe();
    if (closeRequested) {
        return;
    }
    pipe = std::make_unique<pipeCtrl>(toSystemName(Edit2->text()), toSystemName(Edit4->text()),
                                      CaptureToMemo);
    const int started = pipe->start();
    if (started == 0) {
        childWatch.started(Edit2->text());
        pipe->readOutput();
    } else {
        childWatch.startFailed(fromMessage(pipe->getLastError()));
        succeededElseShowError(started);
    }
}

void TForm1::Button3Click() {
    const Running command(*this);
    deletePipe();
}

void TForm1::Button5Click() {
    const Running command(*this);
    if (!pipe) {
        return;
    }
    const std::string name = toSystemName(Edit3->text());
    const int result = withProgress(QString::fromUtf8("Przesyłanie pliku..."),
                                    [this, &name] { return pipe->sendFile(name); });
    if (succeededElseShowError(result)) {
        pipe->readOutput();
    }
}

void TForm1::Button1Click() {
    const Running command(*this);
    const QString typed = Edit1->text();
    Edit1->remember(typed);
    const std::string line = toChildInput(typed);
    Edit1->clear();
    if (!pipe) {
        return;
    }
    const int result = withProgress(QString::fromUtf8("Wysyłanie wiersza..."),
                                    [this, &line] { return pipe->sendLine(line); });
    if (succeededElseShowError(result)) {
        if (showSentAction->isChecked()) {
            Memo1->appendSent(typed);
        }
        pipe->readOutput();
    }
}

// readOutput fails only without a capture function, and every controller here has one.
void TForm1::Button7Click() {
    const Running command(*this);
    if (pipe) {
        pipe->readOutput();
    }
}

void TForm1::interruptChild() {
    const Running command(*this);
    if (pipe && succeededElseShowError(pipe->interruptChild())) {
        pipe->readOutput();
    }
}

// Whatever ending the child meets, it is released, as with "Zabij proces".
void TForm1::endChild() {
    const Running command(*this);
    if (!pipe) {
        return;
    }
    childWatch.releasing();
    bool byUser = false;
    showStopFailure(endChildShowingProgress(byUser), byUser);
    forgetPipe();
}

void TForm1::closeChildInput() {
    const Running command(*this);
    if (pipe) {
        succeededElseShowError(pipe->closeInput());
    }
}

// Made when it is first needed: building a file dialog would take the first window a third of
// the time it needs to show.
QFileDialog& TForm1::openDialog() {
    if (OpenDialog1 == nullptr) {
        OpenDialog1 = named(new QFileDialog(this), "OpenDialog1");
        OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        // A typed name of a file that does not exist is taken; the command that uses it reports
        // it.
        OpenDialog1->setFileMode(QFileDialog::AnyFile);
    }
    return *OpenDialog1;
}

// Both choose commands share the dialog, which starts at the file chosen last through either.
// Qt names files in UTF-8, whatever the locale; the field shows the name's bytes as the system
// reads them, so that they reach the system unchanged.
std::optional<QString> TForm1::chooseFile() {
    QFileDialog& dialog = openDialog();
    if (!chosenFile.isEmpty()) {
        dialog.selectFile(chosenFile);
    }
    const NormalCursor normal;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    chosenFile = dialog.selectedFiles().constFirst();
    return fromDialogName(chosenFile);
}

// A window that is closing shows nothing more.
bool TForm1::succeededElseShowError(int result) {
    if (result == 0) {
        return true;
    }
    if (closeRequested) {
        return false;
    }
    // A send that the user cancelled is no error.
    if (result == pipe_errors::transferCancelled) {
        showPlainMessage(this, QMessageBox::Information, QStringLiteral("Information"),
                         fromMessage(pipe->getLastError()));
    } else {
        showPlainMessage(this, QMessageBox::Critical, QStringLiteral("Error"),
                         fromMessage(pipe->getLastError()));
    }
    return false;
}

int TForm1::withProgress(const QString& caption, const std::function<int()>& operation) {
    ProgressDialog dialog(*this, *pipe, caption);
    const QScopedValueRollback shown(progress, &dialog);
    return operation();
}

// The child's last words reach the view before its controller goes, and a child that still runs
// is named in a grey line. A closing window waits for them no longer than a read would.
void TForm1::deletePipe() {
    if (!pipe) {
        return;
    }
    childWatch.releasing();
    if (isVisible()) {
        stopAfterAnswer();
    } else {
        const auto until = std::chrono::steady_clock::now() + pipeCtrl::defaultReadDelay;
        pipe->setProgress([until](std::uint64_t, std::uint64_t) {
            return std::chrono::steady_clock::now() < until;
        });
        pipe->stop();
    }
    forgetPipe();
}

void TForm1::forgetPipe() {
    Memo1->endChild();
    childWatch.released();
    pipe.reset();
}

// The child's input ends, and the window shows what the child writes until it ends, however
// long it thinks first; stop then collects the rest. "Anuluj" stops waiting and leaves the child
// running; "Zakończ proces" ends it and shows its last words. What the pipe still holds when the
// wait is cut goes unread. Until stop, the controller's copy of the output's write end keeps the
// pipe open: a child that closes its output and runs on is waited for as well.
void TForm1::stopAfterAnswer() {
    // A failure here leaves the input to stop, which closes it too.
    pipe->closeInput();
    bool answered = false;
    bool endIt = false;
    bool byUser = false;
    int result = 0;
    {
        ProgressDialog dialog(*this, *pipe, QString::fromUtf8("Odbieranie wyjścia procesu..."),
                              stopDialogDelay);
        dialog.offerAlternative(QString::fromUtf8("Zakończ proces"));
        const QScopedValueRollback shown(progress, &dialog);
        answered = awaitAnswer(dialog);
        if (answered) {
            result = pipe->stop();
        }
        endIt = dialog.alternativeChosen() && !closeRequested;
        byUser = dialog.cancelledByUser();
    }
    if (endIt) {
        result = endChildShowingProgress(byUser);
    } else if (!answered) {
        pipe->setProgress([](std::uint64_t, std::uint64_t) { return false; });
        result = pipe->stop();
    }
    showStopFailure(result, byUser);
}

int TForm1::endChildShowingProgress(bool& cancelledByUser) {
    ProgressDialog ending(*this, *pipe, QString::fromUtf8("Kończenie procesu..."));
    const QScopedValueRollback shown(progress, &ending);
    const int result = pipe->endChild();
    cancelledByUser = ending.cancelledByUser();
    return result;
}

// The output that the user chose not to wait for is no error.
void TForm1::showStopFailure(int result, bool cancelledByUser) {
    if (!(result == pipe_errors::outputDropped && cancelledByUser)) {
        succeededElseShowError(result);
    }
}

// True once the child has ended; false when the dialog was cancelled, or when the child has
// written as much as a stop takes (one that writes without end).
bool TForm1::awaitAnswer(ProgressDialog& dialog) {
    using Clock = std::chrono::steady_clock;
    const std::uint64_t before = childWatch.bytesShown();
    Clock::time_point lastReport{};
    while (pipe->outputOpen() && pipe->reapChildUnlessRunning()) {
        const std::uint64_t had = childWatch.bytesShown();
        pipe->readAvailable();
        const std::uint64_t handed = childWatch.bytesShown() - before;
        if (handed >= pipeCtrl::pendingOutputCap) {
            return false;
        }
        const bool idle = childWatch.bytesShown() == had;
        if (idle || Clock::now() - lastReport >= pipeCtrl::progressInterval) {
            lastReport = Clock::now();
            if (!dialog.update(handed, 0)) {
                return false;
            }
        }
        if (idle) {
            // Nothing came: a moment for the child, the window painted meanwhile.
            QThread::msleep(10);
        }
    }
    return true;
}

void TForm1::closeDialogs() {
    if (QWidget* menu = QApplication::activePopupWidget()) {
        menu->close();
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog != nullptr && dialog->isVisible()) {
            dialog->reject();
        }
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    closeDialogs();
    if (commandRunning) {
        closeRequested = true;
        if (progress != nullptr) {
            progress->cancel();
        }
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void CaptureToMemo(const char* chunk) {
    Form1->Memo1->appendOutput(chunk);
    Form1->childWatch.outputShown(std::strlen(chunk));
}
