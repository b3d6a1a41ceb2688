// The form under a Polish Latin-2 locale: typed lines, program and file names reach the system
// as its bytes, and a name chosen in the file dialog reaches it unchanged.

#include "SystemLocale.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QFile>
#include <QFileDialog>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QByteArray fileBytes(const std::string& path) {
    QFile file(QFile::decodeName(path.c_str()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

class LocalNamesTest : public QObject, WindowFixture {
    Q_OBJECT

  public:
    using WindowFixture::initMain;

  private:
    std::unique_ptr<SystemLocale> locale;
    // The test folder's path as the system spells it.
    std::string folder;

  private slots:
    void initTestCase() { limits.readDelay = 20ms; }
    void init() {
        locale = std::make_unique<SystemLocale>();
        QString why;
        if (!locale->enterPolishLatin2(&why)) {
            QFAIL(qPrintable(why));
        }
        openWindow();
        folder = QFile::encodeName(dir.path()).toStdString();
    }
    void cleanup() {
        closeWindow();
        locale.reset();
    }

    void a_typed_line_reaches_the_child_in_Latin_2() {
        const std::string received = folder + "/received";
        start(QString::fromStdString(test_support::helper("record_input")),
              QString::fromStdString(received));
        window->Edit1->setText(QString::fromUtf8("zażółć"));
        click(window->Button1);
        click(window->Button3);
        QTRY_COMPARE(fileBytes(received), QByteArray("za\277\363\263\346\n"));
    }

    // A name typed as the user reads it: in Latin-2, "ą" is the byte 0xB1.
    void a_typed_name_reaches_the_system_data() {
        QTest::addColumn<bool>("program");
        QTest::newRow("Edit2: the program") << true;
        QTest::newRow("Edit3: the file to send") << false;
    }
    void a_typed_name_reaches_the_system() {
        QFETCH(bool, program);
        const std::string copier = test_support::helper("copy_input");
        const std::string link = folder + "/kopia-\261";
        const std::string file = folder + "/plik-\261.txt";
        ::unlink(link.c_str()); // the folder is the whole test case's
        QVERIFY(::symlink(copier.c_str(), link.c_str()) == 0);
        std::ofstream(file, std::ios::binary) << "zawartosc\n";
        const QString shownLink = QString::fromUtf8("%1/kopia-ą").arg(dir.path());
        const QString shownFile = QString::fromUtf8("%1/plik-ą.txt").arg(dir.path());

        start(program ? shownLink : QString::fromStdString(copier));
        window->Edit3->setText(program ? QString::fromStdString(folder + "/plain.txt") : shownFile);
        if (program) {
            writeFile(dir.filePath("plain.txt"), "zawartosc\n");
        }
        click(window->Button5);
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.value(0).text));
        QVERIFY(readUntilShown("zawartosc"));
    }

    // Qt lists and returns names as UTF-8 whatever the locale: a name chosen in the dialog must
    // reach the system as those bytes, not re-encoded in Latin-2 (where "ż" is 0xBF).
    void a_name_from_the_file_dialog_reaches_the_system() {
        const QString chosen = dir.filePath(QString::fromUtf8("żółw.txt"));
        writeFile(chosen, "zawartosc\n");
        dialogs->onFileDialog = [&](QFileDialog& dialog) { DialogWatcher::choose(dialog, chosen); };
        start(QString::fromStdString(test_support::helper("copy_input")));
        click(window->Button4);
        QCOMPARE(dialogs->fileDialogs, 1);
        click(window->Button5);
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.value(0).text));
        QVERIFY(readUntilShown("zawartosc"));
    }
};

QTEST_MAIN(LocalNamesTest)
#include "local_names_test.moc"
