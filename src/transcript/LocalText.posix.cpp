#include "LocalText.h"

#include <QFile>
#include <langinfo.h>

namespace {

// The locale's codeset, which QApplication sets from the environment. The C locale's ASCII is
// read as UTF-8, as Qt reads it: bytes above 0x7F have no meaning in ASCII, and a child
// started from a bare environment most often writes UTF-8.
const char* codeset() {
    const char* name = ::nl_langinfo(CODESET);
    const QByteArrayView view(name);
    if (view.isEmpty() || view == "ANSI_X3.4-1968" || view == "ASCII" || view == "US-ASCII") {
        return "UTF-8";
    }
    return name;
}

} // namespace

QStringDecoder childOutputDecoder() {
    QStringDecoder decoder = localText::decoderFor(codeset());
    return decoder.isValid() ? std::move(decoder) : localText::decoderFor("UTF-8");
}

bool childOutputIsUtf8() {
    const QByteArrayView name(codeset());
    return name.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
           name.compare("UTF8", Qt::CaseInsensitive) == 0;
}

std::string toChildOutputBytes(const QString& text) {
    return localText::encode(codeset(), text);
}

// In a UTF-8 locale the child's bytes are that text already. Elsewhere (Latin-2) the text is
// written without a byte-order mark, which the tools of POSIX systems take for part of the first
// line.
Utf8Saving utf8Saving() {
    return {.offered = !childOutputIsUtf8(), .byteOrderMark = false};
}

std::string toChildInput(const QString& line) {
    return localText::encode(codeset(), line);
}

std::string toSystemName(const QString& name) {
    return localText::encode(codeset(), name);
}

QString fromSystemName(const std::string& name) {
    return localText::decode(codeset(), name);
}

QString fromDialogName(const QString& name) {
    return fromSystemName(QFile::encodeName(name).toStdString());
}
