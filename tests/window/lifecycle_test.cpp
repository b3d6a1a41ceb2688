// What the user meets around a child's end and a long send: a filter's answer after "Zabij
// proces", a child that has ended, the progress dialog and its "Anuluj", and a close request
// made during a send.

#include "TestSupport.h"
#include "WindowFixture.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QRegularExpression>

using namespace std::chrono_literals;

namespace {

QString helper(const char* name) {
    return QString::fromStdString(test_support::helper(name));
}

// Nothing of the child is left: no zombie on POSIX.
bool gone(int pid) {
    return test_support::processGone(static_cast<std::uint32_t>(pid));
}

QProgressDialog* progressDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

class LifecycleTest : public QObject, WindowFixture {
    Q_OBJECT

  public:
    using WindowFixture::initMain;

  private:
    // A file of `size` bytes of numbered lines, for a child that records its input slowly.
    QString bigFile(std::size_t size) {
        std::string content;
        for (int i = 0; content.size() < size; ++i) {
            content += std::to_string(i) + "\n";
        }
        content.resize(size);
        const QString path = dir.filePath("big.txt");
        writeFile(path, content);
        return path;
    }

  private slots:
    void initTestCase() { pipeCtrlTestAccess::setInitialReadDelay(300ms); }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    // sort answers only once its input ends, which only "Zabij proces" brings about.
    void the_filters_answer_shows_after_Zabij_proces() {
        std::string unsorted;
        QStringList sorted;
        for (int i = 999; i >= 0; --i) {
            unsorted += QString("line %1\n").arg(i, 4, 10, QChar('0')).toStdString();
            sorted.prepend(QString("line %1").arg(i, 4, 10, QChar('0')));
        }
        const QString file = dir.filePath("unsorted.txt");
        writeFile(file, unsorted);
        start(helper("sort_lines"));
        window->Edit3->setText(file);
        click(window->Button5);
        QCOMPARE(window->Memo1->lineCount(), 0);
        click(window->Button3);
        QCOMPARE(memoLines(), sorted);
        QVERIFY(dialogs->messages.isEmpty());
    }

    // yes never stops talking: "Zabij proces" shows that it receives, and "Anuluj" ends it. A
    // window closed on such a child waits for it no longer than a read.
    void Zabij_proces_on_an_endless_writer_can_be_cancelled() {
        start(helper("endless_lines"));
        QString label;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            if (QProgressDialog* progress = progressDialog()) {
                label = progress->labelText();
                progress->findChild<QPushButton*>()->click();
            }
        });
        watcher.start(20);
        click(window->Button3);
        watcher.stop();
        QVERIFY(controller() == nullptr);
        QVERIFY2(label.startsWith(QString::fromUtf8("Odbieranie wyjścia procesu...\n")),
                 qPrintable(label));
        QVERIFY(label.endsWith(QString::fromUtf8(" bajtów")));
        QVERIFY(window->Memo1->lineCount() > 0);
        // The oldest rows may have gone to keep the view within its bound; a grey row says so.
        const int first = window->Memo1->droppedLines() > 0 ? 1 : 0;
        QCOMPARE(window->Memo1->lineText(first), QString("y"));

        start(helper("endless_lines"));
        QElapsedTimer closing;
        closing.start();
        window->close();
        window.reset();
        QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
    }

    // A line to a child that has gone is refused at once, with how it ended; no zombie is
    // left a second after its end, although the user does nothing.
    void an_ended_child_is_noticed_and_reaped() {
        start(helper("exit_with"), "3");
        const int pid = childPid();
        QTRY_VERIFY_WITH_TIMEOUT(gone(pid), 1500);

        window->Edit1->setText("echo too late");
        click(window->Button1);
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages.first().text,
                 QString::fromUtf8("Błąd zapisu do standardowego wejścia procesu. Proces "
                                   "zakończył działanie (kod 3)."));
        QCOMPARE(window->Memo1->lineCount(), 0);
    }

    // A child that goes on after "Zabij proces" is reaped within a second of its own end. Its
    // output goes elsewhere, so that the stop, which waits for the end of the output, is soon
    // over.
    void a_stopped_child_is_reaped_when_it_ends() {
        start(helper("sleep"), "1 quiet");
        const int pid = childPid();
        click(window->Button3);
        QVERIFY(!gone(pid));
        QTRY_VERIFY_WITH_TIMEOUT(gone(pid), 2500);
    }

    // The dialog appears, the window goes on painting, the cursor is busy, and "Anuluj" ends
    // the transfer; the message says how much arrived, and exactly that much did.
    void a_long_send_shows_progress_and_can_be_cancelled() {
        const std::size_t size = 4 << 20;
        const QString received = dir.filePath("received");
        start(helper("slow_record_input"), received);
        const int pid = childPid();
        window->Edit3->setText(bigFile(size));
        PaintCounter painted;
        window->installEventFilter(&painted);
        QString label;
        int paintsWhileSending = -1;
        bool busy = false;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            QProgressDialog* progress = progressDialog();
            if (progress == nullptr) {
                return;
            }
            if (paintsWhileSending < 0) {
                paintsWhileSending = painted.paints;
                busy = QGuiApplication::overrideCursor() != nullptr &&
                       QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
                window->update();
                return;
            }
            label = progress->labelText();
            if (painted.paints > paintsWhileSending && progress->value() > 0) {
                progress->findChild<QPushButton*>()->click();
            }
        });
        watcher.start(20);
        click(window->Button5);
        watcher.stop();

        QVERIFY2(paintsWhileSending >= 0, "no progress dialog");
        QVERIFY(painted.paints > paintsWhileSending);
        QVERIFY(busy);
        QVERIFY2(label.startsWith(QString::fromUtf8("Przesyłanie pliku...\n")), qPrintable(label));
        // No-break spaces: a count never wraps inside itself.
        QVERIFY2(label.endsWith(QString::fromUtf8(" z 4\u00a0194\u00a0304 bajtów")),
                 qPrintable(label));
        QCOMPARE(dialogs->messages.size(), 1);
        // The user's own cancel is told, not reported as an error.
        QCOMPARE(dialogs->messages.first().icon, QMessageBox::Information);
        const QRegularExpressionMatch sent =
            QRegularExpression(
                QString::fromUtf8("^Przerwano przesyłanie pliku\\. Wysłano ([0-9 ]+) "
                                  "z 4 194 304 bajtów\\.$"))
                .match(dialogs->messages.first().text);
        QVERIFY2(sent.hasMatch(), qPrintable(dialogs->messages.first().text));
        const qint64 count = sent.captured(1).remove(' ').toLongLong();
        QVERIFY(count > 0 && count < qint64(size));

        // Once its input ends, the child has taken exactly what the message said.
        click(window->Button3);
        QTRY_VERIFY_WITH_TIMEOUT(gone(pid), 10000);
        QCOMPARE(QFileInfo(received).size(), count);
    }

    // The frame's close button during a send to a child that never reads: the send is
    // cancelled at once rather than left to its end, no dialog follows, and the window closes
    // as soon as the command is over.
    void a_close_request_during_a_send_cancels_it() {
        start(helper("ignore_input"));
        const int pid = childPid();
        // Only the cancel can end the send this early.
        pipeCtrlTestAccess::setWriteTimeout(*controller(), 30s);
        window->Edit3->setText(bigFile(1 << 20));
        bool stillOpenAfterRequest = false;
        QElapsedTimer sinceRequest;
        QTimer::singleShot(300ms, [&] {
            sinceRequest.start();
            window->close();
            stillOpenAfterRequest = window->isVisible();
        });
        click(window->Button5);
        QVERIFY(stillOpenAfterRequest);
        QVERIFY2(sinceRequest.elapsed() < 1000,
                 qPrintable(QString::number(sinceRequest.elapsed())));
        QCOMPARE(dialogs->messages.size(), 0);
        QTRY_VERIFY(!window->isVisible());
        window.reset();
        test_support::killAndReap(static_cast<std::uint32_t>(pid));
    }
};

QTEST_MAIN(LifecycleTest)
#include "lifecycle_test.moc"
