#pragma once

#include <QProgressDialog>
#include <QString>
#include <chrono>
#include <cstdint>

class QPushButton;
class QWidget;
class pipeCtrl;

// The progress of one send or stop of `pipe`: while it lives, the controller reports to it, and
// after `delay` a modal dialog shows the bytes and offers "Anuluj", which cancels the operation.
// The window stays painted meanwhile. Until the dialog shows, the user's input waits, so that no
// other command starts in the meantime.
class ProgressDialog {
  public:
    // How long an operation runs before its dialog shows.
    static constexpr std::chrono::milliseconds sendDelay{500};
    // A send that takes no byte for this long says so.
    static constexpr std::chrono::milliseconds stallNotice{2000};

    ProgressDialog(QWidget& window, pipeCtrl& pipe, const QString& caption,
                   std::chrono::milliseconds delay = sendDelay);
    // The controller reports to nothing any more, whichever way the operation ended, and the
    // dialog is off the screen before the next command starts.
    ~ProgressDialog();
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

    // A second button beside "Anuluj" with `caption`: it cancels the operation too, and
    // alternativeChosen() tells that it did.
    void offerAlternative(const QString& caption);
    bool alternativeChosen() const { return alternative; }
    // True when the user cancelled, with "Anuluj" or the alternative.
    bool cancelledByUser() const;

    // Cancels the operation at its next report and hides the dialog (a request to end).
    void cancel();

    // Shows `done` bytes of `total` (0: of an amount not known), keeps the window painted, and
    // is false once the operation is cancelled. The controller's progress function; the window
    // calls it as well while it waits on its own.
    bool update(std::uint64_t done, std::uint64_t total);

  private:
    QString sendText(std::uint64_t done, std::uint64_t total);

    QWidget& window;
    pipeCtrl& pipe;
    QString caption;
    QProgressDialog dialog;
    QPushButton* alternativeButton = nullptr;
    bool alternative = false;
    bool cancelled = false;
    // The bytes a send had taken at its last report, and when that count last grew.
    std::uint64_t lastDone = 0;
    std::chrono::steady_clock::time_point lastTaken = std::chrono::steady_clock::now();
};
