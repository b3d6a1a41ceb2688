// What a user's hand does on the X server, for tests of the real program without a window
// manager: x_user click WINDOW X Y | type WINDOW TEXT | close WINDOW
//   click  presses and releases the first mouse button at X,Y of WINDOW;
//   type   sends the key presses that give TEXT (printable ASCII) to WINDOW's focused control;
//   close  asks WINDOW to close as a window manager's close button does (WM_DELETE_WINDOW).
// WINDOW is an X window id, as xwininfo prints it. Ends with 1 on any failure.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* connection = nullptr;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "x_user: %s\n", what);
    std::exit(1);
}

template <typename Reply> std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply) {
    if (reply == nullptr) {
        fail("the X server did not answer");
    }
    return {reply, &std::free};
}

xcb_atom_t atom(const char* name) {
    return owned(xcb_intern_atom_reply(
                     connection,
                     xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)),
                                     name),
                     nullptr))
        ->atom;
}

void send(xcb_window_t window, const void* event) {
    // No event mask: the event goes to the client that made the window, whatever it selected.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        connection, 0, window, XCB_EVENT_MASK_NO_EVENT, static_cast<const char*>(event));
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        std::free(error);
        fail("the X server refused the event");
    }
}

void click(xcb_window_t window, int x, int y) {
    for (const std::uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
        xcb_button_press_event_t event{};
        event.response_type = type;
        event.detail = 1;
        event.time = XCB_CURRENT_TIME;
        event.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        event.event = window;
        event.event_x = static_cast<std::int16_t>(x);
        event.event_y = static_cast<std::int16_t>(y);
        event.same_screen = 1;
        event.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
        send(window, &event);
    }
}

// The key code and modifier state that give `keysym`: the first of a key's two symbols needs no
// shift, the second needs it.
std::pair<xcb_keycode_t, std::uint16_t> keyFor(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto mapping = owned(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int key = 0; key < count; ++key) {
        for (int column = 0; column < 2 && column < mapping->keysyms_per_keycode; ++column) {
            if (symbols[key * mapping->keysyms_per_keycode + column] == keysym) {
                return {static_cast<xcb_keycode_t>(setup->min_keycode + key),
                        column == 1 ? XCB_MOD_MASK_SHIFT : 0};
            }
        }
    }
    fail("a character has no key");
}

void type(xcb_window_t window, const char* text) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto [code, state] = keyFor(static_cast<unsigned char>(*c));
        for (const std::uint8_t kind : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_key_press_event_t event{};
            event.response_type = kind;
            event.detail = code;
            event.time = XCB_CURRENT_TIME;
            event.root = root;
            event.event = window;
            event.state = state;
            event.same_screen = 1;
            send(window, &event);
        }
    }
}

void close(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    send(window, &event);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fail("usage: x_user click WINDOW X Y | type WINDOW TEXT | close WINDOW");
    }
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        fail("no X server");
    }
    const std::string command = argv[1];
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
    if (command == "click" && argc == 5) {
        click(window, std::atoi(argv[3]), std::atoi(argv[4]));
    } else if (command == "type" && argc == 4) {
        type(window, argv[3]);
    } else if (command == "close" && argc == 3) {
        close(window);
    } else {
        fail("unknown command");
    }
    xcb_disconnect(connection);
    return 0;
}
