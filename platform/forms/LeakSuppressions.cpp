// Under LeakSanitizer: fontconfig keeps caches that Qt never releases (it does not call
// FcFini), and on X the D-Bus library keeps its connection buffers to the process's end. They
// are reported as leaks at exit in every program that shows a window; under Wayland, Qt's
// platform plugin leaves a protocol object of the Wayland client library behind. None is ours
// to fix; everything else is still checked.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libwayland-client.so\n";
}
#endif

// Referred to by the application object, so the linker keeps this file in every program.
void LinkLeakSuppressions() {}
