#pragma once

#include <QProgressDialog>
#include <QString>
#include <cstdint>

class QWidget;
class pipeCtrl;

// The progress of one send or stop of `pipe`: while it lives, the controller reports to it, and
// after a delay a modal dialog shows the bytes and offers "Anuluj", which cancels the operation.
// The window stays painted meanwhile. Until the dialog shows, the user's input waits, so that no
// other command starts in the meantime.
class ProgressDialog {
  public:
    ProgressDialog(QWidget& window, pipeCtrl& pipe, const QString& caption);
    // The controller reports to nothing any more, whichever way the operation ended.
    ~ProgressDialog();
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

  private:
    // The controller's progress function: false cancels.
    bool report(std::uint64_t done, std::uint64_t total);

    pipeCtrl& pipe;
    QString caption;
    QProgressDialog dialog;
};
