// What "Zapisz do pliku..." writes of cmd.exe's output under a Polish Windows (ctest sets
// LC_ALL=pl_PL.UTF-8, from which Wine takes its code pages): cmd lists a file's name in its
// console's OEM code page, 852, not in the ANSI 1250; the view shows the name decoded, and the
// saved file holds either the bytes that cmd wrote or the text shown, in UTF-8 after a
// byte-order mark, as the dialog's type chose.

#include "WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <algorithm>
#include <windows.h>

using namespace std::chrono_literals;

namespace {

const QString bytesType = QString::fromUtf8("Bajty procesu bez zmian (*.txt)");
const QString textType = QString::fromUtf8("Tekst UTF-8 (*.txt)");

// The bytes as the system decodes code page 852.
QString fromCodePage852(const QByteArray& bytes) {
    std::wstring wide(static_cast<std::size_t>(bytes.size()), L'\0');
    const int n = ::MultiByteToWideChar(852, 0, bytes.constData(), static_cast<int>(bytes.size()),
                                        wide.data(), static_cast<int>(wide.size()));
    return QString::fromWCharArray(wide.data(), n);
}

} // namespace

class SavingTest : public QObject, WindowFixture {
    Q_OBJECT

  public:
    using WindowFixture::initMain;

  private:
    // "Zapisz do pliku..." with `typed` as the name and `type` chosen; the types offered.
    QStringList save(const QString& typed, const QString& type) {
        QStringList offered;
        dialogs->onFileDialog = [&](QFileDialog& dialog) {
            offered = dialog.nameFilters();
            dialog.selectNameFilter(type);
            DialogWatcher::choose(dialog, typed);
        };
        window->Memo1->saveAction()->trigger();
        dialogs->onFileDialog = [](QFileDialog& dialog) { dialog.reject(); };
        return offered;
    }

    bool readUntilEndsWith(const QString& text) {
        const auto shown = [&] {
            const QStringList lines = memoLines();
            return std::any_of(lines.cbegin(), lines.cend(),
                               [&](const QString& line) { return line.endsWith(text); });
        };
        for (int i = 0; i < 200 && !shown(); ++i) {
            click(window->Button7);
        }
        return shown();
    }

  private slots:
    // As the window program, which has no console: the cmd that it starts gets a console of its
    // own, in the OEM code page. Under Wine a console program that a shell started without a
    // terminal hands its children none, and cmd then writes the ANSI code page, which the window,
    // reading the OEM one, would show wrongly.
    void initTestCase() {
        ::FreeConsole();
        limits.readDelay = 20ms;
    }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void cmds_code_page_852_is_saved_as_written_and_as_UTF_8_text() {
        QCOMPARE(::GetOEMCP(), 852U);
        const QString name = QString::fromUtf8("zażółć.txt");
        const QString folder = dir.filePath("lista");
        QVERIFY(QDir().mkpath(folder));
        QFile listed(folder + '/' + name);
        QVERIFY(listed.open(QIODevice::WriteOnly));
        listed.close();

        start(QStringLiteral("C:\\Windows\\System32\\cmd.exe"));
        window->Edit1->setText("dir /b " + QDir::toNativeSeparators(folder));
        click(window->Button1);
        // The view keeps the CR of cmd's CR LF.
        QVERIFY2(readUntilEndsWith(name + '\r'), qPrintable(memoLines().join('\n')));

        // No extension typed: the file gets ".txt".
        QCOMPARE(save(dir.filePath("bajty"), bytesType), (QStringList{bytesType, textType}));
        QCOMPARE(save(dir.filePath("tekst.txt"), textType), (QStringList{bytesType, textType}));
        QVERIFY(!QFile::exists(dir.filePath("bajty")));
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.value(0).text));

        const QByteArray bytes = contentOf(dir.filePath("bajty.txt"));
        // After cmd's prompt: the 852 of ż, ó, ł and ć, not the 1250.
        QVERIFY2(bytes.contains(">za\xBE\xA2\x88\x86.txt\r\n"), bytes.toHex(' ').constData());
        QVERIFY(!bytes.contains("za\xBF\xF3\xB3\xE6"));
        const QByteArray text = contentOf(dir.filePath("tekst.txt"));
        QVERIFY(text.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(QString::fromUtf8(text.mid(3)), fromCodePage852(bytes));
        QVERIFY(text.contains(name.toUtf8() + "\r\n"));
    }
};

QTEST_MAIN(SavingTest)
#include "saving_test.moc"
