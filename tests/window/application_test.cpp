// The application object: what a command throws is shown as plain text, and the program goes
// on handling events.

#include "Application.h"
#include "DialogWatcher.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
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
    Application application(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "application_test.moc"
