// The marks that a row shows for what would break it or hide in it are drawn by each of the
// desktop's common sans fonts, without falling back to another.

#include "DesktopFonts.h"
#include "LocalText.h"
#include "RowText.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

class RowMarksTest : public QObject {
    Q_OBJECT

  private slots:
    void every_mark_exists_in_each_font_data() { addDesktopFontRows(); }
    void every_mark_exists_in_each_font() {
        QFETCH(QString, file);
        QFETCH(QString, family);
        QVERIFY2(QFontDatabase::addApplicationFont(file) >= 0, qPrintable(file + " not loaded"));
        QFont font(family);
        font.setStyleStrategy(QFont::NoFontMerging);
        const QFontMetrics metrics(font);
        QVERIFY2(QFontInfo(font).family().startsWith(family), qPrintable(QFontInfo(font).family()));
        for (const char16_t hidden : {u'\r', u'\u2028', u'\u2029', u'\uFDD0', u'\uFDD1', u'\x1B'}) {
            const char16_t mark = RowText::markFor(hidden);
            QVERIFY(mark != hidden);
            if (childOutputIsUtf8()) {
                // The decoded row shows the mark, not the character.
                const QString shown = RowText::decode(QString(QChar(hidden)).toUtf8()).text();
                QCOMPARE(shown, QString(QChar(mark)));
            }
            QVERIFY2(metrics.inFontUcs4(mark),
                     qPrintable(QString("U+%1 for U+%2")
                                    .arg(int(mark), 4, 16, QChar('0'))
                                    .arg(int(hidden), 4, 16, QChar('0'))));
        }
    }
};

QTEST_MAIN(RowMarksTest)
#include "row_marks_test.moc"
