#!/usr/bin/env bash
# Starts the program (the path in $1) on a private headless Wayland compositor and checks, from
# the client's own protocol log, that it opened a toplevel titled "Pipe control" and committed a
# buffer to it, without a platform error and without dying; SIGTERM must then end it with exit 0.
# Where the window lands is the compositor's choice, so its position is not checked here.
set -euo pipefail
program=$1

runtime=$(mktemp -d) # mktemp makes it 0700, as a Wayland runtime directory must be
socket=pipectrl-wayland-$$
compositor=
client=
finish() {
    [[ -z $client ]] || kill -KILL "$client" 2>/dev/null || true
    [[ -z $compositor ]] || { kill -TERM "$compositor" 2>/dev/null && wait "$compositor"; } || true
    rm -rf "$runtime"
}
trap finish EXIT
fail() {
    echo "FAIL: $*"
    echo "--- program's messages (without the protocol log):"
    grep -v '^\[' "$runtime/client.err" || true
    echo "--- compositor's log:"
    tail -10 "$runtime/weston.log" || true
    exit 1
}

XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman --width=1024 \
    --height=768 --socket="$socket" --idle-time=0 --no-config >"$runtime/weston.log" 2>&1 &
compositor=$!
for _ in $(seq 100); do
    [[ -S $runtime/$socket ]] && break
    kill -0 "$compositor" 2>/dev/null || fail "the compositor ended at its start"
    sleep 0.1
done
[[ -S $runtime/$socket ]] || fail "the compositor made no socket"

XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1 \
    "$program" >"$runtime/client.out" 2>"$runtime/client.err" &
client=$!

log=$runtime/client.err
# The first match of a sed substitution in the protocol log; fails when there is none.
first() { sed -n "$1;T;q" "$log" | grep .; }
# The surface behind the toplevel that carries the title, followed from the protocol log:
# get_xdg_surface ties an xdg_surface to its wl_surface, get_toplevel the toplevel to the
# xdg_surface.
titled_surface() {
    local toplevel xdg_surface
    toplevel=$(first 's/.*-> xdg_toplevel@\([0-9]*\)\.set_title("Pipe control").*/\1/p') &&
        xdg_surface=$(first "s/.*-> xdg_surface@\([0-9]*\)\.get_toplevel(new id xdg_toplevel@$toplevel).*/\1/p") &&
        first "s/.*-> xdg_wm_base@[0-9]*\.get_xdg_surface(new id xdg_surface@$xdg_surface, wl_surface@\([0-9]*\)).*/\1/p"
}
# A buffer attached to that surface and then committed: the window's content has been handed over.
committed_buffer() {
    awk -v s="-> wl_surface@$1." '
        index($0, s "attach(wl_buffer@") { attached = 1 }
        attached && index($0, s "commit()") { found = 1; exit }
        END { exit !found }' "$log"
}
surface=
for _ in $(seq 300); do
    kill -0 "$client" 2>/dev/null || fail "the program ended before it showed its window"
    surface=$(titled_surface) && committed_buffer "$surface" && break
    surface=
    sleep 0.1
done
[[ -n $surface ]] || fail "no toplevel titled \"Pipe control\" with a committed buffer"

# Shown is not enough: a platform error may end the program just after its first frame.
sleep 1
kill -0 "$client" 2>/dev/null || fail "the program ended after it showed its window"
platform_errors='Could not load the Qt platform plugin|Failed to create wl_display|could not connect'
platform_errors+='|qt\.qpa\.(plugin|wayland)|wl_display@[0-9]+\.error\('
! grep -Eq "$platform_errors" "$log" || fail "a platform error: $(grep -Em1 "$platform_errors" "$log")"

kill -TERM "$client"
status=0
wait "$client" || status=$?
client=
[[ $status == 0 ]] || fail "exit status $status after SIGTERM"
! grep -Eq "$platform_errors" "$log" || fail "a platform error: $(grep -Em1 "$platform_errors" "$log")"
echo "PASS: toplevel \"Pipe control\" on wl_surface@$surface committed a buffer; ended with status 0"
