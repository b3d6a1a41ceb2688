#include "ProgressDialog.h"

#include "Pipe_ctrls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QWidget>
#include <algorithm>

namespace {

constexpr int progressSteps = 1000;

// Digits grouped by three with no-break spaces, so that a count never wraps inside itself.
QString grouped(std::uint64_t number) {
    QString digits = QString::number(number);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, QChar(0x00A0));
    }
    return digits;
}

// Keeps `button` to the left of `beside`, on its line, whenever the dialog lays itself out.
class Beside : public QObject {
  public:
    Beside(QPushButton* button, QPushButton* beside)
        : QObject(button), button(button), beside(beside) {
        beside->installEventFilter(this);
        place();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == beside &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            place();
        }
        return false;
    }

  private:
    void place() {
        const QSize size = button->sizeHint().expandedTo(beside->size());
        button->setGeometry(beside->x() - 6 - size.width(), beside->y(), size.width(),
                            beside->height());
    }

    QPushButton* button;
    QPushButton* beside;
};

} // namespace

ProgressDialog::ProgressDialog(QWidget& window, pipeCtrl& pipe, const QString& caption,
                               std::chrono::milliseconds delay)
    : window(window), pipe(pipe), caption(caption),
      dialog(caption, QStringLiteral("Anuluj"), 0, progressSteps, &window) {
    dialog.setWindowTitle(window.windowTitle());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(static_cast<int>(delay.count()));
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setValue(0);
    pipe.setProgress(
        [this](std::uint64_t done, std::uint64_t total) { return update(done, total); });
}

ProgressDialog::~ProgressDialog() {
    pipe.setProgress(nullptr);
    if (dialog.isVisible()) {
        // Off the screen now, not when the window next waits for events: the next command may
        // hold the window for its read first.
        dialog.hide();
        window.repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void ProgressDialog::offerAlternative(const QString& text) {
    auto* anuluj = dialog.findChild<QPushButton*>();
    alternativeButton = new QPushButton(text, &dialog);
    new Beside(alternativeButton, anuluj);
    dialog.setMinimumWidth(dialog.sizeHint().width() + alternativeButton->sizeHint().width() + 6);
    QObject::connect(alternativeButton, &QPushButton::clicked, &dialog, [this] {
        alternative = true;
        dialog.cancel();
    });
}

bool ProgressDialog::cancelledByUser() const {
    return !cancelled && dialog.wasCanceled();
}

void ProgressDialog::cancel() {
    cancelled = true;
    dialog.cancel();
}

QString ProgressDialog::sendText(std::uint64_t done, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (done != lastDone) {
        lastDone = done;
        lastTaken = now;
    }
    QString text =
        QString::fromUtf8("%1\n%2 z %3 bajtów").arg(caption, grouped(done), grouped(total));
    if (const auto stalled = now - lastTaken; stalled >= stallNotice) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(stalled).count();
        text += QString::fromUtf8("\nProces nie odbiera danych od %1 s.").arg(seconds);
    }
    return text;
}

bool ProgressDialog::update(std::uint64_t done, std::uint64_t total) {
    if (total == 0) {
        // How much will come is not known: the bar only shows that something happens.
        dialog.setRange(0, 0);
        dialog.setLabelText(QString::fromUtf8("%1\n%2 bajtów").arg(caption, grouped(done)));
    } else {
        // A file that grows while it is sent has more to send than it had at the start.
        total = std::max(total, done);
        dialog.setLabelText(sendText(done, total));
        dialog.setValue(static_cast<int>(done * progressSteps / total));
    }
    QCoreApplication::processEvents(dialog.isVisible() ? QEventLoop::AllEvents
                                                       : QEventLoop::ExcludeUserInputEvents);
    return !cancelled && !dialog.wasCanceled();
}
