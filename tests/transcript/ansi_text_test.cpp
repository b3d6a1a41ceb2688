// A child's row with its escape sequences read: SGR as styles over the shown text, every other
// sequence hidden, the map to the row's bytes stepping over them, and the state carried from one
// row into the next. The output of ls and grep with colours, captured, is read as a user sees it.

#include "AnsiText.h"
#include "ChildEncoding.h"
#include "QtPrinting.h"

#include <QFile>
#include <QList>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// GoogleTest finds this and the PrintTo below by the namespace of their argument's type, so they
// stand in the global namespace beside AnsiColour and AnsiRun; in the unnamed namespace they would
// not be found from inside GoogleTest. Numbers are cast to int because a byte-wide integer would
// be streamed as a character.
std::ostream& operator<<(std::ostream& out, const AnsiColour& colour) {
    switch (colour.kind) {
    case AnsiColour::Kind::standard:
        return out << "standard";
    case AnsiColour::Kind::palette:
        return out << "palette " << int(colour.index);
    case AnsiColour::Kind::rgb:
        return out << "rgb " << int(colour.red) << "," << int(colour.green) << ","
                   << int(colour.blue);
    }
    // Reached only by a kind outside the enumerators. The switch has no default, so a compiler can
    // warn when a new kind is not handled.
    return out;
}

// Start and length count UTF-16 units of the shown text, not bytes of the row. The flags are a bit
// set, so bold with underline prints as the sum of their two values.
void PrintTo(const AnsiRun& run, std::ostream* out) {
    *out << "{" << run.start << "+" << run.length << " fg " << run.style.foreground << " bg "
         << run.style.background << " flags " << int(run.style.flags) << "}";
}

namespace {

// The value-initialised colour stands for "no colour set": it is what SGR 39 and 49 go back to in
// the table below.
constexpr AnsiColour standard{};
AnsiColour palette(int index) {
    return AnsiColour::fromPalette(index);
}
AnsiColour rgb(int red, int green, int blue) {
    return AnsiColour::fromRgb(red, green, blue);
}
AnsiStyle style(AnsiColour foreground, AnsiColour background = {}, std::uint8_t flags = 0) {
    return {foreground, background, flags};
}
AnsiStyle flagged(std::uint8_t flags) {
    return {{}, {}, flags};
}
const AnsiStyle plain{};
constexpr std::uint8_t bold = AnsiStyle::bold;
constexpr std::uint8_t underline = AnsiStyle::underline;
constexpr std::uint8_t inverse = AnsiStyle::inverse;

// One row with what reading it from the plain state must give. The runs must cover the whole text
// without a gap, and neighbours differ in style; an empty row has none.
struct Reading {
    const char* name;
    QByteArray bytes;
    QString text;
    QList<AnsiRun> runs;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const Reading& reading, std::ostream* out) {
    *out << reading.name;
}

// The state alone, as the view carries it over rows that it does not show, read whole, in two
// pieces cut at every place, and a byte at a time: each ends where reading the row ends.
void expectTheRowsStateInPieces(QByteArrayView bytes, const AnsiState& start) {
    // The full reading is the reference, so this checks that the two ways of reading agree;
    // whether the state itself is right is left to the tests that compare runs.
    const AnsiState whole = readAnsiRow(bytes, start).end;
    EXPECT_EQ(ansiStateAfter(bytes, start), whole);
    // Both ends are included, so a row of n bytes is cut in n + 1 places and an empty piece,
    // before or after, must leave the state as it was.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        const AnsiState head = ansiStateAfter(bytes.first(cut), start);
        EXPECT_EQ(ansiStateAfter(bytes.sliced(cut), head), whole) << "cut after " << cut;
    }
    // Here the state is handed on after every byte, so whatever an unfinished sequence has
    // gathered must survive many handovers, not just the one of a single cut.
    AnsiState byteByByte = start;
    for (const char byte : bytes) {
        byteByByte = ansiStateAfter(QByteArrayView(&byte, 1), byteByByte);
    }
    EXPECT_EQ(byteByByte, whole);
}

// Rows with bytes beyond ASCII are UTF-8.
class AnsiRows : public testing::TestWithParam<Reading> {
  protected:
    // The macro returns from SetUp with a skip or a fatal failure, and GoogleTest then does not
    // run the test's body. Rows of pure ASCII are read in any encoding, so they are tested
    // everywhere.
    void SetUp() override {
        const QByteArray& bytes = GetParam().bytes;
        if (std::any_of(bytes.begin(), bytes.end(), [](char byte) { return byte & 0x80; })) {
            REQUIRE_UTF8_CHILD_OUTPUT(utf8);
        }
    }
    // GoogleTest makes a new fixture for each test, so this is in force before SetUp, lasts
    // through the body and puts the code page back afterwards.
    Utf8ChildOutput utf8;
};

// An octal escape takes at most three digits, so "\0337" is ESC and then the character 7. The
// bright colours follow the first eight in the palette: 93 gives 93 - 90 + 8 = 11 as foreground,
// 104 gives 104 - 100 + 8 = 12 as background. A mark shown for a control byte takes the style in
// force there: in "a\rb\033[1mc\r" the second arrow belongs to the bold run {3, 2}.
const Reading readings[] = {
    {"no sequence", "abc", u"abc"_s, {{0, 3, plain}}},
    {"an empty row", "", u""_s, {}},
    {"8 colours and a reset",
     "a\033[31mb\033[0mc",
     u"abc"_s,
     {{0, 1, plain}, {1, 1, style(palette(1))}, {2, 1, plain}}},
    {"background and bright foreground",
     "\033[42;93mx",
     u"x"_s,
     {{0, 1, style(palette(11), palette(2))}}},
    {"bright background", "\033[104mx", u"x"_s, {{0, 1, style(standard, palette(12))}}},
    {"256 colours",
     "\033[38;5;208mx\033[48;5;16my",
     u"xy"_s,
     {{0, 1, style(palette(208))}, {1, 1, style(palette(208), palette(16))}}},
    {"truecolor",
     "\033[38;2;255;128;0mx\033[48;2;1;2;3my",
     u"xy"_s,
     {{0, 1, style(rgb(255, 128, 0))}, {1, 1, style(rgb(255, 128, 0), rgb(1, 2, 3))}}},
    {"truecolor with colons and a colour space",
     "\033[38:2::10:20:30mx",
     u"x"_s,
     {{0, 1, style(rgb(10, 20, 30))}}},
    {"truecolor with colons",
     "\033[38:2:10:20:30;1mx",
     u"x"_s,
     {{0, 1, style(rgb(10, 20, 30), {}, bold)}}},
    {"256 colours with colons", "\033[48:5:99mx", u"x"_s, {{0, 1, style(standard, palette(99))}}},
    {"a palette index beyond 255 is ignored, what follows is not",
     "\033[38;5;300;1mx",
     u"x"_s,
     {{0, 1, flagged(bold)}}},
    {"a colour without its values", "\033[38;5mx", u"x"_s, {{0, 1, plain}}},
    {"bold, underline, inverse and their resets",
     "\033[1;4;7mA\033[22mB\033[24mC\033[27mD",
     u"ABCD"_s,
     {{0, 1, flagged(bold | underline | inverse)},
      {1, 1, flagged(underline | inverse)},
      {2, 1, flagged(inverse)},
      {3, 1, plain}}},
    {"default colours",
     "\033[31;41mA\033[39mB\033[49mC",
     u"ABC"_s,
     {{0, 1, style(palette(1), palette(1))}, {1, 1, style(standard, palette(1))}, {2, 1, plain}}},
    {"an empty SGR resets", "\033[1mA\033[mB", u"AB"_s, {{0, 1, flagged(bold)}, {1, 1, plain}}},
    {"underline 4:0 is none",
     "\033[4mA\033[4:0mB\033[4:3mC",
     u"ABC"_s,
     {{0, 1, flagged(underline)}, {1, 1, plain}, {2, 1, flagged(underline)}}},
    {"sequences that change nothing make one run",
     "\033[31mA\033[31mB\033[0m\033[0m",
     u"AB"_s,
     {{0, 2, style(palette(1))}}},
    {"other control sequences are hidden",
     "a\033[2Kb\033[?25lc\033[10;20Hd\033[1 qe",
     u"abcde"_s,
     {{0, 5, plain}}},
    {"a private marker is no SGR", "\033[>4;2mA", u"A"_s, {{0, 1, plain}}},
    {"OSC ended by BEL", "\033]0;title\aprompt$ ", u"prompt$ "_s, {{0, 8, plain}}},
    {"OSC ended by ESC \\", "\033]2;title\033\\x", u"x"_s, {{0, 1, plain}}},
    {"OSC with UTF-8 in it",
     "\033]0;za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\ax",
     u"x"_s,
     {{0, 1, plain}}},
    {"OSC 8 link around text",
     "\033]8;;http://example.org\033\\link\033]8;;\033\\",
     u"link"_s,
     {{0, 4, plain}}},
    {"DCS", "\033P1$r0m\033\\x", u"x"_s, {{0, 1, plain}}},
    {"a charset designation", "\033(Bx\033[m", u"x"_s, {{0, 1, plain}}},
    {"short ESC sequences", "\0337x\0338\033=", u"x"_s, {{0, 1, plain}}},
    {"an ESC that starts no sequence shows", "a\033\xC3\xA9", u"a\u25CA\u00E9"_s, {{0, 3, plain}}},
    {"an ESC before a control byte shows", "a\033\tb", u"a\u25CA\tb"_s, {{0, 4, plain}}},
    {"a byte that breaks a control sequence shows",
     "\033[3\xC3\xA9x",
     u"\u00E9x"_s,
     {{0, 2, plain}}},
    {"an ESC within a control sequence starts another",
     "\033[3\033[1mx",
     u"x"_s,
     {{0, 1, flagged(bold)}}},
    {"marks stay for what is shown",
     "a\rb\033[1mc\r",
     u"a\u2190bc\u2190"_s,
     {{0, 3, plain}, {3, 2, flagged(bold)}}},
    {"more than 32 parameters",
     "\033[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1;1mx",
     u"x"_s,
     {{0, 1, plain}}},
};

TEST_P(AnsiRows, show_the_text_in_its_styles) {
    const Reading& reading = GetParam();
    const AnsiRow row = readAnsiRow(reading.bytes);
    EXPECT_EQ(row.text.text(), reading.text);
    // The lists are compared run by run, so a run split in two with equal styles fails although it
    // would look the same.
    EXPECT_EQ(row.runs, reading.runs);
    EXPECT_FALSE(row.end.inSequence());
    // Hidden bytes count too: "a\033[31mb\033[0mc" shows 3 characters but has 1 + 5 + 1 + 4 + 1 =
    // 12 bytes.
    EXPECT_EQ(row.text.byteCount(), reading.bytes.size());
}

// Every shown character leads back to a byte that is no part of a sequence, in order.
TEST_P(AnsiRows, map_each_shown_character_to_its_own_byte) {
    const Reading& reading = GetParam();
    const AnsiRow row = readAnsiRow(reading.bytes);
    // One below the first valid offset, so that a first character at byte 0 passes the strict
    // comparison. The shown characters of the table take one UTF-16 unit each, so stepping by
    // units visits each character once.
    qsizetype before = -1;
    for (qsizetype unit = 0; unit < row.text.text().size(); ++unit) {
        const qsizetype byte = row.text.byteOf(unit);
        EXPECT_GT(byte, before) << "unit " << unit;
        before = byte;
        EXPECT_EQ(row.text.unitOf(byte), unit);
    }
}

TEST_P(AnsiRows, leave_one_state_however_the_row_is_cut) {
    expectTheRowsStateInPieces(GetParam().bytes, {});
}

// Runs every TEST_P of AnsiRows once for each reading, so a new line in the table is covered by
// all of them.
INSTANTIATE_TEST_SUITE_P(Table, AnsiRows, testing::ValuesIn(readings));

TEST(AnsiMap, steps_over_hidden_sequences) {
    const AnsiRow row = readAnsiRow("a\033[31mb\033]0;t\ac\033[0m");
    // The bytes are a at 0, the SGR at 1 to 5, b at 6, the OSC with its BEL at 7 to 12, c at 13
    // and the reset at 14 to 17.
    ASSERT_EQ(row.text.text(), u"abc"_s);
    EXPECT_EQ(row.text.byteOf(0), 0);
    EXPECT_EQ(row.text.byteOf(1), 6);
    EXPECT_EQ(row.text.byteOf(2), 13);
    // The position after the last character maps to the end of the row, 18, past the trailing
    // reset, and not to byte 14 where the reset starts.
    EXPECT_EQ(row.text.byteOf(3), 18);
    // A byte within a sequence leads to the character after it.
    EXPECT_EQ(row.text.unitOf(3), 1);
    EXPECT_EQ(row.text.unitOf(9), 2);
    // No character follows the last sequence, so its bytes lead to the end of the text.
    EXPECT_EQ(row.text.unitOf(14), 3);
}

// Two rows of one line, the first cut in the middle of a sequence, as a row of the program's own
// or the end of a read cuts them.
struct Continuation {
    const char* name;
    QByteArray first;
    QByteArray second;
    // The text before the cut only: the bytes of the unfinished sequence must not show up in
    // either row.
    QString firstText;
    QString secondText;
    // Positions start again at 0 in the second row.
    QList<AnsiRun> secondRuns;
};

void PrintTo(const Continuation& continuation, std::ostream* out) {
    *out << continuation.name;
}

// Needs no Utf8ChildOutput, as its rows are all ASCII.
class AnsiContinuation : public testing::TestWithParam<Continuation> {};

// In "a cut SGR" the cut falls inside a number: 3 and 4 must join to 34, palette colour 4. Were
// the digit lost at the cut, the 4 alone would mean underline. In "a cut string end" the first row
// ends in the ESC of the terminator, and the backslash that opens the second completes it.
const Continuation continuations[] = {
    {"the style goes on", "\033[31mred", "more", u"red"_s, u"more"_s, {{0, 4, style(palette(1))}}},
    {"a cut SGR", "a\033[01;3", "4mb", u"a"_s, u"b"_s, {{0, 1, style(palette(4), {}, bold)}}},
    {"a cut ESC", "x\033", "[1my", u"x"_s, u"y"_s, {{0, 1, flagged(bold)}}},
    {"a cut OSC", "\033]0;long ti", "tle\adone", u""_s, u"done"_s, {{0, 4, plain}}},
    {"a cut string end", "\033]0;t\033", "\\x", u""_s, u"x"_s, {{0, 1, plain}}},
    {"a cut truecolor", "\033[38;2;1;2", ";3mz", u""_s, u"z"_s, {{0, 1, style(rgb(1, 2, 3))}}},
};

TEST_P(AnsiContinuation, finishes_the_sequence_with_the_next_row) {
    const Continuation& continuation = GetParam();
    const AnsiRow first = readAnsiRow(continuation.first);
    EXPECT_EQ(first.text.text(), continuation.firstText);
    // The end state of the first row is passed on unchanged, without nextLine, because both rows
    // belong to one line and the sequence must go on.
    const AnsiRow second = readAnsiRow(continuation.second, first.end);
    EXPECT_EQ(second.text.text(), continuation.secondText);
    EXPECT_EQ(second.runs, continuation.secondRuns);
    EXPECT_FALSE(second.end.inSequence());
}

// The state that a row leaves, in a sequence or not, is found without its text, and carried on.
TEST_P(AnsiContinuation, leave_one_state_however_the_rows_are_cut) {
    const Continuation& continuation = GetParam();
    const AnsiState first = readAnsiRow(continuation.first).end;
    expectTheRowsStateInPieces(continuation.first, {});
    expectTheRowsStateInPieces(continuation.second, first);
    // Joined, the two pieces are also cut at every other place, so the result does not hang on the
    // cut chosen in the table.
    expectTheRowsStateInPieces(continuation.first + continuation.second, {});
}

INSTANTIATE_TEST_SUITE_P(Table, AnsiContinuation, testing::ValuesIn(continuations));

TEST(AnsiNextLine, keeps_the_style_and_drops_a_cut_sequence) {
    const AnsiRow first = readAnsiRow("\033[32mgreen\033]0;never ended");
    // Without an open sequence here the rest of the test would show nothing about dropping one.
    ASSERT_TRUE(first.end.inSequence());
    const AnsiState next = first.end.nextLine();
    EXPECT_FALSE(next.inSequence());
    // Started from first.end itself, "shown" would be taken as more of the unended title and
    // hidden.
    const AnsiRow second = readAnsiRow("shown", next);
    EXPECT_EQ(second.text.text(), u"shown"_s);
    // The extra parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments at its commas.
    EXPECT_EQ(second.runs, (QList<AnsiRun>{{0, 5, style(palette(2))}}));
}

// From 16 to 231 the index is 16 + 36r + 6g + b with levels 0 to 5, where level 0 is 0 and level n
// is 55 + 40n: 208 - 16 = 192 = 36 * 5 + 6 * 2 + 0, so 255, 135, 0. From 232 on come greys, 8 + 10
// * (index - 232), so 255 gives 238. An RGB colour and the standard one come back unchanged.
TEST(AnsiColours, name_the_rgb_values_of_xterms_palette) {
    const struct {
        AnsiColour colour;
        AnsiColour rgb;
    } cases[] = {
        {palette(0), rgb(0, 0, 0)},         {palette(1), rgb(205, 0, 0)},
        {palette(7), rgb(229, 229, 229)},   {palette(8), rgb(127, 127, 127)},
        {palette(12), rgb(92, 92, 255)},    {palette(15), rgb(255, 255, 255)},
        {palette(16), rgb(0, 0, 0)},        {palette(21), rgb(0, 0, 255)},
        {palette(208), rgb(255, 135, 0)},   {palette(196), rgb(255, 0, 0)},
        {palette(110), rgb(135, 175, 215)}, {palette(231), rgb(255, 255, 255)},
        {palette(232), rgb(8, 8, 8)},       {palette(255), rgb(238, 238, 238)},
        {rgb(1, 2, 3), rgb(1, 2, 3)},       {standard, standard},
    };
    for (const auto& [colour, expected] : cases) {
        EXPECT_EQ(colour.asRgb(), expected) << colour;
    }
}

// The captured output of a program, read row by row as the view reads it.
QList<AnsiRow> readFixture(const char* name) {
    QFile file(QStringLiteral(FIXTURES_DIR "/") + QLatin1StringView(name));
    // An ASSERT would need a function that returns void. If the file does not open, the test is
    // marked failed and the list comes back empty, as splitting no bytes still yields one piece
    // for removeLast to take.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    QList<AnsiRow> rows;
    AnsiState state;
    for (const QByteArray& line : file.readAll().split('\n')) {
        rows.append(readAnsiRow(line, state));
        // The style goes on into the next line, while a sequence left open is dropped at the line
        // feed.
        state = rows.last().end.nextLine();
    }
    // A fixture must therefore end in a line feed: "a\nb\n" splits into a, b and an empty piece,
    // and without the last line feed b would be removed instead.
    rows.removeLast(); // after the last line feed
    return rows;
}

// Splits and trims as readFixture does, so that the rows of a coloured fixture and its plain
// counterpart pair up by index.
QStringList fixtureLines(const char* name) {
    QFile file(QStringLiteral(FIXTURES_DIR "/") + QLatin1StringView(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    lines.removeLast();
    return lines;
}

// The style of the text's first occurrence of `word`, which must lie within one run.
AnsiStyle styleOf(const AnsiRow& row, const QString& word) {
    const qsizetype at = row.text.text().indexOf(word);
    EXPECT_GE(at, 0) << word.toStdString();
    for (const AnsiRun& run : row.runs) {
        // A word that was not found has position -1, which lies in no run, and so ends in the
        // failure below.
        if (at >= run.start && at < run.start + run.length) {
            // Catches a colour that stops partway through the word, which the style at its first
            // character alone would not show.
            EXPECT_LE(at + word.size(), run.start + run.length) << word.toStdString();
            return run.style;
        }
    }
    ADD_FAILURE() << "no run holds " << word.toStdString();
    // The default style equals `plain`, so a caller's comparison with `plain` still passes; it is
    // the failure added above that fails the test.
    return {};
}

TEST(AnsiCapturedOutput, of_ls_shows_the_plain_listing_in_its_colours) {
    const QList<AnsiRow> rows = readFixture("ls_color.out");
    const QStringList plainLines = fixtureLines("ls_plain.out");
    // Stops the test here on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(rows.size(), plainLines.size());
    for (qsizetype at = 0; at < rows.size(); ++at) {
        EXPECT_EQ(rows[at].text.text(), plainLines[at]);
    }
    EXPECT_EQ(styleOf(rows[1], u"docs"_s), style(palette(4), {}, bold));
    EXPECT_EQ(styleOf(rows[2], u"link"_s), style(palette(6), {}, bold));
    // Same row as the link's name, so this checks that the colour ends with the name.
    EXPECT_EQ(styleOf(rows[2], u" -> notes.txt"_s), plain);
    EXPECT_EQ(styleOf(rows[3], u"notes.txt"_s), plain);
    EXPECT_EQ(styleOf(rows[4], u"run.sh"_s), style(palette(2), {}, bold));
    EXPECT_EQ(styleOf(rows[4], u"-rwxr-xr-x"_s), plain);
}

TEST(AnsiCapturedOutput, of_grep_shows_the_plain_matches_in_their_colours) {
    const QList<AnsiRow> rows = readFixture("grep_color.out");
    const QStringList plainLines = fixtureLines("grep_plain.out");
    ASSERT_EQ(rows.size(), plainLines.size());
    for (qsizetype at = 0; at < rows.size(); ++at) {
        EXPECT_EQ(rows[at].text.text(), plainLines[at]);
        // styleOf takes the first occurrence in the row, so for the colon this is the leftmost
        // one.
        EXPECT_EQ(styleOf(rows[at], u"words.txt"_s), style(palette(5)));
        EXPECT_EQ(styleOf(rows[at], u":"_s), style(palette(6)));
        EXPECT_EQ(styleOf(rows[at], u"line"_s), style(palette(1), {}, bold));
    }
    EXPECT_EQ(styleOf(rows[0], u"1"_s), style(palette(2)));
    // The blank is part of the text looked up here and in the next check, so it too must lie in
    // the plain run, outside the colour of the match.
    EXPECT_EQ(styleOf(rows[1], u"another "_s), plain);
    EXPECT_EQ(styleOf(rows[1], u" here"_s), plain);
}

} // namespace
