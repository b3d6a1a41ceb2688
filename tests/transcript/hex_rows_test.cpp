// The rows of the hex view, laid out as `hexdump -C` lays them out, at the child's stream offsets.

#include "HexRows.h"
#include "QtPrinting.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A case of the format table; the name says which one failed, as the suite below numbers its
// cases.
struct HexRow {
    const char* name;
    // Its remainder by 16 picks the first cell: 0x25 gives a row labelled 00000020 with five blank
    // cells before the first byte.
    qint64 offset;
    // A plain literal ends at its first NUL, so a case that holds a zero byte must give its
    // length, as the one with 8 does.
    QByteArray bytes;
    QString row;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HexRow.
void PrintTo(const HexRow& row, std::ostream* out) {
    *out << row.name;
}

class HexRowFormat : public testing::TestWithParam<HexRow> {};

// The rows whose offset is a multiple of 16 are those of hexdump -C for the same bytes.
const HexRow hexRows[] = {
    {"a whole row", 0, "0123456789abcdef",
     u"00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|"_s},
    {"a short row", 16, "hello\n",
     u"00000010  68 65 6c 6c 6f 0a                                 |hello.|"_s},
    {"bytes that are not printable", 0, QByteArray("a\0\x1f\x7f\x80\xff~ ", 8),
     u"00000000  61 00 1f 7f 80 ff 7e 20                           |a.....~ |"_s},
    {"a row that starts in the middle", 0x25, "abc",
     u"00000020                 61 62 63                           |     abc|"_s},
    {"bytes beyond the row are left out", 0x0e, "abcd",
     u"00000000                                             61 62  |              ab|"_s},
    {"an offset beyond 32 bits", 0x1'0000'0010, "z",
     u"100000010  7a                                                |z|"_s},
    {"no bytes", 0x30, "", u"00000030                                                    ||"_s},
};

TEST_P(HexRowFormat, shows_offset_hex_and_printable_columns) {
    EXPECT_EQ(hexRows::format(GetParam().offset, GetParam().bytes), GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(Table, HexRowFormat, testing::ValuesIn(hexRows));

// Rows break at multiples of 16, not every 16 bytes from the offset: 11 bytes at 0x25 end right at
// 0x30 and take one row, a twelfth starts a second.
TEST(HexRowCount, counts_the_rows_a_stretch_of_bytes_takes_at_its_offsets) {
    const struct {
        qint64 offset;
        qint64 length;
        qint64 rows;
    } cases[] = {{0, 0, 0},  {0, 1, 1},     {0, 16, 1},    {0, 17, 2},
                 {15, 2, 2}, {0x25, 11, 1}, {0x25, 12, 2}, {0x10, 48, 3}};
    for (const auto& [offset, length, rows] : cases) {
        EXPECT_EQ(hexRows::rowCount(offset, length), rows) << offset << "+" << length;
    }
}

// With eight offset digits, byte i has its hex digits from column 10 + 3i, one further from byte 8
// on, and its character at 61 + i. A ninth offset digit moves both parts right by one.
TEST(HexByteAtColumn, finds_the_byte_under_a_column_in_either_part) {
    const struct {
        qint64 offset;
        // Exclusive: with end 0x28, column 61 + 7 still names byte 7, but 61 + 8 gives -1.
        qint64 end;
        qsizetype column;
        // Counted from the row's multiple of 16, not from offset: the byte at 0x25 is 5. It is -1
        // where no byte shows.
        int index;
    } cases[] = {
        {0, 16, 10, 0},
        {0, 16, 11, 0},
        {0, 16, 12, -1},
        {0, 16, 34, -1},
        {0, 16, 35, 8},
        {0, 16, 57, 15},
        {0, 16, 60, -1},
        {0, 16, 61, 0},
        {0, 16, 76, 15},
        {0, 16, 77, -1},
        {0, 16, 3, -1},
        {0, 6, 61 + 6, -1},
        {0x25, 0x28, 22, -1},
        {0x25, 0x28, 25, 5},
        {0x25, 0x28, 61 + 7, 7},
        {0x25, 0x28, 61 + 8, -1},
        {0x1'0000'0010, 0x1'0000'0011, 11, 0},
        {0x1'0000'0010, 0x1'0000'0011, 62, 0},
    };
    for (const auto& [offset, end, column, index] : cases) {
        EXPECT_EQ(hexRows::byteAtColumn(offset, end, column), index)
            << offset << ".." << end << " column " << column;
    }
}

// What a column shows is the byte that byteAtColumn names there.
TEST(HexByteAtColumn, agrees_with_the_formatted_row) {
    const QByteArray bytes = "0123456789ABCDEF";
    const QString row = hexRows::format(0x40, bytes);
    for (qsizetype column = 0; column < row.size(); ++column) {
        // 0x40 is a multiple of 16, so the index in the row is also the index in bytes.
        const int index = hexRows::byteAtColumn(0x40, 0x50, column);
        if (index >= 0) {
            const QString hex = QString::number(static_cast<unsigned char>(bytes[index]), 16);
            // Either part may be under the column: 'A', byte 10, shows as 4 and 1 at columns 41
            // and 42 and as itself at 71.
            EXPECT_TRUE(row[column] == QChar(bytes[index]) || hex.contains(row[column]))
                << "column " << column;
        }
    }
}

} // namespace
