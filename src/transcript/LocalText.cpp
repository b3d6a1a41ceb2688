#include "LocalText.h"

#include <QStringEncoder>
#include <algorithm>

namespace localText {

namespace {

bool isUtf8(QByteArrayView encoding) {
    return encoding.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
           encoding.compare("UTF8", Qt::CaseInsensitive) == 0;
}

constexpr auto keepByteOrderMark = QStringDecoder::Flag::ConvertInitialBom;

} // namespace

QStringDecoder decoderFor(const char* encoding) {
    if (isUtf8(encoding)) {
        // Qt's own UTF-8 decoder (6.4) drops the byte that follows a character cut between two
        // reads when that character turns out unfinished; ICU's, reached by its IBM name, shows
        // the cut character as U+FFFD and keeps the byte. Qt's serves where ICU is missing.
        QStringDecoder icu("ibm-1208", keepByteOrderMark);
        return icu.isValid() ? std::move(icu)
                             : QStringDecoder(QStringDecoder::Utf8, keepByteOrderMark);
    }
    return QStringDecoder(encoding, keepByteOrderMark);
}

QString decode(const char* encoding, const std::string& bytes) {
    // ASCII reads the same in UTF-8 without a decoder: the window's own names, such as the
    // default program's path shown at start, then need no ICU converter, whose data cost the
    // first window some 0.9 MiB.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && isUtf8(encoding)) {
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    }
    QStringDecoder decoder = decoderFor(encoding);
    if (!decoder.isValid()) {
        decoder = decoderFor("UTF-8");
    }
    const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return text + finish(decoder);
}

QString finish(QStringDecoder& decoder) {
    // Qt's decoders have no call for the end of the input. An LF, which no codeset takes into
    // a character, makes the decoder give up the one it holds; Qt's own UTF-8 decoder swallows
    // the LF with it.
    QString rest = decoder.decode(QByteArrayView("\n"));
    if (rest.endsWith(u'\n')) {
        rest.chop(1);
    }
    decoder.resetState();
    return rest;
}

std::string encode(const char* encoding, const QString& text) {
    QStringEncoder encoder(encoding, QStringEncoder::Flag::Stateless);
    if (!encoder.isValid()) {
        encoder = QStringEncoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    }
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        // The encoder marks what it lacks with a byte of its own choosing (ICU: SUB); the slow
        // way, one character at a time, puts the '?' that a reader expects there instead.
        bytes.clear();
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype length = text[at].isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
            QStringEncoder one(encoding, QStringEncoder::Flag::Stateless);
            if (!one.isValid()) {
                one = QStringEncoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
            }
            const QByteArray character = one.encode(QStringView(text).sliced(at, length));
            bytes += one.hasError() ? QByteArray("?") : character;
            at += length;
        }
    }
    return bytes.toStdString();
}

} // namespace localText
