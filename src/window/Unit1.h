#pragma once

#include "ChildWatch.h"
#include "InputLine.h"
#include "Limits.h"
#include "OutputLog.h"
#include "OutputView.h"

#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QEventLoop;
class ProgressDialog;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class pipeCtrl;

// The program's one window: the fields naming the child, its output, the input line and the
// seven commands. It owns at most one controller at a time.
class TForm1 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* parent = nullptr);
    // The same, its controllers working within `limits` in place of the program's: a shorter
    // read delay, stall or cap, for tests and benchmarks.
    TForm1(QWidget* parent, ControllerLimits limits);
    // Deletes a controller that is still held: its child sees the end of its input, and no
    // descriptor stays open behind the closed window.
    ~TForm1() override;

    OutputView* Memo1 = nullptr;
    InputLine* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton* Button4 = nullptr;
    // The file dialog of both choose commands; none until one of them first runs.
    QFileDialog* OpenDialog1 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QPushButton* Button7 = nullptr;

    // "Wybierz...": the executable's path from the file dialog.
    void Button6Click();
    // "Wybierz plik...": the file to send from the file dialog.
    void Button4Click();
    // "Uruchom": replaces the controller with a new one and starts its child.
    void Button2Click();
    // "Zabij proces": deletes the controller, which ends the child's input.
    void Button3Click();
    // "Przeslij": sends the file named in Edit3.
    void Button5Click();
    // "Wyslij": sends the input line; it is emptied even without a controller.
    void Button1Click();
    // "Odczytaj": reads what the child has written.
    void Button7Click();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A request to close (the close button, or the program asked to end) closes every open
    // dialog at once. While a command runs, it cancels a send or a stop under way, and the window
    // closes as soon as the command has ended.
    void closeEvent(QCloseEvent* event) override;

  private:
    // One command from its start to its end: the busy cursor meanwhile, and a close request
    // that came during it honoured once it is over.
    class Running {
      public:
        explicit Running(TForm1& window);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

      private:
        TForm1& window;
        bool outermost;
    };

    friend void CaptureToMemo(const char* chunk);

    void createControls();
    void connectCommands();
    // Runs `command` now, or after the commands asked for before it once the one under way
    // (its read's pause included) has ended.
    void requested(void (TForm1::*command)());
    void requested(std::function<void()> command);
    void runWaiting();
    // "Wyslij" asked for: the typed line leaves the input line now and is sent in its turn.
    void sendOffTypedLine();
    // Empties the input line and keeps its text in the history.
    QString takeTypedLine();
    void sendTyped(const QString& typed);
    // The read of every command: the read delay, the window taking input meanwhile, then what
    // the child has written, at most one chunk.
    void readAfterPause();
    // The view's menu entries that act on the child and the view; their shortcuts work anywhere
    // in the window.
    void createMenuActions();
    // "Koniec wiersza": what ends each sent line, one of four; `action` makes an entry.
    template <typename MakeAction> QMenu* createLineEndingMenu(MakeAction& action);
    // Offers what acts on the child only while it runs.
    void updateMenuActions();
    // The child's output as it is taken: into the view, and into the log while it is on.
    void takeOutput(std::string_view bytes);
    // "Zapisuj do pliku...": starts the log in a file the user chooses, or ends it.
    void toggleLog(bool on);
    // "Przerwij proces": SIGINT to the child, then one read.
    void interruptChild();
    // "Zakończ proces": ends the child, shows its last output and deletes the controller.
    void endChild();
    // "Zamknij wejście": ends the child's input only.
    void closeChildInput();
    QFileDialog& openDialog();
    std::optional<QString> chooseFile();
    // True when `result` is a success; otherwise shows the controller's message in the error
    // dialog first.
    bool succeededElseShowError(int result);
    // Runs `operation` on the controller while a ProgressDialog with `caption` reports it.
    int withProgress(const QString& caption, const std::function<int()>& operation);
    // Stops and deletes the controller; the next child's output starts a line of its own.
    void deletePipe();
    // After a stop or an end: tells what became of the child and deletes the controller.
    void forgetPipe();
    // The stop of a shown window: waits for the child's answer as long as the user lets it.
    void stopAfterAnswer();
    bool awaitAnswer(ProgressDialog& dialog);
    // endChild while its progress shows; `cancelledByUser` tells whether "Anuluj" cut it short.
    int endChildShowingProgress(bool& cancelledByUser);
    // The error dialog for a stop or an end that failed, unless the user cut it short.
    void showStopFailure(int result, bool cancelledByUser);
    // Every open dialog, and an open menu, goes as if cancelled.
    static void closeDialogs();

    // The limits of every controller the window makes.
    ControllerLimits limits;
    std::unique_ptr<pipeCtrl> pipe;
    ChildWatch childWatch{this, [this] { return pipe.get(); }, [this] { return commandRunning; }};
    QAction* interruptAction = nullptr;
    QAction* endAction = nullptr;
    QAction* closeInputAction = nullptr;
    QAction* liveAction = nullptr;
    QAction* showSentAction = nullptr;
    QAction* logAction = nullptr;
    QAction* clearAction = nullptr;
    QAction* readAction = nullptr;
    // Commands asked for while another ran, oldest first.
    std::deque<std::function<void()>> waiting;
    // The read delay under way, if any.
    QEventLoop* pause = nullptr;
    bool commandRunning = false;
    bool closeRequested = false;
    // The dialog of the send or stop under way, if any.
    ProgressDialog* progress = nullptr;
    QString chosenFile;
    // What ends a sent line, for every controller from now on.
    std::string lineEnding = "\n";
    OutputLog outputLog;
};

// The one window; set while it exists.
extern TForm1* Form1;

// The window's capture function: shows `chunk` in Form1's Memo1 at once, the unfinished last line
// included.
void CaptureToMemo(const char* chunk);
