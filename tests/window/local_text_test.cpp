// The window's encodings: the child's output and typed lines in the locale's codeset, program
// and file names to and from the system, under the run's own locale and under Polish Latin-2.

#include "LocalText.h"
#include "Pipe_ctrls.h"
#include "SystemLocale.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

namespace {

QString decodeInReads(const QList<QByteArray>& reads) {
    QStringDecoder decoder = childOutputDecoder();
    QString text;
    for (const QByteArray& read : reads) {
        text += decoder.decode(read);
    }
    return text;
}

} // namespace

class LocalTextTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<SystemLocale> locale;

    // Each test row names the locale it runs under: "latin2", or "run" for the run's own,
    // which must be UTF-8 or the C locale (read as UTF-8).
    void enter(const QString& which) {
        if (which == "latin2") {
            QString why;
            locale = std::make_unique<SystemLocale>();
            QVERIFY2(locale->enterPolishLatin2(&why), qPrintable(why));
            QCOMPARE(QByteArray(nl_langinfo(CODESET)), QByteArray("ISO-8859-2"));
        } else {
            const QByteArray codeset(nl_langinfo(CODESET));
            QVERIFY2(codeset == "UTF-8" || codeset == "ANSI_X3.4-1968", codeset.constData());
        }
    }

    static void addLocaleColumn() { QTest::addColumn<QString>("locale"); }

  private slots:
    void cleanup() { locale.reset(); }

    void the_childs_output_is_read_in_the_locales_codeset_data() {
        addLocaleColumn();
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QString>("text");
        using R = QList<QByteArray>;
        QTest::newRow("Latin-2 letters")
            << "latin2" << R{"\261\352\n"} << QString::fromUtf8("ąę\n");
        QTest::newRow("Latin-2: every byte is a character")
            << "latin2" << R{"\x80\xa0\xff"} << QString::fromUtf8("\u0080\u00a0\u02d9");
        QTest::newRow("UTF-8 letters")
            << "run" << R{"\xc4\x85\xc4\x99\n"} << QString::fromUtf8("ąę\n");
        QTest::newRow("UTF-8: a character cut between reads")
            << "run" << R{"a\xc4", "\x85z"} << QString::fromUtf8("aąz");
        QTest::newRow("UTF-8: a cut character that stays unfinished keeps what follows")
            << "run" << R{"\xc4", "ab\n"} << QString::fromUtf8("\uFFFDab\n");
        QTest::newRow("UTF-8: an unfinished character before a whole one")
            << "run" << R{"\xc4", "\xc4\x85"} << QString::fromUtf8("\uFFFDą");
        QTest::newRow("UTF-8: a byte-order mark stays")
            << "run"
            << R{"\xef\xbb\xbf"
                 "a"}
            << QString(QChar(0xFEFF)) + "a"; // which QString::fromUtf8 would drop
    }
    void the_childs_output_is_read_in_the_locales_codeset() {
        QFETCH(QString, locale);
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QString, text);
        enter(locale);
        QCOMPARE(decodeInReads(reads), text);
    }

    // What a decoder holds of an unfinished character is given up at the end, and the next
    // child's bytes meet a fresh decoder.
    void finishing_gives_up_an_unfinished_character_data() {
        addLocaleColumn();
        QTest::newRow("run") << "run";
        QTest::newRow("latin2") << "latin2";
    }
    void finishing_gives_up_an_unfinished_character() {
        QFETCH(QString, locale);
        enter(locale);
        QStringDecoder decoder = childOutputDecoder();
        QCOMPARE(decoder.decode(QByteArrayView("ab")), QString("ab"));
        QCOMPARE(localText::finish(decoder), QString());
        if (locale == "run") {
            QCOMPARE(decoder.decode(QByteArrayView("abc\xc4")), QString("abc"));
            QCOMPARE(localText::finish(decoder), QString::fromUtf8("\uFFFD"));
            QCOMPARE(decoder.decode(QByteArrayView("\x85xyz\n")), QString::fromUtf8("\uFFFDxyz\n"));
        }
    }

    void typed_lines_reach_the_child_in_the_locales_codeset_data() {
        addLocaleColumn();
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("Latin-2 letters")
            << "latin2" << QString::fromUtf8("zażółć") << QByteArray("za\277\363\263\346");
        QTest::newRow("Latin-2 lacks the euro sign")
            << "latin2" << QString::fromUtf8("a€b") << QByteArray("a?b");
        QTest::newRow("Latin-2 lacks a character outside the BMP")
            << "latin2" << QString::fromUtf8("a😀b") << QByteArray("a?b");
        QTest::newRow("UTF-8 letters")
            << "run" << QString::fromUtf8("zaż") << QByteArray("za\xc5\xbc");
        QTest::newRow("ASCII") << "latin2" << QString("echo $HOME") << QByteArray("echo $HOME");
        QTest::newRow("empty") << "latin2" << QString() << QByteArray();
    }
    void typed_lines_reach_the_child_in_the_locales_codeset() {
        QFETCH(QString, locale);
        QFETCH(QString, line);
        QFETCH(QByteArray, bytes);
        enter(locale);
        QCOMPARE(QByteArray::fromStdString(toChildInput(line)), bytes);
        QCOMPARE(QByteArray::fromStdString(toChildOutputBytes(line)), bytes);
    }

    // A Latin-2 name holds every byte but NUL as a character of its own: each comes back.
    void every_latin2_name_byte_comes_back() {
        enter("latin2");
        std::string bytes;
        for (int byte = 1; byte < 256; ++byte) {
            bytes += static_cast<char>(byte);
        }
        const QString name = fromSystemName(bytes);
        QCOMPARE(name.size(), 255);
        QCOMPARE(name[0xb1 - 1], QChar(u'ą'));
        QCOMPARE(QByteArray::fromStdString(toSystemName(name)), QByteArray::fromStdString(bytes));
    }

    void a_name_that_is_not_valid_UTF_8_decodes_whole() {
        enter("run");
        QCOMPARE(fromSystemName("ab\xc4"), QString::fromUtf8("ab\uFFFD"));
        QCOMPARE(fromSystemName("\xc4\x85"), QString::fromUtf8("ą"));
        QCOMPARE(toSystemName(QString::fromUtf8("ą")), std::string("\xc4\x85"));
    }

    // A file whose Latin-2 name holds byte 0xB1, named as a user sees it, is found and sent.
    void a_latin2_file_name_reaches_the_system() {
        enter("latin2");
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        const std::string raw = folder + "/plik-\261.txt";
        std::ofstream(raw, std::ios::binary) << "zawartosc\n";
        const QString shown = fromSystemName(raw);
        QVERIFY(shown.endsWith(QString::fromUtf8("plik-ą.txt")));

        test_support::captured() = {};
        pipeCtrl pipe(test_support::helper("copy_input"), "", test_support::collect);
        QCOMPARE(pipe.start(), 0);
        QCOMPARE(pipe.sendFile(toSystemName(shown)), 0);
        QVERIFY(test_support::readUntilContains(pipe, "zawartosc\n"));
        // Qt reads names as UTF-8 whatever the locale, so the folder cannot remove it.
        std::filesystem::remove(raw);
    }
};

QTEST_MAIN(LocalTextTest)
#include "local_text_test.moc"
