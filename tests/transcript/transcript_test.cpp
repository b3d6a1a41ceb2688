#include "PolishCounts.h"
#include "Transcript.h"

#include <QBuffer>
#include <QLocale>
#include <cctype>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using Kind = Transcript::RowKind;
using End = Transcript::RowEnd;
using Position = Transcript::Position;

// One thing done to a transcript: output, a note, a sent line or the end of a run.
struct Step {
    enum Action { output, note, sent, endRun } action;
    std::string text;
};

Step out(std::string text) {
    return {Step::output, std::move(text)};
}
Step note(std::string text) {
    return {Step::note, std::move(text)};
}
Step sent(std::string text) {
    return {Step::sent, std::move(text)};
}
Step runEnds() {
    return {Step::endRun, {}};
}

void play(Transcript& transcript, const std::vector<Step>& steps, qint64 time = 1000) {
    for (const Step& step : steps) {
        switch (step.action) {
        case Step::output:
            transcript.appendOutput(step.text, time);
            break;
        case Step::note:
            transcript.appendNote(QString::fromStdString(step.text), time);
            break;
        case Step::sent:
            transcript.appendSent(QString::fromStdString(step.text), time);
            break;
        case Step::endRun:
            transcript.endRun();
            break;
        }
    }
}

// A row as "c0:bytes|end": its kind's letter, its run, its bytes and how it ends.
std::string describe(const Transcript& transcript, qsizetype row) {
    static const char kinds[] = {'c', 'n', 's', 'h'};
    static const char* const ends[] = {"open", "lf", "crlf", "joined"};
    return kinds[int(transcript.kind(row))] + std::to_string(transcript.rowRun(row)) + ":" +
           transcript.rowBytes(row).toStdString() + "|" + ends[int(transcript.end(row))];
}

std::vector<std::string> describeAll(const Transcript& transcript) {
    std::vector<std::string> rows;
    for (qsizetype row = 0; row < transcript.rowCount(); ++row) {
        rows.push_back(describe(transcript, row));
    }
    return rows;
}

QByteArray saved(const Transcript& transcript) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(transcript.writeChildBytes(buffer));
    return buffer.data();
}

std::string childOutput(const std::vector<Step>& steps) {
    std::string bytes;
    for (const Step& step : steps) {
        if (step.action == Step::output) {
            bytes += step.text;
        }
    }
    return bytes;
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// The described rows of run 0: each row ("bytes|end") as many times as it comes.
std::vector<std::string> rowsOf(const std::vector<std::pair<std::string, int>>& rows) {
    std::vector<std::string> out;
    for (const auto& [row, times] : rows) {
        out.insert(out.end(), std::size_t(times), "c0:" + row);
    }
    return out;
}

struct RowsCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> rows;
};

class Rows : public testing::TestWithParam<RowsCase> {};

// Whatever the rows, saving gives back exactly what the child wrote, and nothing else.
TEST_P(Rows, AreCutAsTheStreamCameAndSaveGivesBackTheChildsBytes) {
    Transcript transcript;
    play(transcript, GetParam().steps);
    EXPECT_EQ(describeAll(transcript), GetParam().rows);
    EXPECT_EQ(saved(transcript).toStdString(), childOutput(GetParam().steps));
    EXPECT_EQ(transcript.childBytesAppended(), qint64(childOutput(GetParam().steps).size()));
}

const RowsCase notesAgainstAnOpenLine[] = {
    {"NoteEndsAnOpenLineForTheEyeOnly",
     {out("ab"), note("x"), out("cd\n")},
     {"c0:ab|joined", "n0:x|lf", "c0:cd|lf"}},
    {"NoteAfterAWholeLineJoinsNothing",
     {out("ab\n"), note("x"), out("cd")},
     {"c0:ab|lf", "n0:x|lf", "c0:cd|open"}},
    {"NoteBeforeAnyOutput", {note("start"), out("a\n")}, {"n0:start|lf", "c0:a|lf"}},
    {"TwoNotesInOneLine",
     {out("a"), note("x"), sent("y"), out("b"), note("z"), out("c\n")},
     {"c0:a|joined", "n0:x|lf", "s0:y|lf", "c0:b|joined", "n0:z|lf", "c0:c|lf"}},
    {"SentLineInTheMiddleOfAPrompt",
     {out("Name? "), sent("Ann"), out("Hello Ann\n")},
     {"c0:Name? |joined", "s0:Ann|lf", "c0:Hello Ann|lf"}},
    {"NoteRightAfterTheLineFeedOfACrLf", {out("a\r\n"), note("x")}, {"c0:a|crlf", "n0:x|lf"}},
    {"NoteBetweenTheCrAndTheLfOfACrLf",
     {out("a\r"), note("x"), out("\n")},
     {"c0:a\r|joined", "n0:x|lf", "c0:|lf"}},
    {"EmptyOutputMakesNoRow", {out(""), note("x"), out("")}, {"n0:x|lf"}},
    {"NoteInUtf8",
     {note("Proces zakończył działanie (kod 3).")},
     {"n0:Proces zakończył działanie (kod 3).|lf"}},
};
INSTANTIATE_TEST_SUITE_P(NotesAgainstAnOpenLine, Rows, testing::ValuesIn(notesAgainstAnOpenLine),
                         [](const auto& info) { return std::string(info.param.name); });

const RowsCase runs[] = {
    {"EndOfRunClosesTheOpenLineAndTheNextChildStartsARow",
     {out("no newline at end"), runEnds(), out("plain line\n")},
     {"c0:no newline at end|joined", "c1:plain line|lf"}},
    {"EndOfRunAfterAWholeLine",
     {out("a\n"), runEnds(), note("started"), out("b\n")},
     {"c0:a|lf", "n0:started|lf", "c1:b|lf"}},
    {"ARunWithoutOutputStillCounts",
     {out("a"), runEnds(), runEnds(), note("silent"), out("b")},
     {"c0:a|joined", "n0:silent|lf", "c1:b|open"}},
    {"NoteThenEndOfRunThenOutput",
     {out("a"), note("x"), runEnds(), out("b")},
     {"c0:a|joined", "n0:x|lf", "c1:b|open"}},
    {"ThreeRuns",
     {out("a"), runEnds(), out("b\nc"), runEnds(), out("\nd")},
     {"c0:a|joined", "c1:b|lf", "c1:c|joined", "c2:|lf", "c2:d|open"}},
};
INSTANTIATE_TEST_SUITE_P(Runs, Rows, testing::ValuesIn(runs),
                         [](const auto& info) { return std::string(info.param.name); });

const RowsCase lineEnds[] = {
    {"CrLfSplitAcrossTwoAppends", {out("a\r"), out("\nb")}, {"c0:a|crlf", "c0:b|open"}},
    {"CrLfSplitAcrossThreeAppends", {out("a"), out("\r"), out("\n")}, {"c0:a|crlf"}},
    {"CrAfterAnLfStartsTheNextRow", {out("a\n\rb\n")}, {"c0:a|lf", "c0:\rb|lf"}},
    {"FinalCrIsKept", {out("a\r")}, {"c0:a\r|open"}},
    {"LfAlone", {out("\n")}, {"c0:|lf"}},
    {"CrLfAlone", {out("\r\n")}, {"c0:|crlf"}},
    {"LfThenCrLfAppendedApart", {out("\n"), out("\r\n")}, {"c0:|lf", "c0:|crlf"}},
    {"CrAloneMidLine", {out("50%\r100%\n")}, {"c0:50%\r100%|lf"}},
    {"InvalidUtf8AndEscapesAsTheyCame",
     {out("\xff\xfe\n\x1b[01;34mdir\x1b[0m\n")},
     {"c0:\xff\xfe|lf", "c0:\x1b[01;34mdir\x1b[0m|lf"}},
    {"SplitUtf8", {out("za\xc5"), out("\xbc\xc3\xb3\xc5"), out("\x82w\n")}, {"c0:zażółw|lf"}},
    // Line feeds at every place of an eight-byte word and across words.
    {"LineFeedsAtEveryPlaceOfAWord",
     {out("0123456\n\n9abcde\nghijklmn\nqrstuvw"), out("x\ny\n")},
     {"c0:0123456|lf", "c0:|lf", "c0:9abcde|lf", "c0:ghijklmn|lf", "c0:qrstuvwx|lf", "c0:y|lf"}},
    // Past eight bytes without a line feed the next is looked for further on.
    {"LongRowsBetweenShortOnes",
     {out(std::string(40, 'a') + "\n" + std::string(9, 'b') + "\n\n" + std::string(17, 'c')),
      out("\r\n" + std::string(8, 'd') + "\n")},
     {"c0:" + std::string(40, 'a') + "|lf", "c0:bbbbbbbbb|lf", "c0:|lf",
      "c0:" + std::string(17, 'c') + "|crlf", "c0:dddddddd|lf"}},
    {"NulBytesAreBytes", {out(std::string("a\0b\n", 4))}, {std::string("c0:a\0b|lf", 9)}},
    // Line feeds are found sixteen bytes at a time: a CR LF across the edge of two groups, after
    // a group of short rows and after a long row, and a CR LF among short rows.
    {"CrLfAcrossTheEdgeOfAGroup",
     {out(repeat("y\n", 7) + "y\r\n" + repeat("y\n", 8))},
     rowsOf({{"y|lf", 7}, {"y|crlf", 1}, {"y|lf", 8}})},
    {"CrLfAcrossTheEdgeOfAGroupAfterALongRow",
     {out(std::string(20, 'a') + "\r\n" + repeat("y\n", 8))},
     rowsOf({{std::string(20, 'a') + "|crlf", 1}, {"y|lf", 8}})},
    {"ShortRowsWithACrLfAmongThem",
     {out(repeat("y\n", 2) + "y\r\n" + repeat("y\n", 10))},
     rowsOf({{"y|lf", 2}, {"y|crlf", 1}, {"y|lf", 10}})},
};
INSTANTIATE_TEST_SUITE_P(LineEnds, Rows, testing::ValuesIn(lineEnds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RowBytes, ChildBytesKeepTheEndingAndOwnRowsHaveNone) {
    Transcript transcript;
    play(transcript, {out("a\r\nb"), note("x"), out("c\n")});
    ASSERT_EQ(transcript.rowCount(), 4);
    EXPECT_EQ(transcript.childBytes(0), "a\r\n");
    EXPECT_EQ(transcript.childBytes(1), "b");
    EXPECT_EQ(transcript.childBytes(2), "");
    EXPECT_EQ(transcript.rowBytes(2), "x");
    EXPECT_EQ(transcript.childBytes(3), "c\n");
    EXPECT_EQ(transcript.childBytesOfRows(1, 3), "bc\n");
    EXPECT_EQ(transcript.childBytesOfRows(0, 1), "a\r\nb");
    EXPECT_EQ(transcript.childBytesOfRows(2, 2), "");
    // Rows past the end give nothing, and do not fault.
    EXPECT_EQ(transcript.rowBytes(4), "");
    EXPECT_EQ(transcript.childBytes(-1), "");
    EXPECT_EQ(transcript.childBytesOfRows(3, 100), "c\n");
}

// Over blocks of 256 bytes: the pieces are the child rows' bytes as held, a block's part each,
// without the rows of the program's own, and a visit that returns false is the last.
TEST(ChildPieces, AreTheChildBytesOfTheRowsAsHeld) {
    Transcript transcript(1 << 14);
    play(transcript,
         {out(std::string(600, 'a') + "\r\nb"), note("x"), out("\n" + std::string(300, 'c'))});
    // Rows: the a line, "b" cut by the note, the note, the line feed that ends "b", the open row.
    ASSERT_EQ(transcript.rowCount(), 5);
    const auto piecesOf = [&](qsizetype from, qsizetype to, int stopAfter) {
        std::vector<std::string> pieces;
        transcript.forEachChildPiece(from, to, [&](QByteArrayView piece) {
            pieces.push_back(piece.toByteArray().toStdString());
            return int(pieces.size()) < stopAfter;
        });
        return pieces;
    };
    const std::vector<std::string> all = piecesOf(0, 4, 100);
    std::string joined;
    for (const std::string& piece : all) {
        EXPECT_LE(piece.size(), 256u);
        joined += piece;
    }
    EXPECT_EQ(joined, std::string(600, 'a') + "\r\nb\n" + std::string(300, 'c'));
    EXPECT_EQ(QByteArray::fromStdString(joined), transcript.childBytesOfRows(0, 4));
    EXPECT_GT(all.size(), 4u);
    EXPECT_EQ(piecesOf(0, 4, 1), std::vector<std::string>{all.front()});
    EXPECT_TRUE(piecesOf(2, 2, 100).empty());
    EXPECT_TRUE(piecesOf(5, 100, 100).empty());
    // Counted from the index, the same bytes.
    for (const auto& [from, to] : std::vector<std::pair<qsizetype, qsizetype>>{
             {0, 4}, {0, 0}, {1, 3}, {2, 2}, {3, 4}, {5, 100}}) {
        EXPECT_EQ(transcript.childByteCount(from, to), transcript.childBytesOfRows(from, to).size())
            << "rows " << from << " to " << to;
    }
}

TEST(RowTime, IsTheArrivalOfTheRowsFirstByte) {
    Transcript transcript;
    transcript.appendOutput("ab", 1'700'000'000'100);
    transcript.appendOutput("c\nd", 1'700'000'000'200);
    transcript.appendNote("x", 1'700'000'000'300);
    transcript.appendOutput("e\n", 1'700'000'000'400);
    ASSERT_EQ(transcript.rowCount(), 4);
    EXPECT_EQ(transcript.rowTime(0), 1'700'000'000'100);
    EXPECT_EQ(transcript.rowTime(1), 1'700'000'000'200);
    EXPECT_EQ(transcript.rowTime(2), 1'700'000'000'300);
    EXPECT_EQ(transcript.rowTime(3), 1'700'000'000'400);
}

struct SliceCase {
    const char* name;
    qsizetype row;
    qsizetype from;
    qsizetype length;
    std::string bytes;
};

class RowSlice : public testing::TestWithParam<SliceCase> {};

// A row of 1,000 bytes ended by CR LF over blocks of 256 bytes, a note and an open row: a slice
// is the row's bytes in [from, from + length), cut to the row, over the blocks' edges too.
TEST_P(RowSlice, IsThePartOfTheRowsBytesInRange) {
    Transcript transcript(1 << 14);
    std::string digits;
    for (int i = 0; i < 100; ++i) {
        digits += "0123456789";
    }
    transcript.appendOutput(digits.substr(0, 300), 0);
    transcript.appendOutput(digits.substr(300) + "\r\n", 0);
    transcript.appendNote("zażółć", 0);
    transcript.appendOutput("open row", 0);
    ASSERT_EQ(transcript.rowCount(), 3);
    const SliceCase& slice = GetParam();
    EXPECT_EQ(transcript.rowSlice(slice.row, slice.from, slice.length).toStdString(), slice.bytes);
    std::string pieces;
    int count = 0;
    transcript.forEachRowPiece(slice.row, slice.from, slice.from + slice.length,
                               [&](QByteArrayView piece) {
                                   pieces += piece.toByteArray().toStdString();
                                   ++count;
                                   return true;
                               });
    EXPECT_EQ(pieces, slice.bytes);
    // Every piece is one block's part: a slice over an edge comes in more than one.
    EXPECT_EQ(count > 1,
              slice.from / 256 != (slice.from + qsizetype(slice.bytes.size()) - 1) / 256 &&
                  slice.row == 0 && !slice.bytes.empty());
    EXPECT_EQ(transcript.rowLength(slice.row), transcript.rowBytes(slice.row).size());
}

const SliceCase sliceCases[] = {
    {"StartOfARow", 0, 0, 5, "01234"},
    {"OverABlocksEdge", 0, 250, 12, "012345678901"},
    {"OverTheEdgeOfTwoAppends", 0, 295, 10, "5678901234"},
    {"CutAtTheRowsEndWithoutItsCrLf", 0, 995, 10, "56789"},
    {"FromTheRowsEnd", 0, 1000, 5, ""},
    {"FromBeforeTheStart", 0, -3, 5, "01"},
    {"NoLength", 0, 10, 0, ""},
    {"ARowOfTheProgramsOwnInUtf8", 1, 2, 4, "\xc5\xbc\xc3\xb3"},
    {"TheOpenRow", 2, 5, 100, "row"},
    {"ARowPastTheEnd", 3, 0, 5, ""},
};
INSTANTIATE_TEST_SUITE_P(Rows, RowSlice, testing::ValuesIn(sliceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RowSlice, OfTheHeaderIsPartOfItsText) {
    Transcript transcript(4096);
    for (int i = 0; i < 1000; ++i) {
        transcript.appendOutput("line " + std::to_string(i) + "\n", 0);
    }
    ASSERT_EQ(transcript.kind(0), Kind::header);
    const QByteArray header = transcript.rowBytes(0);
    EXPECT_EQ(transcript.rowLength(0), header.size());
    EXPECT_EQ(transcript.rowSlice(0, 3, 10), header.mid(3, 10));
}

// The time and run of a row are kept once for an append; those of the rows that stay are the
// same after the oldest rows and their appends went.
TEST(RowTime, AndRunStayWithTheirRowsWhenTheOldestGo) {
    Transcript transcript(4096);
    for (int i = 0; i < 1000; ++i) {
        // Two rows an append, the second one finished by the next append.
        transcript.appendOutput(std::to_string(i) + "\n" + std::to_string(i) + "-", 1000 + i);
        transcript.appendOutput("\n", 5000 + i);
        if (i % 10 == 9) {
            transcript.endRun();
        }
    }
    ASSERT_GT(transcript.droppedLines(), 0);
    ASSERT_EQ(transcript.kind(0), Kind::header);
    for (qsizetype row = 1; row < transcript.rowCount(); ++row) {
        const int i = std::stoi(transcript.rowBytes(row).toStdString());
        EXPECT_EQ(transcript.rowTime(row), 1000 + i) << "row " << row;
        EXPECT_EQ(transcript.rowRun(row), std::uint32_t(i / 10)) << "row " << row;
    }
}

TEST(Save, ReportsADeviceThatRefusesTheWrite) {
    Transcript transcript;
    transcript.appendOutput("a\n", 0);
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_FALSE(transcript.writeChildBytes(readOnly));
}

TEST(Save, OfNothingWritesNothing) {
    Transcript transcript;
    transcript.appendNote("only a note", 0);
    EXPECT_EQ(saved(transcript), "");
}

TEST(Clear, ForgetsEverythingAndStartsRunsAndRowsAnew) {
    Transcript transcript(4096);
    for (int i = 0; i < 500; ++i) {
        transcript.appendOutput("line\n", 0);
    }
    transcript.appendOutput("open", 0);
    transcript.endRun();
    ASSERT_GT(transcript.droppedLines(), 0);
    transcript.clear();
    EXPECT_EQ(transcript.rowCount(), 0);
    EXPECT_EQ(transcript.droppedLines(), 0);
    EXPECT_EQ(transcript.droppedBytes(), 0);
    EXPECT_EQ(transcript.rowsDropped(), 0);
    EXPECT_EQ(transcript.childBytesAppended(), 0);
    EXPECT_EQ(transcript.bound(), 4096u);
    transcript.appendOutput("next\n", 5);
    EXPECT_EQ(describeAll(transcript), std::vector<std::string>{"c0:next|lf"});
    EXPECT_EQ(saved(transcript), "next\n");
}

TEST(Clear, InTheMiddleOfALineStartsAFreshRow) {
    Transcript transcript;
    transcript.appendOutput("tail of a line", 0);
    transcript.clear();
    transcript.appendOutput(" and its end\n", 0);
    EXPECT_EQ(describeAll(transcript), std::vector<std::string>{"c0: and its end|lf"});
}

// The bound.

QString polish(qint64 count) {
    return QLocale(QLocale::Polish).toString(count);
}

std::string headerFor(qint64 lines, bool nextLineCut, qint64 bytes) {
    if (lines == 0) {
        return ("Z widoku usunięto początek najstarszego wiersza (" + polishByteCount(bytes) + ").")
            .toStdString();
    }
    return ("Z widoku usunięto najstarsze wiersze: " + polish(lines) +
            (nextLineCut ? QString::fromUtf8(" oraz początek następnego") : QString()) + " (" +
            polishByteCount(bytes) + ").")
        .toStdString();
}

TEST(PolishByteCount, TakesTheWordsFormForTheNumber) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 bajtów"},
        {1, "1 bajt"},
        {2, "2 bajty"},
        {4, "4 bajty"},
        {5, "5 bajtów"},
        {11, "11 bajtów"},
        {12, "12 bajtów"},
        {14, "14 bajtów"},
        {21, "21 bajtów"},
        {22, "22 bajty"},
        {104, "104 bajty"},
        {112, "112 bajtów"},
        // Polish groups the digits of numbers of five digits and more.
        {1000, "1000 bajtów"},
        {1234, "1234 bajty"},
        {12345, "12\u00a0345 bajtów"},
        {268435456, "268\u00a0435\u00a0456 bajtów"},
    };
    for (const auto& [count, words] : cases) {
        EXPECT_EQ(polishByteCount(count).toStdString(), words) << count;
    }
}

// Whatever went, what is held plus what went is what came, and the memory stays in the bound.
void expectAccountsBalance(const Transcript& transcript, qint64 lines) {
    EXPECT_LE(transcript.memoryUsed(), transcript.bound());
    EXPECT_EQ(transcript.droppedBytes() + saved(transcript).size(),
              transcript.childBytesAppended());
    const qint64 header = transcript.kind(0) == Kind::header ? 1 : 0;
    EXPECT_EQ(transcript.droppedLines() + transcript.rowCount() - header, lines);
}

TEST(Bound, DropsTheOldestLinesAndCountsThemInTheHeader) {
    Transcript transcript(4096);
    std::string all;
    for (int i = 0; i < 1000; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        transcript.appendOutput(line, i);
        all += line;
        ASSERT_LE(transcript.memoryUsed(), transcript.bound());
    }
    ASSERT_EQ(transcript.kind(0), Kind::header);
    expectAccountsBalance(transcript, 1000);
    EXPECT_EQ(transcript.rowBytes(0).toStdString(),
              headerFor(transcript.droppedLines(), false, transcript.droppedBytes()));
    // The newest rows stay, as they came.
    const QByteArray held = saved(transcript);
    EXPECT_EQ(held.toStdString(), all.substr(all.size() - std::size_t(held.size())));
    EXPECT_TRUE(held.startsWith("line "));
    EXPECT_EQ(transcript.rowBytes(transcript.rowCount() - 1), "line 999");
    EXPECT_EQ(transcript.rowTime(transcript.rowCount() - 1), 999);
}

TEST(Bound, OneAppendOfManyRowsBeyondTheBound) {
    Transcript transcript(4096);
    std::string all;
    for (int i = 0; i < 20000; ++i) {
        all += "row " + std::to_string(i) + "\n";
    }
    transcript.appendOutput(all, 0);
    expectAccountsBalance(transcript, 20000);
    EXPECT_EQ(transcript.rowBytes(transcript.rowCount() - 1), "row 19999");
    const QByteArray held = saved(transcript);
    EXPECT_EQ(held.toStdString(), all.substr(all.size() - std::size_t(held.size())));
    transcript.appendOutput("next", 0);
    EXPECT_EQ(transcript.rowBytes(transcript.rowCount() - 1), "next");
}

TEST(Bound, DropsAGoodSliceAtOnce) {
    Transcript transcript(1 << 16);
    qint64 drops = 0;
    qint64 before = transcript.rowsDropped();
    for (int i = 0; i < 20000; ++i) {
        transcript.appendOutput("0123456789\n", 0);
        if (transcript.rowsDropped() != before) {
            ++drops;
            // A slice of the bound at once: far more than one row of 27 bytes.
            EXPECT_GT(transcript.rowsDropped() - before, 40);
            before = transcript.rowsDropped();
        }
    }
    EXPECT_GT(drops, 0);
}

TEST(Bound, ALineBiggerThanTheBoundLosesItsHead) {
    Transcript transcript(4096);
    std::string line;
    for (int i = 0; i < 300; ++i) {
        const std::string piece = std::to_string(i) + "abcdefghijklmnopqrstuvwxyz,";
        transcript.appendOutput(piece, 0);
        line += piece;
        ASSERT_LE(transcript.memoryUsed(), transcript.bound());
    }
    ASSERT_EQ(transcript.rowCount(), 2);
    EXPECT_EQ(transcript.rowBytes(0).toStdString(), headerFor(0, true, transcript.droppedBytes()));
    const QByteArray tail = transcript.rowBytes(1);
    EXPECT_EQ(transcript.end(1), End::open);
    EXPECT_EQ(tail.toStdString(), line.substr(line.size() - std::size_t(tail.size())));
    expectAccountsBalance(transcript, 1);

    // Its end comes: it stays the first line, without its beginning.
    transcript.appendOutput("end\nnext\n", 0);
    EXPECT_EQ(transcript.rowBytes(0).toStdString(), headerFor(0, true, transcript.droppedBytes()));
    EXPECT_TRUE(transcript.rowBytes(1).endsWith(",end"));
    EXPECT_EQ(transcript.rowBytes(2), "next");
}

TEST(Bound, HeaderCountsWholeLinesAndTheNextLinesBeginning) {
    Transcript transcript(4096);
    transcript.appendOutput("first\nsecond\n", 0);
    transcript.appendNote("a note", 0);
    for (int i = 0; i < 500; ++i) {
        transcript.appendOutput("0123456789", 0);
    }
    ASSERT_EQ(transcript.rowCount(), 2);
    // Two lines of the child and the note went whole.
    EXPECT_EQ(transcript.droppedLines(), 3);
    EXPECT_EQ(transcript.rowBytes(0).toStdString(), headerFor(3, true, transcript.droppedBytes()));
    EXPECT_EQ(saved(transcript).size() + transcript.droppedBytes(), 13 + 5000);
}

// Rows that went, the header's own place not counted.
qint64 rowsGone(const Transcript& transcript) {
    return transcript.rowsDropped();
}

TEST(Bound, AJoinedLineCountsOnceWhenItsLastPieceGoes) {
    Transcript transcript(4096);
    // Each piece fills blocks of its own, so that the rows go one or two at a time.
    play(transcript, {out(std::string(300, 'b')), note("x"), out(std::string(300, 'm')), note("y"),
                      out(std::string(300, 'e') + "\n")});
    ASSERT_EQ(transcript.rowCount(), 5);
    // Whole lines gone once this many rows went: the notes, and the joined line with its end.
    const std::map<qint64, qint64> linesByRows = {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 3}};
    // Lines of 100 bytes push the joined line out, a few rows at a time.
    qint64 lines = 3;
    int seen = 0;
    while (rowsGone(transcript) < 5) {
        transcript.appendOutput(std::string(99, 'f') + "\n", 0);
        ++lines;
        const auto expected = linesByRows.find(rowsGone(transcript));
        if (expected != linesByRows.end()) {
            ++seen;
            EXPECT_EQ(transcript.droppedLines(), expected->second) << rowsGone(transcript);
            EXPECT_EQ(transcript.rowBytes(0).contains("następnego"), expected->first < 5);
        }
    }
    EXPECT_GE(seen, 2);
    expectAccountsBalance(transcript, lines);
}

TEST(Bound, AJoinedLineAtTheEndOfItsRunIsWholeWhenItGoes) {
    Transcript transcript(4096);
    play(transcript, {out("no newline"), runEnds(), note("ended")});
    while (rowsGone(transcript) < 1) {
        transcript.appendOutput(std::string(99, 'f') + "\n", 0);
    }
    ASSERT_EQ(transcript.kind(0), Kind::header);
    EXPECT_GE(transcript.droppedLines(), 1);
    EXPECT_FALSE(transcript.rowBytes(0).contains("następnego"));
}

TEST(Bound, ALineCutByNotesIsWholeWhenItsRunEndsAfterItWent) {
    Transcript transcript(4096);
    transcript.appendOutput(std::string(300, 'b'), 0);
    // Notes alone push the line's beginning out; its rest may still come.
    while (rowsGone(transcript) < 1) {
        transcript.appendNote(QString(100, u'n'), 0);
    }
    ASSERT_TRUE(transcript.rowBytes(0).contains("następnego"));
    const qint64 notesGone = transcript.droppedLines();
    // It never does: the child ends.
    transcript.endRun();
    EXPECT_EQ(transcript.droppedLines(), notesGone + 1);
    EXPECT_FALSE(transcript.rowBytes(0).contains("następnego"));
    EXPECT_EQ(transcript.rowBytes(0).toStdString(),
              headerFor(notesGone + 1, false, transcript.droppedBytes()));
}

TEST(Bound, RowsDroppedKeepsAViewsPlace) {
    Transcript transcript(4096);
    // A view that keeps its place on row `mark` by its text.
    transcript.appendOutput("a\n", 0);
    for (int i = 0; i < 30; ++i) {
        transcript.appendOutput("row " + std::to_string(i) + "\n", 0);
    }
    qsizetype mark = transcript.rowCount() - 1;
    qint64 dropped = transcript.rowsDropped();
    bool header = false;
    const QByteArray marked = transcript.rowBytes(mark);
    for (int i = 0; i < 100; ++i) {
        transcript.appendOutput(std::string(90, 'x') + "\n", 0);
        // The rows that went move it up; the header, once it comes, down by one.
        mark -= transcript.rowsDropped() - dropped;
        dropped = transcript.rowsDropped();
        if (!header && transcript.kind(0) == Kind::header) {
            header = true;
            ++mark;
        }
        if (mark < 0) {
            break;
        }
        ASSERT_EQ(transcript.rowBytes(mark), marked) << i;
    }
    EXPECT_LT(mark, 0) << "the fill never pushed the marked row out";
}

TEST(Bound, ASmallerBoundDropsAtOnce) {
    Transcript transcript;
    for (int i = 0; i < 10000; ++i) {
        transcript.appendOutput("0123456789012345678901234567890123456789\n", 0);
    }
    EXPECT_EQ(transcript.droppedLines(), 0);
    transcript.setBound(16384);
    EXPECT_EQ(transcript.bound(), 16384u);
    EXPECT_LE(transcript.memoryUsed(), 16384u);
    expectAccountsBalance(transcript, 10000);
    transcript.appendOutput("more\n", 0);
    EXPECT_EQ(transcript.rowBytes(transcript.rowCount() - 1), "more");
}

struct IndexCostCase {
    const char* name;
    int rows;
    // The milliseconds between appends: none, or a new time for every row, which keeps a time
    // for each.
    qint64 timeStep;
};

class IndexCost : public testing::TestWithParam<IndexCostCase> {};

// At most 24 bytes a row beyond its own: the rows of `seq`, a line an append.
TEST_P(IndexCost, IsAtMost24BytesARow) {
    Transcript transcript;
    const int rows = GetParam().rows;
    qint64 bytes = 0;
    for (int i = 1; i <= rows; ++i) {
        const std::string line = std::to_string(i) + "\n";
        transcript.appendOutput(line, i * GetParam().timeStep);
        bytes += qint64(line.size());
    }
    ASSERT_EQ(transcript.rowCount(), rows);
    EXPECT_EQ(transcript.rowTime(rows - 1), rows * GetParam().timeStep);
    EXPECT_LE(double(transcript.memoryUsed()), 1.2 * double(bytes + 24 * qint64(rows)));
}

const IndexCostCase indexCosts[] = {
    {"OneTimeForAll", 200000, 0},
    {"ATimeForEveryRow", 1000000, 1},
};
INSTANTIATE_TEST_SUITE_P(Bound, IndexCost, testing::ValuesIn(indexCosts),
                         [](const auto& info) { return std::string(info.param.name); });

// Find.

struct FindCase {
    const char* name;
    const char* needle;
    Position from;
    bool forward;
    bool caseSensitive;
    std::optional<Position> found;
};

class Find : public testing::TestWithParam<FindCase> {};

TEST_P(Find, GoesToTheMatchAndWrapsAround) {
    Transcript transcript;
    // In the store the note's text runs straight into the next child row: "betaGamma".
    play(transcript, {out("alpha beta\n"), note("Uwaga: beta"), out("Gamma BETA\r\n"),
                      out("half a "), note("x"), out("line\n")});
    const FindCase& c = GetParam();
    EXPECT_EQ(transcript.find(c.needle, c.from, c.forward, c.caseSensitive), c.found);
}

const FindCase findCases[] = {
    {"FirstFromTheStart", "beta", {0, 0}, true, true, Position{0, 6}},
    {"MatchAtFromCounts", "beta", {0, 6}, true, true, Position{0, 6}},
    {"NextAfterFrom", "beta", {0, 7}, true, true, Position{1, 7}},
    {"CaseSensitiveSkipsOtherCase", "BETA", {0, 0}, true, true, Position{2, 6}},
    {"CaseInsensitiveFindsOtherCase", "beta", {2, 0}, true, false, Position{2, 6}},
    {"CaseInsensitiveNeedleInCapitals", "GAMMA", {0, 0}, true, false, Position{2, 0}},
    {"ForwardWraps", "beta", {2, 7}, true, false, Position{0, 6}},
    {"ForwardWrapsToBeforeFrom", "alpha", {0, 1}, true, true, Position{0, 0}},
    {"BackwardIsBeforeFrom", "beta", {2, 6}, false, true, Position{1, 7}},
    {"BackwardWraps", "beta", {0, 6}, false, false, Position{2, 6}},
    {"BackwardWrapsToFromItself", "alpha", {0, 0}, false, true, Position{0, 0}},
    {"Absent", "delta", {1, 3}, true, false, std::nullopt},
    {"AbsentBackward", "delta", {1, 3}, false, true, std::nullopt},
    {"NotFromANoteIntoTheNextRow", "betaGamma", {0, 0}, true, false, std::nullopt},
    {"NotAcrossALineFeed", "beta\nUwaga", {0, 0}, true, true, std::nullopt},
    {"NotIntoTheCrOfACrLf", "BETA\r", {0, 0}, true, true, std::nullopt},
    {"NotAcrossTheRowsOfAJoinedLine", "a line", {0, 0}, true, true, std::nullopt},
    {"InsideOneRowOfAJoinedLine", "line", {0, 0}, true, true, Position{5, 0}},
    {"NonLettersIgnoreCaseAsThemselves", ": ", {0, 0}, true, false, Position{1, 5}},
    {"FromPastTheEndIsClamped", "alpha", {99, 99}, true, true, Position{0, 0}},
    {"EmptyNeedleFindsNothing", "", {0, 0}, true, true, std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Rows, Find, testing::ValuesIn(findCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The search looks at sixteen places at a time, then eight, then one: a match at every place of
// a long row, with near misses before it, in both cases, is found where it is.
TEST(FindInALongRow, FindsAMatchAtEveryPlace) {
    const std::string needles[] = {"NeEdLe", "n-\r1", "Q", "a!a"};
    for (const std::string& needle : needles) {
        for (std::size_t place = 0; place + needle.size() <= 100; ++place) {
            std::string row(100, '.');
            // A near miss: the needle's first and last bytes, another between.
            if (place >= needle.size() + 1 && needle.size() > 2) {
                row.replace(0, needle.size(), needle);
                row[1] = '#';
            }
            row.replace(place, needle.size(), needle);
            std::string lower = needle;
            for (char& byte : lower) {
                byte = char(std::tolower(static_cast<unsigned char>(byte)));
            }
            Transcript transcript;
            transcript.appendOutput("head\n" + row + "\n", 0);
            const auto at = transcript.find(QByteArrayView(lower), {0, 0}, true, false);
            ASSERT_EQ(at, (Position{1, qsizetype(place)})) << needle << " at " << place;
            const bool hasLetters = lower != needle;
            EXPECT_EQ(transcript.find(QByteArrayView(lower), {0, 0}, true, true).has_value(),
                      !hasLetters)
                << needle << " at " << place;
        }
    }
}

TEST(FindAcrossBlocks, MatchesThatRunOverABlockBoundary) {
    // A bound of 64 KiB keeps its bytes in blocks of 1 KiB.
    Transcript transcript(1 << 16);
    transcript.appendOutput(std::string(1000, 'a') + "\n", 0);
    // "needle" at offsets 1021 to 1026, over the end of the first block.
    transcript.appendOutput(std::string(20, 'b') + "needle\n", 0);
    for (bool caseSensitive : {true, false}) {
        for (bool forward : {true, false}) {
            EXPECT_EQ(transcript.find(caseSensitive ? "needle" : "NeEdLe", {0, 0}, forward,
                                      caseSensitive),
                      (Position{1, 20}))
                << caseSensitive << forward;
        }
    }
}

TEST(FindAcrossBlocks, ANeedleLongerThanABlock) {
    // Blocks of 64 bytes: the needle spans four of them.
    Transcript transcript(4096);
    std::string row;
    for (int i = 0; row.size() < 400; ++i) {
        row += std::to_string(i) + ",";
    }
    transcript.appendOutput("x\n" + row + "\n", 0);
    const std::string needle = row.substr(101, 230);
    EXPECT_EQ(transcript.find(QByteArrayView(needle), {0, 0}, true, true), (Position{1, 101}));
    EXPECT_EQ(transcript.find(QByteArrayView(needle), {0, 0}, false, false), (Position{1, 101}));
    const std::string absent = needle + "!";
    EXPECT_EQ(transcript.find(QByteArrayView(absent), {0, 0}, true, true), std::nullopt);
}

TEST(FindAfterDrops, FindsOnlyWhatIsHeldAndTheHeader) {
    Transcript transcript(4096);
    for (int i = 0; i < 1000; ++i) {
        transcript.appendOutput("line " + std::to_string(i) + "\n", 0);
    }
    ASSERT_EQ(transcript.kind(0), Kind::header);
    const qsizetype last = transcript.rowCount() - 1;
    EXPECT_EQ(transcript.find("line 999", {1, 0}, true, true), (Position{last, 0}));
    EXPECT_EQ(transcript.find("line 999", {1, 0}, false, true), (Position{last, 0}));
    EXPECT_EQ(transcript.find("line 0\n", {1, 0}, true, true), std::nullopt);
    EXPECT_EQ(transcript.find("line 0", {1, 0}, true, true), std::nullopt);
    // The header is a row like any other.
    const qsizetype word = transcript.rowBytes(0).indexOf("usunięto");
    ASSERT_GT(word, 0);
    EXPECT_EQ(transcript.find("Z WIDOKU", {last, 0}, true, false), (Position{0, 0}));
    // Only ASCII letters fold: "Ę" is not "ę".
    EXPECT_EQ(transcript.find("USUNIĘTO", {last, 0}, true, false), std::nullopt);
    EXPECT_EQ(transcript.find("usunięto", {1, 0}, false, true), (Position{0, word}));
}

TEST(FindBackward, TakesTheLastMatchBeforeFromOverManyWindows) {
    Transcript transcript;
    transcript.appendOutput("mark one\n", 0);
    const std::string filler(1000, '.');
    for (int i = 0; i < 10000; ++i) {
        transcript.appendOutput(filler + "\n", 0);
    }
    transcript.appendOutput("mark two\n", 0);
    const qsizetype last = transcript.rowCount() - 1;
    EXPECT_EQ(transcript.find("mark", {last, 0}, false, true), (Position{0, 0}));
    EXPECT_EQ(transcript.find("mark", {last, 1}, false, true), (Position{last, 0}));
    EXPECT_EQ(transcript.find("MARK", {1, 0}, true, false), (Position{last, 0}));
}

} // namespace
