// The progress dialog of sends and stops, against real children.

#include "PipeCtrlTestAccess.h"
#include "ProgressDialog.h"
#include "TestSupport.h"

#include <QTest>
#include <QWidget>
#include <new>

class ProgressDialogTest : public QObject {
    Q_OBJECT

  private slots:
    // An operation that throws (a bad_alloc in the capture) must not leave the controller with
    // a progress function that refers to a dialog already gone.
    void controller_reports_to_nothing_once_the_dialog_is_gone() {
        QWidget window;
        pipeCtrl pipe("/bin/cat", "", test_support::collect);
        QCOMPARE(pipe.start(), 0);
        try {
            const ProgressDialog progress(window, pipe, QStringLiteral("Przesyłanie pliku..."));
            QVERIFY(pipeCtrlTestAccess::reportsProgress(pipe));
            throw std::bad_alloc();
        } catch (const std::bad_alloc&) {
        }
        QVERIFY(!pipeCtrlTestAccess::reportsProgress(pipe));
        QCOMPARE(pipe.sendLine("after"), 0);
    }
};

QTEST_MAIN(ProgressDialogTest)
#include "progress_dialog_test.moc"
