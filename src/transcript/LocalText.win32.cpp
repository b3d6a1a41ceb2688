#include "LocalText.h"

#include <string>
#include <windows.h>

namespace {

// The child's code page: its console's where this process has one, the OEM code page that a
// new console would get otherwise.
UINT childCodePage() {
    const UINT console = ::GetConsoleOutputCP();
    return console != 0 ? console : ::GetOEMCP();
}

std::string toCodePage(UINT codePage, const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = static_cast<int>(text.size());
    const int size = ::WideCharToMultiByte(codePage, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(codePage, 0, wide, length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// The child's code page decoded by the system, as Qt without ICU knows no code page but the
// ANSI one. A lead byte of a double-byte code page that ends a read waits in the decoder's
// state for the byte that completes its character.
class CodePageDecoder : public QStringDecoder {
  public:
    CodePageDecoder() : QStringDecoder(&codePageInterface()) {}

  private:
    static const Interface& codePageInterface() {
        static const std::string name = "CP" + std::to_string(childCodePage());
        static const Interface decoding{name.c_str(), toUtf16, toUtf16Length, nullptr, nullptr};
        return decoding;
    }

    // Each byte gives at most one UTF-16 unit in a code page of one or two bytes a character;
    // one more for a lead byte held from the read before.
    static qsizetype toUtf16Length(qsizetype bytes) { return bytes + 1; }

    static QChar* toUtf16(QChar* out, QByteArrayView in, State* state) {
        const UINT codePage = childCodePage();
        std::string bytes;
        if (state->remainingChars != 0) {
            bytes += static_cast<char>(state->state_data[0]);
        }
        bytes.append(in.data(), static_cast<std::size_t>(in.size()));
        state->remainingChars = 0;
        std::size_t whole = 0;
        while (whole < bytes.size()) {
            const std::size_t length =
                ::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(bytes[whole])) != 0 ? 2 : 1;
            if (whole + length > bytes.size()) {
                state->state_data[0] = static_cast<BYTE>(bytes[whole]);
                state->remainingChars = 1;
                break;
            }
            whole += length;
        }
        if (whole == 0) {
            return out;
        }
        auto* wide = reinterpret_cast<wchar_t*>(out);
        const int n = ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(whole),
                                            wide, static_cast<int>(whole));
        return out + (n > 0 ? n : 0);
    }
};

} // namespace

QStringDecoder childOutputDecoder() {
    if (childCodePage() == CP_UTF8) {
        return localText::decoderFor("UTF-8");
    }
    return CodePageDecoder();
}

bool childOutputIsUtf8() {
    return childCodePage() == CP_UTF8;
}

std::string toChildOutputBytes(const QString& text) {
    return toCodePage(childCodePage(), text);
}

// Console programs write the OEM code page, which Windows editors take for the ANSI one unless
// a byte-order mark says the file is UTF-8.
Utf8Saving utf8Saving() {
    return {.offered = true, .byteOrderMark = true};
}

std::string toChildInput(const QString& line) {
    return toCodePage(childCodePage(), line);
}

// Unicode whole: a name that the ANSI code page cannot hold would be a file that cannot be
// opened.
std::string toSystemName(const QString& name) {
    return name.toStdString();
}

QString fromSystemName(const std::string& name) {
    return QString::fromStdString(name);
}

QString fromDialogName(const QString& name) {
    return name;
}
