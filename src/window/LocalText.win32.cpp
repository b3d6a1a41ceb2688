#include "LocalText.h"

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

} // namespace

QStringDecoder childOutputDecoder() {
    const UINT codePage = childCodePage();
    if (codePage == CP_UTF8) {
        return localText::decoderFor("UTF-8");
    }
    // Qt knows the code pages by these names where it has ICU; without, the ANSI code page is
    // the one it decodes itself.
    for (const QString& name : {QStringLiteral("CP%1"), QStringLiteral("windows-%1")}) {
        QStringDecoder decoder = localText::decoderFor(name.arg(codePage).toLatin1().constData());
        if (decoder.isValid()) {
            return decoder;
        }
    }
    return QStringDecoder(QStringDecoder::System, QStringDecoder::Flag::ConvertInitialBom);
}

std::string toChildOutputBytes(const QString& text) {
    return toCodePage(childCodePage(), text);
}

std::string toChildInput(const QString& line) {
    return toCodePage(childCodePage(), line);
}

std::string toSystemName(const QString& name) {
    return toCodePage(CP_ACP, name);
}

QString fromSystemName(const std::string& name) {
    if (name.empty()) {
        return {};
    }
    const int length = static_cast<int>(name.size());
    const int size = ::MultiByteToWideChar(CP_ACP, 0, name.data(), length, nullptr, 0);
    QString text(size, Qt::Uninitialized);
    ::MultiByteToWideChar(CP_ACP, 0, name.data(), length, reinterpret_cast<wchar_t*>(text.data()),
                          size);
    return text;
}
