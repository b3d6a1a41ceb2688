// The progress dialog of sends and stops, against real children.

#include "PaintCounter.h"
#include "Pipe_ctrls.h"
#include "ProgressDialog.h"
#include "TestSupport.h"

#include <QProgressBar>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <fstream>
#include <memory>
#include <new>

using namespace std::chrono_literals;

namespace {

// A child that takes its input a piece at a time, so that a send lasts and reports.
pipeCtrl slowReader(const QTemporaryDir& dir) {
    return pipeCtrl(test_support::helper("slow_record_input"),
                    dir.filePath("received").toStdString(), test_support::collect);
}

} // namespace

class ProgressDialogTest : public QObject {
    Q_OBJECT

  private slots:
    // An operation that throws (a bad_alloc in the capture) must not leave the controller with
    // a progress function that refers to a dialog already gone. A line to a child that never
    // reads waits for the dialog while it lives, and ends when it is cancelled; once it is gone,
    // the line gives up at the stall, as with no dialog ever, where a function left behind
    // would ask the dialog that is gone.
    void controller_reports_to_nothing_once_the_dialog_is_gone() {
        QWidget window;
        pipeCtrl pipe(test_support::helper("ignore_input"), "", test_support::collect,
                      {0ms, 100ms, pipeCtrl::pendingOutputCap});
        QCOMPARE(pipe.start(), 0);
        const std::string line(1 << 20, 'x');
        try {
            ProgressDialog progress(window, pipe, QStringLiteral("Wysyłanie wiersza..."));
            QTimer::singleShot(500ms, [&] { progress.cancel(); });
            QCOMPARE(pipe.sendLine(line), pipe_errors::transferCancelled);
            throw std::bad_alloc();
        } catch (const std::bad_alloc&) {
        }
        QCOMPARE(pipe.sendLine(line), pipe_errors::writeToChild);
        // On Windows the child would wait for ever on the bytes left in its full pipe.
        test_support::killAndReap(pipe.processId());
    }

    // A file that grows while it is sent: the total grows with it, and neither the count nor
    // the bar passes it.
    void a_growing_file_never_passes_its_total() {
#ifdef _WIN32
        QSKIP("Windows lets nobody write to a file while it is sent");
#endif
        QTemporaryDir dir;
        const std::string file = dir.filePath("growing").toStdString();
        std::ofstream(file, std::ios::binary) << std::string(300'000, 'g');
        QWidget window;
        window.show();
        pipeCtrl pipe = slowReader(dir);
        QCOMPARE(pipe.start(), 0);
        int highest = 0;
        QStringList labels;
        const ProgressDialog progress(window, pipe, QStringLiteral("Przesyłanie pliku..."), 0ms);
        auto* dialog = window.findChild<QProgressDialog*>();
        QVERIFY(dialog != nullptr);
        connect(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged,
                [&](int value) { highest = std::max(highest, value); });
        // At each report: the label shown, and the file grows by 16 KiB, up to twice its size.
        QTimer grower;
        connect(&grower, &QTimer::timeout, [&] {
            labels << dialog->labelText();
            std::ofstream out(file, std::ios::binary | std::ios::app);
            if (out.tellp() < 600'000) {
                out << std::string(16'384, 'g');
            }
        });
        grower.start(0);
        QCOMPARE(pipe.sendFile(file), 0);
        labels << dialog->labelText();

        const QRegularExpression counts(
            QString::fromUtf8("([0-9\u00a0]+) z ([0-9\u00a0]+) bajtów"));
        qint64 largestTotal = 0;
        for (const QString& label : labels) {
            const QRegularExpressionMatch match = counts.match(label);
            if (match.hasMatch()) {
                const qint64 done = match.captured(1).remove(QChar(0x00a0)).toLongLong();
                const qint64 total = match.captured(2).remove(QChar(0x00a0)).toLongLong();
                QVERIFY2(done <= total, qPrintable(label));
                largestTotal = std::max(largestTotal, total);
            }
        }
        QVERIFY2(largestTotal > 300'000, qPrintable(labels.join(" | ")));
        QVERIFY(highest <= dialog->maximum());
    }

    // The next command may hold the window for its read at once: a dialog that showed is gone,
    // and the window painted where it was, before the ProgressDialog's end returns.
    void a_shown_dialog_is_gone_when_it_ends() {
        QTemporaryDir dir;
        const std::string file = dir.filePath("file").toStdString();
        std::ofstream(file, std::ios::binary) << std::string(200'000, 'f');
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        pipeCtrl pipe = slowReader(dir);
        QCOMPARE(pipe.start(), 0);
        auto progress = std::make_unique<ProgressDialog>(
            window, pipe, QStringLiteral("Przesyłanie pliku..."), 0ms);
        QCOMPARE(pipe.sendFile(file), 0);
        auto* dialog = window.findChild<QProgressDialog*>();
        QVERIFY(dialog != nullptr && dialog->isVisible());
        PaintCounter painted;
        window.installEventFilter(&painted);
        progress.reset();
        QVERIFY(window.findChild<QProgressDialog*>() == nullptr);
        QVERIFY(painted.paints > 0);
    }
};

QTEST_MAIN(ProgressDialogTest)
#include "progress_dialog_test.moc"
