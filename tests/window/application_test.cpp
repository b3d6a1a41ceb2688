// The application object: what a command throws is shown as plain text, and the program goes
// on handling events.

#include "Application.h"
#include "DialogWatcher.h"

#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

class ApplicationTest : public QObject {
    Q_OBJECT

  private slots:
    void a_thrown_exception_is_shown_and_the_loop_goes_on() {
        DialogWatcher dialogs;
        QPushButton button("throws");
        int clicks = 0;
        connect(&button, &QPushButton::clicked, [&clicks] {
            ++clicks;
            if (clicks == 1) {
                throw std::runtime_error("<b>not bold</b>");
            }
            if (clicks == 2) {
                throw 42;
            }
        });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));

        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 3);
        QCOMPARE(dialogs.messages.size(), 2);
        QCOMPARE(dialogs.messages[0].text, QString("<b>not bold</b>"));
        QCOMPARE(dialogs.messages[0].format, Qt::PlainText);
        QCOMPARE(dialogs.messages[0].icon, QMessageBox::Critical);
        QCOMPARE(dialogs.messages[0].buttons, QStringList({"OK"}));
        QCOMPARE(dialogs.messages[1].text, QString());

        // Timers, and so the loop, still run.
        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        QTRY_VERIFY(fired);
    }

    // What Qt's file dialog remembers of a run (its folder, its history) is gone with the run:
    // nothing reaches the user's settings.
    void nothing_is_kept_between_runs() {
        const QString settings =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY(!settings.isEmpty());
        QTemporaryDir chosen;
        {
            DialogWatcher dialogs;
            dialogs.onFileDialog = [&](QFileDialog& dialog) {
                dialog.selectFile(chosen.filePath("file"));
                static_cast<QDialog&>(dialog).accept();
            };
            QFileDialog dialog;
            dialog.setDirectory(chosen.path());
            QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        }
        QVERIFY(!QFile::exists(settings + "/QtProject.conf"));
        QVERIFY(!QSettings(QSettings::UserScope, "QtProject").fileName().startsWith(settings));
    }

    // Qt's own texts match the Polish captions: the output view's context menu, for one.
    void qt_texts_are_polish() {
        QPlainTextEdit view;
        view.setPlainText("text");
        std::unique_ptr<QMenu> menu(view.createStandardContextMenu());
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            texts << action->text().remove('&').section('\t', 0, 0);
        }
        QVERIFY2(texts.contains("Zaznacz wszystko"), qPrintable(texts.join(", ")));
        QVERIFY(!texts.contains("Select All"));
    }
};

int main(int argc, char** argv) {
    // Dialogs the test can drive: Qt's own, never the platform's.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    Application application(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "application_test.moc"
