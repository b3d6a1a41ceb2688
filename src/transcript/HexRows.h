#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// The rows of the hex view: the child's bytes 16 a row, as their offset in the child's stream,
// their values in hex and a printable column, as `hexdump -C` shows them:
//
//     00000010  68 65 6c 6c 6f 0a 77 6f  72 6c 64 0a              |hello.world.|
//
// Rows start at multiples of 16 in the stream, so that a byte's column tells its offset. A
// stretch of the child's bytes that a row of the program's own interrupts goes on in a row of its
// own at the column of its next byte, the columns before it blank.
namespace hexRows {

constexpr int bytesPerRow = 16;

// The row that holds stream offset `offset`, showing `bytes` from there on: at most up to the
// next multiple of 16 (more are left out).
QString format(qint64 offset, QByteArrayView bytes);
// How many rows `length` bytes from stream offset `offset` on take.
qint64 rowCount(qint64 offset, qint64 length);
// The index within its row (0 to 15) of the byte shown at `column` of the row of `offset`, in
// the hex part or the printable column; -1 for a column between them, or for a blank one before
// `offset` or at or after `end` (the end of the row's bytes in the stream).
int byteAtColumn(qint64 offset, qint64 end, qsizetype column);

} // namespace hexRows
