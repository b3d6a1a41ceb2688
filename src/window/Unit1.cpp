#include "Unit1.h"

#include "Desktop.h"
#include "Dialogs.h"
#include "Layout.h"
#include "LocalText.h"
#include "Pipe_ctrls.h"
#include "ProgressDialog.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <array>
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

// Grey lines of the window's own, for a request that found no child to act on.
QString notRunningNote() {
    return QString::fromUtf8(" Proces nie działa.");
}
QString notSentNote() {
    return QString::fromUtf8(" Nie wysłano: żaden proces nie działa.");
}

template <typename Control> Control* named(Control* control, const char* name) {
    control->setObjectName(QLatin1String(name));
    return control;
}

QLabel* newLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = named(new QLabel(QString::fromLatin1(text), parent), name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* newButton(QWidget* parent, const char* name, const char* text) {
    auto* button = named(new QPushButton(QString::fromLatin1(text), parent), name);
    // A click leaves the focus where the user types; Tab still reaches the button.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QLineEdit* newEdit(QWidget* parent, const char* name) {
    auto* edit = named(new QLineEdit(parent), name);
    // As long as the user likes, not Qt's 32767 characters.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

// Tab goes from each control to the next in `order`.
void setTabOrderOf(std::initializer_list<QWidget*> order) {
    for (auto next = std::next(order.begin()); next != order.end(); ++next) {
        QWidget::setTabOrder(*std::prev(next), *next);
    }
}

// Where the design puts each control, and the edges it follows as the window grows.
std::array<Placement, 15> designPlacements(const TForm1& form) {
    using E = Anchors::Edge;
    return {{
        {form.Label1, {12, 16, 97, 13}, E::Left | E::Top},
        {form.Label2, {56, 72, 54, 13}, E::Left | E::Top},
        {form.Label3, {12, 44, 102, 13}, E::Left | E::Top},
        {form.Memo1, {12, 96, 604, 455}, E::Left | E::Top | E::Right | E::Bottom},
        {form.Edit1, {12, 554, 604, 21}, E::Left | E::Right | E::Bottom},
        {form.Button1, {621, 554, 75, 24}, E::Right | E::Bottom},
        {form.Edit2, {116, 12, 333, 21}, E::Left | E::Top | E::Right},
        {form.Button2, {536, 12, 75, 53}, E::Top | E::Right},
        {form.Button3, {616, 12, 75, 53}, E::Top | E::Right},
        {form.Edit3, {116, 68, 333, 21}, E::Left | E::Top | E::Right},
        {form.Button4, {456, 68, 75, 25}, E::Top | E::Right},
        {form.Button5, {536, 68, 75, 25}, E::Top | E::Right},
        {form.Button6, {456, 12, 75, 25}, E::Top | E::Right},
        {form.Edit4, {116, 40, 333, 21}, E::Left | E::Top | E::Right},
        {form.Button7, {621, 527, 75, 25}, E::Right | E::Bottom},
    }};
}

} // namespace

TForm1::TForm1(QWidget* parent) : TForm1(parent, pipeCtrl::defaultLimits) {}

TForm1::TForm1(QWidget* parent, ControllerLimits limits) : QWidget(parent), limits(limits) {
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
        } else if (!window.waiting.empty()) {
            // At the next turn of the event loop: the command that ends here is still on the
            // stack.
            QTimer::singleShot(0, &window, &TForm1::runWaiting);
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
    Label1 = newLabel(this, "Label1", "Sciezka do procesu:");
    Label2 = newLabel(this, "Label2", "Przeslij plik:");
    Label3 = newLabel(this, "Label3", "Parametry wywolania:");
    Memo1 = named(new OutputView(this), "Memo1");
    Edit1 = named(new InputLine(this), "Edit1");
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Button1 = newButton(this, "Button1", "Wyslij");
    Edit2 = newEdit(this, "Edit2");
    Edit2->setText(fromSystemName(defaultExecutable()));
    Button2 = newButton(this, "Button2", "Uruchom");
    Button3 = newButton(this, "Button3", "Zabij proces");
    Edit3 = newEdit(this, "Edit3");
    Button4 = newButton(this, "Button4", "Wybierz plik...");
    Button5 = newButton(this, "Button5", "Przeslij");
    Button6 = newButton(this, "Button6", "Wybierz...");
    Edit4 = newEdit(this, "Edit4");
    Button7 = newButton(this, "Button7", "Odczytaj");
    // Drawn as the default button; Enter in the fields reaches it through connectCommands.
    Button1->setDefault(true);

    layOut(*this, designPlacements(*this));
    setTabOrderOf({Memo1, Edit1, Button1, Edit2, Button2, Button3, Edit3, Button4, Button5, Button6,
                   Edit4, Button7});
}

// Each command waits for the one under way, the read's pause included, and they run in the
// order asked for. A typed line is taken when it is sent off, so that what is typed after it
// stays in the input line.
void TForm1::connectCommands() {
    const std::pair<QPushButton*, void (TForm1::*)()> commands[] = {
        {Button2, &TForm1::Button2Click}, {Button3, &TForm1::Button3Click},
        {Button4, &TForm1::Button4Click}, {Button5, &TForm1::Button5Click},
        {Button6, &TForm1::Button6Click}, {Button7, &TForm1::Button7Click}};
    for (const auto& [button, command] : commands) {
        connect(button, &QPushButton::clicked, this,
                [this, command = command] { requested(command); });
    }
    connect(Button1, &QPushButton::clicked, this, &TForm1::sendOffTypedLine);
    // "Wyslij" is the window's default button: Enter in any single-line field runs it.
    for (QLineEdit* field : std::initializer_list<QLineEdit*>{Edit1, Edit2, Edit3, Edit4}) {
        connect(field, &QLineEdit::returnPressed, this, &TForm1::sendOffTypedLine);
    }
}

void TForm1::requested(void (TForm1::*command)()) {
    requested([this, command] { (this->*command)(); });
}

void TForm1::requested(std::function<void()> command) {
    if (closeRequested) {
        return;
    }
    waiting.push_back(std::move(command));
    if (!commandRunning && waiting.size() == 1) {
        runWaiting();
    }
}

void TForm1::runWaiting() {
    if (commandRunning || waiting.empty() || closeRequested) {
        return;
    }
    const std::function<void()> next = std::move(waiting.front());
    waiting.pop_front();
    next();
}

void TForm1::sendOffTypedLine() {
    const QString typed = takeTypedLine();
    requested([this, typed] { sendTyped(typed); });
}

void TForm1::createMenuActions() {
    auto action = [this](const char* name, const char* text, const char* shortcut) {
        auto* entry = named(new QAction(QString::fromUtf8(text), this), name);
        entry->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        entry->setShortcutVisibleInContextMenu(true);
        addAction(entry);
        return entry;
    };
    auto separator = [this] {
        auto* line = new QAction(this);
        line->setSeparator(true);
        return line;
    };
    // Ctrl+C and Ctrl+D stay the input line's (see InputLine) and the view's.
    interruptAction = action("interruptAction", "Przerwij proces", "Ctrl+Shift+I");
    endAction = action("endAction", "Zakończ proces", "Ctrl+Shift+K");
    closeInputAction = action("closeInputAction", "Zamknij wejście", "Ctrl+Shift+D");
    liveAction = action("liveAction", "Odczytuj na bieżąco", "Ctrl+Shift+R");
    liveAction->setCheckable(true);
    showSentAction = action("showSentAction", "Pokazuj wysłane wiersze", "Ctrl+Shift+E");
    showSentAction->setCheckable(true);
    logAction = action("logAction", "Zapisuj do pliku...", "Ctrl+Shift+S");
    logAction->setCheckable(true);
    clearAction = action("clearAction", "Wyczyść", "Ctrl+L");
    // Not in the menu: "Odczytaj" is a button already.
    readAction = action("readAction", "Odczytaj", "Ctrl+R");
    QMenu* endings = createLineEndingMenu(action);
    Memo1->addMenuActions({interruptAction, endAction, closeInputAction, separator(), liveAction,
                           showSentAction, endings->menuAction(), logAction, separator(),
                           clearAction});

    connect(interruptAction, &QAction::triggered, this,
            [this] { requested(&TForm1::interruptChild); });
    connect(endAction, &QAction::triggered, this, [this] { requested(&TForm1::endChild); });
    connect(closeInputAction, &QAction::triggered, this,
            [this] { requested(&TForm1::closeChildInput); });
    connect(liveAction, &QAction::toggled, &childWatch, &ChildWatch::setLive);
    connect(logAction, &QAction::toggled, this, &TForm1::toggleLog);
    connect(clearAction, &QAction::triggered, Memo1, &OutputView::clearView);
    connect(readAction, &QAction::triggered, this, [this] { requested(&TForm1::Button7Click); });
    // As in a terminal. An interrupt without a child says so; a disabled entry ignores Ctrl+D.
    connect(Edit1, &InputLine::interruptRequested, this,
            [this] { requested(&TForm1::interruptChild); });
    connect(Edit1, &InputLine::endOfInputRequested, closeInputAction, &QAction::trigger);
    connect(&childWatch, &ChildWatch::output, this, &TForm1::takeOutput);
    connect(&childWatch, &ChildWatch::note, Memo1, &OutputView::appendNote);
    connect(&childWatch, &ChildWatch::childChanged, this, &TForm1::updateMenuActions);
    // The child's group may have ended since the last look: the menu tells what is so now.
    Memo1->viewport()->installEventFilter(this);
    updateMenuActions();
}

// LF, as the line feed alone has always ended a sent line, is checked at first.
template <typename MakeAction> QMenu* TForm1::createLineEndingMenu(MakeAction& action) {
    auto* menu = named(new QMenu(QString::fromUtf8("Koniec wiersza"), this), "lineEndingMenu");
    auto* group = new QActionGroup(menu);
    const struct {
        const char* name;
        const char* text;
        const char* shortcut;
        const char* ending;
    } choices[] = {{"lineEndingLf", "LF", "Ctrl+Alt+1", "\n"},
                   {"lineEndingCrLf", "CR LF", "Ctrl+Alt+2", "\r\n"},
                   {"lineEndingCr", "CR", "Ctrl+Alt+3", "\r"},
                   {"lineEndingNone", "brak", "Ctrl+Alt+4", ""}};
    for (const auto& choice : choices) {
        QAction* entry = action(choice.name, choice.text, choice.shortcut);
        entry->setCheckable(true);
        entry->setChecked(std::string_view(choice.ending) == lineEnding);
        group->addAction(entry);
        menu->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, ending = std::string(choice.ending)] {
            lineEnding = ending;
            if (pipe) {
                pipe->setLineEnding(lineEnding);
            }
        });
    }
    return menu;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo1->viewport() && event->type() == QEvent::ContextMenu) {
        updateMenuActions();
    }
    return QWidget::eventFilter(watched, event);
}

// What the child left in its group is reached by an interrupt and an end as well, also once
// the child itself has ended.
void TForm1::updateMenuActions() {
    const bool groupRuns = pipe && pipe->childGroupRuns();
    interruptAction->setEnabled(groupRuns);
    endAction->setEnabled(groupRuns);
    closeInputAction->setEnabled(childWatch.childRuns() && pipe->inputOpen());
}

void TForm1::takeOutput(std::string_view bytes) {
    QString failure;
    if (!outputLog.write(bytes, &failure)) {
        Memo1->appendNote(failure);
        const QSignalBlocker quiet(logAction);
        logAction->setChecked(false);
    }
    Memo1->appendOutput(bytes);
}

// A cancelled dialog leaves the log off; a file that cannot be opened says why in a grey line.
void TForm1::toggleLog(bool on) {
    if (!on) {
        outputLog.stop();
        return;
    }
    const NormalCursor normal;
    const QString path =
        QFileDialog::getSaveFileName(this, QString::fromUtf8("Zapisuj do pliku"), {}, {}, nullptr,
                                     QFileDialog::DontConfirmOverwrite);
    QString failure;
    if (path.isEmpty() || !outputLog.start(path, &failure)) {
        if (!failure.isEmpty()) {
            Memo1->appendNote(failure);
        }
        const QSignalBlocker quiet(logAction);
        logAction->setChecked(false);
    }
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
                                      CaptureToMemo, limits);
    pipe->setLineEnding(lineEnding);
    const int started = pipe->start();
    if (started == 0) {
        childWatch.started(Edit2->text());
        readAfterPause();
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
        Memo1->appendNote(notSentNote());
        return;
    }
    const std::string name = toSystemName(Edit3->text());
    const int result = withProgress(QString::fromUtf8("Przesyłanie pliku..."),
                                    [this, &name] { return pipe->sendFile(name); });
    if (succeededElseShowError(result)) {
        readAfterPause();
    }
}

void TForm1::Button1Click() {
    sendTyped(takeTypedLine());
}

QString TForm1::takeTypedLine() {
    QString typed = Edit1->text();
    Edit1->remember(typed);
    Edit1->clear();
    return typed;
}

void TForm1::sendTyped(const QString& typed) {
    const Running command(*this);
    if (!pipe) {
        Memo1->appendNote(notSentNote());
        return;
    }
    const std::string line = toChildInput(typed);
    const int result = withProgress(QString::fromUtf8("Wysyłanie wiersza..."),
                                    [this, &line] { return pipe->sendLine(line); });
    if (succeededElseShowError(result)) {
        if (showSentAction->isChecked()) {
            Memo1->appendSent(typed);
        }
        readAfterPause();
    }
}

// A read fails only without a capture function, and every controller here has one.
void TForm1::Button7Click() {
    const Running command(*this);
    if (pipe) {
        readAfterPause();
    }
}

// The read delay with the window painted and typing going on; what the user asks for meanwhile
// runs after the read. A request to close ends the pause at once, and nothing is read then.
void TForm1::readAfterPause() {
    QEventLoop loop;
    QTimer::singleShot(pipe->getReadDelay(), &loop, &QEventLoop::quit);
    {
        const QScopedValueRollback pausing(pause, &loop);
        loop.exec();
    }
    if (pipe && !closeRequested) {
        pipe->readAvailable();
    }
}

// A child that has just ended is no error: the user may press Ctrl+C a moment too late.
void TForm1::interruptChild() {
    const Running command(*this);
    const int result =
        pipe && pipe->childGroupRuns() ? pipe->interruptChild() : pipe_errors::interruptFailed;
    if (result != 0 && !(pipe && pipe->childGroupRuns())) {
        // How the child ended comes first, then why nothing was interrupted.
        childWatch.look();
        Memo1->appendNote(notRunningNote());
        return;
    }
    if (succeededElseShowError(result)) {
        readAfterPause();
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
    // Its own statement: byUser is set by the call and read after it.
    const int result = endChildShowingProgress(byUser);
    showStopFailure(result, byUser);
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
    waiting.clear();
    if (pause != nullptr) {
        pause->quit();
    }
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
    Form1->childWatch.showOutput(chunk);
}
