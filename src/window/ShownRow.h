#pragma once

#include "AnsiText.h"

#include <QByteArrayView>
#include <QList>
#include <QPalette>
#include <QString>
#include <QTextLayout>

// One row of the transcript as the view draws it: its characters, marks included, the byte of
// the row where each character starts, and the colours of its parts.
struct ShownRow {
    QString text;
    // byteAt[i] is the offset in the row's bytes of text[i]; byteAt[text.size()] is where the
    // bytes shown end.
    QList<qsizetype> byteAt;
    QList<QTextLayout::FormatRange> formats;

    // The character that holds `byte`, or the one after it; text.size() past the end.
    qsizetype characterAt(qsizetype byte) const;
};

// The child's bytes `bytes` as shown: decoded in the encoding of the child's output, each
// control character and undecodable byte as its mark; with `colours`, SGR sequences draw in
// their colours (the view's own from `palette`) and other escape sequences are hidden, read on
// from the state `start` that the rows before left. `firstByte` is added to every offset, for a
// slice of a longer row.
ShownRow showChildBytes(QByteArrayView bytes, bool colours, const QPalette& palette,
                        qsizetype firstByte = 0, const AnsiState& start = {});
// The text of the bytes as copying gives it: the characters themselves, with no marks, and
// without escape sequences when `colours` hides them.
QString copiedChildText(QByteArrayView bytes, bool colours);
// How many bytes at the end of `bytes` begin a character that the child has not finished yet:
// an open row hides them until the rest comes, instead of showing U+FFFD for a moment.
qsizetype unfinishedTail(QByteArrayView bytes);
