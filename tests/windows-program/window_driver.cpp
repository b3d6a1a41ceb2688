// Drives a shown window of another program as a user would, through the system's input queue:
//   window_driver TITLE STEP...
// Each step runs when the one before it has succeeded:
//   wait:S            the window titled TITLE shows within S seconds, takes input and stays put
//   click:X,Y         a left click at X,Y of its client area
//   key:NAME          a key, with modifiers: tab, enter, space, ctrl+a, ctrl+c, shift+tab
//   type:TEXT         TEXT typed key by key (characters of the keyboard's layout only)
//   sleep:MS          a pause
//   copy:X,Y          clicks at X,Y, selects all and copies it; the clipboard's text is printed
//   shows:TEXT:X,Y:S[:RX,RY]  copy:X,Y again until a line of the copied text ends with TEXT (a
//                     console program answers after its prompt), at most S seconds, clicking
//                     at RX,RY (a button that reads) between the tries
//   child:EXE:S[:X,Y] the window's program has a running child EXE within S seconds; when not,
//                     where the window is, and what copy:X,Y gives
//   nochild:EXE:S[:X,Y]  ... and none any more within S seconds
//   press:TEXT:S      clicks the button captioned TEXT (its "&" left out) once it is enabled,
//                     within S seconds
//   checked:TEXT:S    a check box captioned TEXT shows checked within S seconds
//   close             asks the window to close, as its close button does
// The first step that fails ends the driver with 1 and says why.
// tlhelp32.h needs the types of windows.h.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
// clang-format on
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::wstring wide(const std::string& text) {
    std::wstring result(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      result.data(), static_cast<int>(result.size()));
    result.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return result;
}

std::string utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), n,
                        nullptr, nullptr);
    return result;
}

bool fail(const std::string& why) {
    std::printf("window_driver: %s\n", why.c_str());
    std::fflush(stdout);
    return false;
}

// Splits "a:b:c" at its first `count` colons.
std::vector<std::string> fields(const std::string& text, std::size_t count) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (parts.size() < count) {
        const std::size_t colon = text.find(':', from);
        if (colon == std::string::npos) {
            break;
        }
        parts.push_back(text.substr(from, colon - from));
        from = colon + 1;
    }
    parts.push_back(text.substr(from));
    return parts;
}

class Driver {
  public:
    explicit Driver(std::wstring title) : title(std::move(title)) {}

    bool run(const std::string& step) {
        const std::vector<std::string> f = fields(step, 1);
        const std::string& verb = f[0];
        const std::string argument = f.size() > 1 ? f[1] : std::string();
        if (verb == "wait") {
            return waitForWindow(std::stoi(argument));
        }
        if (window == nullptr && !findWindow()) {
            return false;
        }
        if (verb == "click") {
            return click(argument);
        }
        if (verb == "key") {
            return key(argument);
        }
        if (verb == "type") {
            return type(argument);
        }
        if (verb == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argument)));
            return true;
        }
        if (verb == "copy") {
            std::string text;
            if (!copy(argument, text)) {
                return false;
            }
            std::printf("%s\n", text.c_str());
            return true;
        }
        if (verb == "shows") {
            return shows(argument);
        }
        if (verb == "child" || verb == "nochild") {
            const std::vector<std::string> a = fields(argument, 2);
            if (a.size() < 2) {
                return fail("usage: " + verb + ":EXE:SECONDS[:X,Y]");
            }
            return waitForChild(wide(a[0]), verb == "child", std::stoi(a[1])) ||
                   fail(state() + (a.size() == 3 ? "; the view shows:\n" + viewText(a[2]) : ""));
        }
        if (verb == "press" || verb == "checked") {
            const std::size_t colon = argument.rfind(':');
            if (colon == std::string::npos) {
                return fail("usage: " + verb + ":TEXT:SECONDS");
            }
            const std::wstring caption = wide(argument.substr(0, colon));
            const int seconds = std::stoi(argument.substr(colon + 1));
            return verb == "press" ? press(caption, seconds) : showsChecked(caption, seconds);
        }
        if (verb == "close") {
            return PostMessageW(window, WM_CLOSE, 0, 0) != 0 || fail("WM_CLOSE was not posted");
        }
        return fail("unknown step " + step);
    }

  private:
    std::wstring title;
    HWND window = nullptr;

    bool findWindow() {
        window = FindWindowW(nullptr, title.c_str());
        return (window != nullptr && IsWindowVisible(window)) ||
               fail("no window titled \"" + utf8(title) + "\" shows");
    }

    // The window counts as shown once it is visible, is the foreground window, answers
    // messages (its program runs its event loop) and stays where it is: the program places it
    // anew when it is first activated, and a click aimed before that could land elsewhere.
    bool waitForWindow(int seconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        RECT before{};
        for (;;) {
            window = FindWindowW(nullptr, title.c_str());
            if (window != nullptr && IsWindowVisible(window)) {
                SetForegroundWindow(window);
                RECT now{};
                GetWindowRect(window, &now);
                DWORD_PTR answer = 0;
                if (GetForegroundWindow() == window && EqualRect(&now, &before) != 0 &&
                    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer) !=
                        0) {
                    return true;
                }
                before = now;
            }
            if (Clock::now() > deadline) {
                return fail(window == nullptr ? "no window titled \"" + utf8(title) + "\" showed"
                                              : "the window did not settle: " + state());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // Where the window is and whether it has the input, for a step that failed.
    std::string state() const {
        RECT rect{};
        GetWindowRect(window, &rect);
        POINT origin{};
        ClientToScreen(window, &origin);
        POINT pointer{};
        GetCursorPos(&pointer);
        char text[200];
        std::snprintf(
            text, sizeof text,
            "window at %ld,%ld-%ld,%ld, client at %ld,%ld, pointer at %ld,%ld, %s", rect.left,
            rect.top, rect.right, rect.bottom, origin.x, origin.y, pointer.x, pointer.y,
            GetForegroundWindow() == window ? "in the foreground" : "not in the foreground");
        return text;
    }

    static bool send(std::vector<INPUT> inputs) {
        const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        // The program takes the input in its own time; the next step must find it taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return sent == inputs.size() || fail("SendInput took only part of the input");
    }

    bool click(const std::string& where) {
        POINT point{};
        if (std::sscanf(where.c_str(), "%ld,%ld", &point.x, &point.y) != 2) {
            return fail("usage: click:X,Y");
        }
        SetForegroundWindow(window);
        ClientToScreen(window, &point);
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        INPUT move{};
        move.type = INPUT_MOUSE;
        move.mi.dx = MulDiv(point.x, 65535, width - 1);
        move.mi.dy = MulDiv(point.y, 65535, height - 1);
        move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        INPUT down = move;
        down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
        INPUT up = move;
        up.mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
        // The pointer comes first, as a user's hand brings it, and the press only once the window
        // has seen it arrive: a window that has never had the pointer over it took a press that
        // came in the same instant for no click, under load about one first click in four.
        return send({move}) && send({down}) && send({up});
    }

    static INPUT keyInput(WORD vk, bool release) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
        return input;
    }

    // The key with its modifiers held: pressed in order, released in reverse.
    static bool chord(const std::vector<WORD>& keys) {
        std::vector<INPUT> inputs;
        for (WORD vk : keys) {
            inputs.push_back(keyInput(vk, false));
        }
        for (auto vk = keys.rbegin(); vk != keys.rend(); ++vk) {
            inputs.push_back(keyInput(*vk, true));
        }
        return send(inputs);
    }

    static bool key(const std::string& name) {
        std::vector<WORD> keys;
        std::string rest = name;
        for (;;) {
            const std::size_t plus = rest.find('+');
            const std::string part = rest.substr(0, plus);
            if (part == "ctrl") {
                keys.push_back(VK_CONTROL);
            } else if (part == "shift") {
                keys.push_back(VK_SHIFT);
            } else if (part == "tab") {
                keys.push_back(VK_TAB);
            } else if (part == "enter") {
                keys.push_back(VK_RETURN);
            } else if (part == "space") {
                keys.push_back(VK_SPACE);
            } else if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0]))) {
                keys.push_back(
                    static_cast<WORD>(std::toupper(static_cast<unsigned char>(part[0]))));
            } else {
                return fail("unknown key " + part);
            }
            if (plus == std::string::npos) {
                break;
            }
            rest = rest.substr(plus + 1);
        }
        return chord(keys);
    }

    static bool type(const std::string& text) {
        for (wchar_t c : wide(text)) {
            const SHORT scan = VkKeyScanW(c);
            if (scan == -1) {
                return fail("no key types this character");
            }
            std::vector<WORD> keys;
            if ((scan & 0x100) != 0) {
                keys.push_back(VK_SHIFT);
            }
            keys.push_back(static_cast<WORD>(scan & 0xff));
            if (!chord(keys)) {
                return false;
            }
        }
        return true;
    }

    static std::string clipboardText() {
        std::string text;
        if (OpenClipboard(nullptr) == 0) {
            return text;
        }
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
                text = utf8(chars);
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
        return text;
    }

    static void emptyClipboard() {
        if (OpenClipboard(nullptr) != 0) {
            EmptyClipboard();
            CloseClipboard();
        }
    }

    bool copy(const std::string& where, std::string& text) {
        emptyClipboard();
        if (!click(where) || !key("ctrl+a") || !key("ctrl+c")) {
            return false;
        }
        text = clipboardText();
        return true;
    }

    bool shows(const std::string& argument) {
        const std::vector<std::string> a = fields(argument, 3);
        if (a.size() < 3) {
            return fail("usage: shows:LINE:X,Y:SECONDS[:RX,RY]");
        }
        const auto deadline = Clock::now() + std::chrono::seconds(std::stoi(a[2]));
        std::string text;
        while (Clock::now() < deadline) {
            if (!copy(a[1], text)) {
                return false;
            }
            std::size_t from = 0;
            while (from <= text.size()) {
                std::size_t end = text.find('\n', from);
                end = end == std::string::npos ? text.size() : end;
                std::string line = text.substr(from, end - from);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                if (line.size() >= a[0].size() &&
                    line.compare(line.size() - a[0].size(), a[0].size(), a[0]) == 0) {
                    return true;
                }
                from = end + 1;
            }
            if (a.size() == 4 && !click(a[3])) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return fail("no line ends with \"" + a[0] + "\" in what the view shows:\n" + text);
    }

    // What the view holds, copied as a user would: whether a click was taken shows there as
    // the grey line of a start or an error.
    std::string viewText(const std::string& where) {
        std::string text;
        return copy(where, text) ? text : "(could not be copied)";
    }

    // The visible control below the window whose caption, its "&" left out, is `caption`.
    HWND control(const std::wstring& caption) const {
        struct Search {
            const std::wstring& caption;
            HWND found = nullptr;
        } search{caption};
        EnumChildWindows(
            window,
            [](HWND child, LPARAM data) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(data);
                wchar_t text[256] = {};
                GetWindowTextW(child, text, 256);
                std::wstring shown(text);
                std::erase(shown, L'&');
                if (shown == s.caption && IsWindowVisible(child) != 0) {
                    s.found = child;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Waits for a control captioned `caption` that `ready` accepts.
    template <typename Ready>
    HWND waitForControl(const std::wstring& caption, int seconds, Ready ready) const {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const HWND found = control(caption);
            if (found != nullptr && ready(found)) {
                return found;
            }
            if (Clock::now() > deadline) {
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    bool press(const std::wstring& caption, int seconds) const {
        const HWND button = waitForControl(caption, seconds,
                                           [](HWND found) { return IsWindowEnabled(found) != 0; });
        if (button == nullptr) {
            return fail("no enabled button \"" + utf8(caption) + "\"");
        }
        // Posted: a click that leads to a page that takes a while to build holds a sent message.
        return PostMessageW(button, BM_CLICK, 0, 0) != 0 || fail("BM_CLICK was not posted");
    }

    bool showsChecked(const std::wstring& caption, int seconds) const {
        const HWND box = waitForControl(caption, seconds, [](HWND found) {
            return SendMessageW(found, BM_GETCHECK, 0, 0) == BST_CHECKED;
        });
        return box != nullptr || fail("no checked box \"" + utf8(caption) + "\"");
    }

    bool hasChild(const std::wstring& exe) const {
        DWORD parent = 0;
        GetWindowThreadProcessId(window, &parent);
        const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) {
            return false;
        }
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        bool found = false;
        for (BOOL more = Process32FirstW(snapshot, &entry); more != 0 && !found;
             more = Process32NextW(snapshot, &entry)) {
            found =
                entry.th32ParentProcessID == parent && lstrcmpiW(entry.szExeFile, exe.c_str()) == 0;
        }
        CloseHandle(snapshot);
        return found;
    }

    bool waitForChild(const std::wstring& exe, bool present, int seconds) const {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (hasChild(exe) != present) {
            if (Clock::now() > deadline) {
                return fail(present ? "the program has no child " + utf8(exe)
                                    : "the child " + utf8(exe) + " still runs");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }
};

} // namespace

// The arguments as the system's wide command line has them: `argv` holds them in the ANSI code
// page, which loses the "ę" of a Polish caption on a Western Windows.
int main() {
    int count = 0;
    wchar_t** wideArguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(utf8(wideArguments[i]));
    }
    LocalFree(wideArguments);
    if (arguments.size() < 3) {
        std::printf("usage: window_driver TITLE STEP...\n");
        return 2;
    }
    Driver driver(wide(arguments[1]));
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        if (!driver.run(arguments[i])) {
            std::printf("window_driver: step %zu (%s) failed\n", i - 1, arguments[i].c_str());
            return 1;
        }
    }
    return 0;
}
