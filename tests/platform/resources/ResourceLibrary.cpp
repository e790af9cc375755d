// The library's own code; its table is embedded beside it and is never referred to by name.
int PlatformTestResourceLibrary() {
    return 1;
}
