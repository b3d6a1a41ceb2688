// A child's row decoded for the eye: marks for what would break a row, U+FFFD for bytes that make
// no character, and the map between shown characters and the row's bytes, both ways.

#include "ChildEncoding.h"
#include "LocalText.h"
#include "QtPrinting.h"
#include "RowText.h"

#include <QList>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include "SystemLocale.h"
#endif

using namespace Qt::StringLiterals;

namespace {

struct Decoding {
    const char* name;
    QByteArray bytes;
    QString text;
    // The first byte of each unit's character, then the end.
    QList<qsizetype> starts;
};

void PrintTo(const Decoding& decoding, std::ostream* out) {
    *out << decoding.name;
}

QList<qsizetype> startsOf(const RowText& row) {
    QList<qsizetype> starts;
    for (qsizetype unit = 0; unit <= row.text().size(); ++unit) {
        starts += row.byteOf(unit);
    }
    return starts;
}

// The rows' bytes are those of the run's locale, UTF-8 or the C locale read as UTF-8.
class Utf8Rows : public testing::TestWithParam<Decoding> {
  protected:
    void SetUp() override { REQUIRE_UTF8_CHILD_OUTPUT(utf8); }
    Utf8ChildOutput utf8;
};

const Decoding utf8Decodings[] = {
    {"empty", "", u""_s, {0}},
    {"ASCII", "ab", u"ab"_s, {0, 1, 2}},
    {"two bytes",
     "\xC4\x85"
     "b",
     u"ąb"_s,
     {0, 2, 3}},
    {"three bytes", "\xE2\x82\xAC", u"€"_s, {0, 3}},
    {"four bytes: a surrogate pair", "\xF0\x9F\x98\x80x", u"\U0001F600x"_s, {0, 0, 4, 5}},
    {"a byte-order mark stays",
     "\xEF\xBB\xBF"
     "a",
     u"\uFEFFa"_s,
     {0, 3, 4}},
    {"a tab stays", "a\tb", u"a\tb"_s, {0, 1, 2, 3}},
    {"CR", "a\rb", u"a\u2190b"_s, {0, 1, 2, 3}},
    {"line separator", "\xE2\x80\xA8", u"\u2193"_s, {0, 3}},
    {"paragraph separator", "\xE2\x80\xA9", u"\u00B6"_s, {0, 3}},
    {"frame noncharacters", "\xEF\xB7\x90\xEF\xB7\x91", u"\u00A4\u00A4"_s, {0, 3, 6}},
    {"escape", "\x1B[1m", u"\u25CA[1m"_s, {0, 1, 2, 3, 4}},
    {"a lone continuation byte",
     "\x80"
     "a",
     u"\uFFFDa"_s,
     {0, 1, 2}},
    {"overlong NUL", "\xC0\x80", u"\uFFFD\uFFFD"_s, {0, 1, 2}},
    {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"_s, {0, 1, 2, 3}},
    {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"_s, {0, 1, 2, 3}},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"_s, {0, 1, 2, 3, 4}},
    {"a byte no sequence starts with", "\xF5\xFF", u"\uFFFD\uFFFD"_s, {0, 1, 2}},
    {"cut by the row's end", "a\xE2\x82", u"a\uFFFD"_s, {0, 1, 3}},
    {"cut by an ASCII byte",
     "\xE2\x82"
     "A",
     u"\uFFFDA"_s,
     {0, 2, 3}},
    {"cut four bytes before a whole one",
     "\xF0\x9F\x98\xF0\x9F\x98\x80",
     u"\uFFFD\U0001F600"_s,
     {0, 3, 3, 7}},
    {"cut by a lead byte", "\xC4\xC4\x85", u"\uFFFDą"_s, {0, 1, 3}},
};

TEST_P(Utf8Rows, show_each_character_with_the_bytes_it_came_from) {
    const Decoding& decoding = GetParam();
    const RowText row = RowText::decode(decoding.bytes);
    EXPECT_EQ(row.text(), decoding.text);
    EXPECT_EQ(startsOf(row), decoding.starts);
    EXPECT_EQ(row.byteCount(), decoding.bytes.size());
}

// Each character's first byte leads back to its first unit.
TEST_P(Utf8Rows, lead_from_a_characters_first_byte_back_to_it) {
    const RowText row = RowText::decode(GetParam().bytes);
    for (qsizetype unit = 0; unit <= row.text().size(); ++unit) {
        if (unit < row.text().size() && row.text()[unit].isLowSurrogate()) {
            EXPECT_EQ(row.unitOf(row.byteOf(unit)), unit - 1);
        } else {
            EXPECT_EQ(row.unitOf(row.byteOf(unit)), unit) << "unit " << unit;
        }
    }
}

// What the window showed before: ICU's decoder, reached as LocalText reaches it, with the marks
// put in afterwards.
QString asIcuShowsIt(const QByteArray& bytes) {
    QString text = localText::decode("UTF-8", bytes.toStdString());
    for (QChar& c : text) {
        c = QChar(RowText::markFor(c.unicode()));
    }
    return text;
}

bool icuIsThere() {
    return QStringDecoder("ibm-1208").isValid();
}

TEST_P(Utf8Rows, give_what_icus_decoder_gives) {
    if (!icuIsThere()) {
        GTEST_SKIP() << "Qt is built without ICU";
    }
    EXPECT_EQ(RowText::decode(GetParam().bytes).text(), asIcuShowsIt(GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8Rows, testing::ValuesIn(utf8Decodings));

// Random rows, rich in bytes above 0x7F, decode as ICU decodes them.
TEST(Utf8RandomRows, give_what_icus_decoder_gives) {
    if (!icuIsThere()) {
        GTEST_SKIP() << "Qt is built without ICU";
    }
    const Utf8ChildOutput utf8;
    REQUIRE_UTF8_CHILD_OUTPUT(utf8);
    QRandomGenerator random(21);
    const char pieces[] = {'a',    '\r',   '\x1B', '\x80', '\xBF', '\xC2', '\xDF', '\xE0', '\xED',
                           '\xEF', '\xF0', '\xF4', '\xF5', '\xA0', '\x9F', '\x8F', '\x90'};
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        const int length = int(random.bounded(12));
        for (int at = 0; at < length; ++at) {
            bytes += pieces[random.bounded(int(sizeof pieces))];
        }
        ASSERT_EQ(RowText::decode(bytes).text(), asIcuShowsIt(bytes)) << bytes.toHex(' ').data();
    }
}

// From bytes to units: a byte inside a character, or past the end, leads to the next one.
TEST(RowTextMap, leads_from_any_byte_to_the_next_characters_unit_and_stays_in_range) {
    const Utf8ChildOutput utf8;
    REQUIRE_UTF8_CHILD_OUTPUT(utf8);
    // a (0), ą (1-2), an emoji as a surrogate pair (3-6), b (7).
    const RowText row = RowText::decode("a\xC4\x85\xF0\x9F\x98\x80"
                                        "b");
    ASSERT_EQ(row.text().size(), 5);
    const struct {
        qsizetype byte;
        qsizetype unit;
    } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {6, 4}, {7, 4}, {8, 5}, {9, 5}};
    for (const auto& [byte, unit] : cases) {
        EXPECT_EQ(row.unitOf(byte), unit) << "byte " << byte;
    }
    EXPECT_EQ(row.byteOf(-1), 0);
    EXPECT_EQ(row.byteOf(3), 3);
    EXPECT_EQ(row.byteOf(5), 8);
    EXPECT_EQ(row.byteOf(99), 8);
}

TEST(RowTextMap, of_an_empty_row_has_one_place) {
    const RowText row;
    EXPECT_EQ(row.byteOf(0), 0);
    EXPECT_EQ(row.unitOf(5), 0);
    EXPECT_EQ(row.byteCount(), 0);
}

#ifndef _WIN32
// Under a Latin-2 locale every byte is a character of its own; marks go in as under UTF-8.
TEST(LocalCodesetRows, decode_in_the_locales_codeset_byte_by_byte) {
    SystemLocale locale;
    QString why;
    ASSERT_TRUE(locale.enterPolishLatin2(&why)) << why.toStdString();
    ASSERT_FALSE(childOutputIsUtf8());
    const RowText row = RowText::decode("\261\352\r\x1B\xC4\x85");
    EXPECT_EQ(row.text(), u"ąę\u2190\u25CAÄ\u0085"_s);
    EXPECT_EQ(startsOf(row), (QList<qsizetype>{0, 1, 2, 3, 4, 5, 6}));
}

// Under EUC-JP a character takes one to three bytes: each shows once, at its first byte, and a
// character cut short shows as U+FFFD for its bytes (where ICU gives U+001A), the byte that cut
// it as itself.
TEST(LocalCodesetRows, decode_characters_of_several_bytes_at_their_first) {
    SystemLocale locale;
    QString why;
    ASSERT_TRUE(locale.enterJapaneseEucJp(&why)) << why.toStdString();
    ASSERT_FALSE(childOutputIsUtf8());
    const struct {
        QByteArray bytes;
        QString text;
        QList<qsizetype> starts;
    } cases[] = {
        {"a\xA4\xA2"
         "b",
         u"a\u3042b"_s,
         {0, 1, 3, 4}},
        {"\x8F\xB0\xA1", u"\u4E02"_s, {0, 3}},
        {"\xA4"
         "b",
         u"\uFFFDb"_s,
         {0, 1, 2}},
        {"a\xA4", u"a\uFFFD"_s, {0, 1, 2}},
        {"\r\x1B\xA4\xA2", u"\u2190\u25CA\u3042"_s, {0, 1, 2, 4}},
        // The child's own SUB stays what it is.
        {"\x1A\xA4\x1A", u"\x1A\uFFFD\x1A"_s, {0, 1, 2, 3}},
    };
    for (const auto& [bytes, text, starts] : cases) {
        const RowText row = RowText::decode(bytes);
        EXPECT_EQ(row.text(), text) << bytes.toHex(' ').data();
        EXPECT_EQ(startsOf(row), starts) << bytes.toHex(' ').data();
    }
}
#else
// Under a single-byte code page, the OEM one when there is no console, every byte is a
// character of its own, as the system decodes it; marks go in as under UTF-8.
TEST(LocalCodesetRows, decode_in_the_childs_code_page_byte_by_byte) {
    const UINT console = ::GetConsoleOutputCP();
    const UINT codePage = console != 0 ? console : ::GetOEMCP();
    CPINFO info{};
    ASSERT_TRUE(::GetCPInfo(codePage, &info));
    if (info.MaxCharSize != 1 || codePage == CP_UTF8) {
        GTEST_SKIP() << "code page " << codePage << " has characters of more than one byte";
    }
    QByteArray bytes;
    QString expected;
    for (int byte = 1; byte < 256; ++byte) {
        bytes += char(byte);
        wchar_t wide = 0;
        const char one = char(byte);
        ASSERT_EQ(::MultiByteToWideChar(codePage, 0, &one, 1, &wide, 1), 1);
        expected += QChar(RowText::markFor(char16_t(wide)));
    }
    const RowText row = RowText::decode(bytes);
    EXPECT_EQ(row.text(), expected);
    for (qsizetype unit = 0; unit <= row.text().size(); ++unit) {
        EXPECT_EQ(row.byteOf(unit), unit);
    }
    EXPECT_EQ(row.text()[12], QChar(RowText::carriageReturnMark));
    EXPECT_EQ(row.text()[26], QChar(RowText::escapeMark));
}
#endif

} // namespace
