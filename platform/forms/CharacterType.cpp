#include "platform/forms/CharacterType.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

namespace {
bool Utf8CharacterType() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}
} // namespace

void UseUtf8CharacterType() {
    if (std::setlocale(LC_ALL, "") != nullptr && Utf8CharacterType())
        return;
    // LC_ALL outranks LC_CTYPE: its value moves to LANG, where it still sets the categories that
    // have no variable of their own.
    const char* all = std::getenv("LC_ALL");
    if (all != nullptr && all[0] != '\0') {
        ::setenv("LANG", all, 1);
        ::unsetenv("LC_ALL");
    }
    ::setenv("LC_CTYPE", "C.UTF-8", 1);
    if (std::setlocale(LC_ALL, "") == nullptr)
        std::setlocale(LC_CTYPE, "C.UTF-8"); // a category names a locale that is not installed
}
