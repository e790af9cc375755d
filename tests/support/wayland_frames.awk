# Reads a client's WAYLAND_DEBUG log and prints how many frames of the surface S (awk -v S=16)
# the compositor showed, then how many times the client committed that surface. A frame shown
# is the done event of a frame callback the client asked for on the surface: the compositor
# sends it once it has put the surface's content of that moment on the screen.
index($0, "-> wl_surface@" S ".frame(new id wl_callback@") {
    id = $0; sub(/.*new id wl_callback@/, "", id); sub(/\).*/, "", id); pending[id] = 1
}
/ wl_callback@[0-9]+\.done\(/ {
    id = $0; sub(/.* wl_callback@/, "", id); sub(/\..*/, "", id)
    if (id in pending) { shown++; delete pending[id] }
}
index($0, "-> wl_surface@" S ".commit()") { commits++ }
END { print shown + 0, commits + 0 }
