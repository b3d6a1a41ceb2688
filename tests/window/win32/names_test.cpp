// Names that the ANSI code page cannot hold, typed into the window: the program is started and
// the file sent, as named, on any Windows whatever its code page.

#include "TestSupport.h"
#include "WindowFixture.h"

#include <QDir>
#include <QFile>

// Each data row makes a folder, copies a helper program into it under the row's name and writes a
// text file beside it. The window then starts the copy and sends it the file, and the file's text
// appearing in the view shows that both paths arrived intact.
class NamesTest : public QObject, WindowFixture {
    Q_OBJECT

  public:
    using WindowFixture::initMain;

  private slots:
    void initTestCase() { limits.readDelay = std::chrono::milliseconds(20); }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void a_program_and_a_file_in_the_folder_run_and_are_sent_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("file");
        // The file's own name is ASCII here, so its path leaves ASCII only through the folder.
        QTest::newRow("Cyrillic") << QString::fromUtf8("тест") << QString::fromUtf8("копия.exe")
                                  << QString::fromUtf8("plik.bat");
        // The space in this folder's name also requires both paths to be taken whole.
        QTest::newRow("Polish") << QString::fromUtf8("zażółć gęślą")
                                << QString::fromUtf8("łódź.exe") << QString::fromUtf8("jaźń.txt");
    }

    // "Przeslij" once gave "Plik wejściowy '...\????\plik.bat' nie istnieje".
    void a_program_and_a_file_in_the_folder_run_and_are_sent() {
        QFETCH(QString, folder);
        QFETCH(QString, program);
        QFETCH(QString, file);
        const QString folderPath = QDir::toNativeSeparators(dir.filePath(folder));
        QVERIFY(QDir().mkpath(folderPath));
        const QString programPath = folderPath + '\\' + program;
        const QString filePath = folderPath + '\\' + file;
        // QFile::copy never overwrites, so the target must not exist yet.
        QVERIFY(
            QFile::copy(QString::fromStdString(test_support::helper("copy_input")), programPath));
        QFile content(filePath);
        QVERIFY(content.open(QIODevice::WriteOnly));
        content.write("sent from the named file\n");
        // Closing flushes the buffered text to disk before the window sends the file.
        content.close();

        start(programPath);
        window->Edit3->setText(filePath);
        click(window->Button5);
        // Checked before reading, so a refusal is reported with its own message.
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.value(0).text));
        QVERIFY2(readUntilShown("sent from the named file"), qPrintable(memoLines().join('\n')));
    }
};

QTEST_MAIN(NamesTest)
#include "names_test.moc"
