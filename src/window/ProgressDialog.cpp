#include "ProgressDialog.h"

#include "Pipe_ctrls.h"

#include <QCoreApplication>
#include <QWidget>
#include <chrono>

namespace {

// An operation that lasts longer than this shows its progress.
constexpr std::chrono::milliseconds progressDelay{500};
constexpr int progressSteps = 1000;

// Digits grouped by three, as the controller's messages write byte counts.
QString grouped(std::uint64_t number) {
    QString digits = QString::number(number);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, u' ');
    }
    return digits;
}

} // namespace

ProgressDialog::ProgressDialog(QWidget& window, pipeCtrl& pipe, const QString& caption)
    : pipe(pipe), caption(caption),
      dialog(caption, QStringLiteral("Anuluj"), 0, progressSteps, &window) {
    dialog.setWindowTitle(window.windowTitle());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(static_cast<int>(progressDelay.count()));
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setValue(0);
    pipe.setProgress(
        [this](std::uint64_t done, std::uint64_t total) { return report(done, total); });
}

ProgressDialog::~ProgressDialog() {
    pipe.setProgress(nullptr);
}

bool ProgressDialog::report(std::uint64_t done, std::uint64_t total) {
    if (total == 0) {
        // How much will come is not known: the bar only shows that something happens.
        dialog.setRange(0, 0);
        dialog.setLabelText(QString::fromUtf8("%1\n%2 bajtów").arg(caption, grouped(done)));
    } else {
        dialog.setLabelText(
            QString::fromUtf8("%1\n%2 z %3 bajtów").arg(caption, grouped(done), grouped(total)));
        dialog.setValue(static_cast<int>(done * progressSteps / total));
    }
    QCoreApplication::processEvents(dialog.isVisible() ? QEventLoop::AllEvents
                                                       : QEventLoop::ExcludeUserInputEvents);
    return !dialog.wasCanceled();
}
