#pragma once

#include <QString>
#include <QStringDecoder>
#include <string>

// The system's 8-bit encodings, where the window meets bytes: the child's output and input, and
// the names of programs and files. On POSIX all of them are the locale's codeset; on Windows the
// child speaks the console's code page, and names are UTF-8, which the controller hands to the
// system's wide calls whole.

// A decoder for the child's output, fresh for each child. It keeps a byte-order mark as a
// character, so that the view shows and saves what was written.
QStringDecoder childOutputDecoder();
// Whether the child's output is UTF-8, which the view decodes without a QStringDecoder.
bool childOutputIsUtf8();
// The view's text back in the encoding of the child's output, for saving it.
std::string toChildOutputBytes(const QString& text);
// Whether the view's text may also be saved as UTF-8, beside the child's bytes as written, and
// whether such a file starts with a byte-order mark.
struct Utf8Saving {
    bool offered = false;
    bool byteOrderMark = false;
};
Utf8Saving utf8Saving();
// A typed line as the child reads it. A character that the encoding lacks becomes '?'.
std::string toChildInput(const QString& line);
// A program's or a file's name as the system takes it, and back.
std::string toSystemName(const QString& name);
QString fromSystemName(const std::string& name);
// A name that Qt's file dialog gave, as the window shows it: on POSIX read back from the bytes
// that Qt would open, so that a name in the locale's codeset shows as the system has it.
QString fromDialogName(const QString& name);

// What the systems share.
namespace localText {
// The decoder for an encoding by name, or an invalid one when Qt knows no such encoding.
QStringDecoder decoderFor(const char* encoding);
// `text` in the named encoding, each character the encoding lacks as '?'.
std::string encode(const char* encoding, const QString& text);
// What `decoder` still holds of a character that the bytes so far left unfinished, as U+FFFD;
// the decoder starts afresh afterwards.
QString finish(QStringDecoder& decoder);
// `bytes`, complete in themselves, in the named encoding; unfinished bytes at their end as
// U+FFFD.
QString decode(const char* encoding, const std::string& bytes);
} // namespace localText
