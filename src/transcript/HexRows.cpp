#include "HexRows.h"

#include <algorithm>

namespace hexRows {

namespace {

constexpr char digits[] = "0123456789abcdef";

// The offset as 8 hex digits, or as many as it needs beyond that.
QString offsetText(qint64 rowStart) {
    return QString::number(rowStart, 16).rightJustified(8, u'0');
}

// Where the parts of a row whose offset takes `offsetWidth` digits begin: two spaces after the
// offset, three columns a byte with one more space after the eighth, then " |".
qsizetype hexColumn(qsizetype offsetWidth, int index) {
    return offsetWidth + 2 + 3 * index + (index >= 8 ? 1 : 0);
}
qsizetype printableColumn(qsizetype offsetWidth, int index) {
    return offsetWidth + 2 + 3 * bytesPerRow + 1 + 2 + index;
}

char16_t printable(char byte) {
    return byte >= 0x20 && byte < 0x7F ? char16_t(byte) : u'.';
}

} // namespace

QString format(qint64 offset, QByteArrayView bytes) {
    const qint64 rowStart = offset - offset % bytesPerRow;
    const int first = int(offset - rowStart);
    const int shown = int(std::min<qint64>(bytes.size(), bytesPerRow - first));
    QString row = offsetText(rowStart);
    const qsizetype width = row.size();
    row.resize(printableColumn(width, first + shown) + 1, u' ');
    row[printableColumn(width, 0) - 1] = u'|';
    for (int index = 0; index < shown; ++index) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        const qsizetype hex = hexColumn(width, first + index);
        row[hex] = QChar(digits[byte >> 4]);
        row[hex + 1] = QChar(digits[byte & 0xF]);
        row[printableColumn(width, first + index)] = QChar(printable(bytes[index]));
    }
    row[printableColumn(width, first + shown)] = u'|';
    return row;
}

qint64 rowCount(qint64 offset, qint64 length) {
    if (length <= 0) {
        return 0;
    }
    const qint64 firstRow = offset / bytesPerRow;
    const qint64 lastRow = (offset + length - 1) / bytesPerRow;
    return lastRow - firstRow + 1;
}

int byteAtColumn(qint64 offset, qint64 end, qsizetype column) {
    const qint64 rowStart = offset - offset % bytesPerRow;
    const qsizetype width = offsetText(rowStart).size();
    for (int index = 0; index < bytesPerRow; ++index) {
        const qsizetype hex = hexColumn(width, index);
        const bool atByte =
            column == hex || column == hex + 1 || column == printableColumn(width, index);
        const qint64 at = rowStart + index;
        if (atByte) {
            return at >= offset && at < end ? index : -1;
        }
    }
    return -1;
}

} // namespace hexRows
