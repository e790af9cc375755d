#include "platform/resources/Resources.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/resources/ResourceTable.h"

namespace wavemix {

// A module's handle is the address of its table; a found resource is the address of its entry,
// and loading it gives that same address under another name (nothing is copied or held).
struct ModuleObject {
    std::string name;
    std::vector<const EmbeddedResource*> entries;
};

namespace {

// Tables are filled by static initialisers and only read afterwards; the lock covers the
// registration order of initialisers running on other threads (none do, but it costs nothing).
struct Tables {
    std::mutex mutex;
    std::vector<std::unique_ptr<ModuleObject>> modules;
};

Tables& TheTables() {
    static Tables tables;
    return tables;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (Lower(*a) != Lower(*b))
            return false;
    return *a == *b;
}

ModuleObject* FindModule(const char* name) {
    Tables& tables = TheTables();
    for (auto& m : tables.modules)
        if (SameText(m->name.c_str(), name))
            return m.get();
    return nullptr;
}

// A name or type as asked for: a number (MAKEINTRESOURCEA or "#n") or a text.
struct Key {
    const char* text = nullptr;
    WORD number = 0;
    bool valid = true;
};

Key KeyOf(const char* nameOrNumber) {
    Key key;
    if (IS_INTRESOURCE(nameOrNumber)) {
        key.number = RESOURCE_NUMBER(nameOrNumber);
        key.valid = key.number != 0;
        return key;
    }
    if (nameOrNumber[0] == '#') {
        unsigned long n = 0;
        const char* p = nameOrNumber + 1;
        for (; *p >= '0' && *p <= '9' && n <= 0xFFFF; ++p)
            n = n * 10 + static_cast<unsigned long>(*p - '0');
        key.valid = *p == '\0' && p != nameOrNumber + 1 && n >= 1 && n <= 0xFFFF;
        key.number = static_cast<WORD>(n);
        return key;
    }
    key.text = nameOrNumber;
    return key;
}

bool Matches(const Key& key, const char* text, WORD number) {
    if (key.text != nullptr)
        return text != nullptr && SameText(key.text, text);
    return text == nullptr && number == key.number;
}

} // namespace

ResourceTableRegistration::ResourceTableRegistration(const char* module,
                                                     const EmbeddedResource* entries,
                                                     std::size_t count) {
    Tables& tables = TheTables();
    std::lock_guard lock(tables.mutex);
    ModuleObject* target = FindModule(module);
    if (target == nullptr) {
        tables.modules.push_back(std::make_unique<ModuleObject>());
        target = tables.modules.back().get();
        target->name = module;
    }
    for (std::size_t i = 0; i < count; ++i)
        target->entries.push_back(&entries[i]);
}

HMODULE GetModuleHandleA(const char* moduleName) {
    Tables& tables = TheTables();
    std::lock_guard lock(tables.mutex);
    ModuleObject* module = FindModule(moduleName == nullptr ? "" : moduleName);
    if (module == nullptr && moduleName == nullptr) {
        // The program embedded nothing of its own: its table exists and is empty.
        tables.modules.push_back(std::make_unique<ModuleObject>());
        module = tables.modules.back().get();
    }
    return module;
}

HRSRC FindResourceA(HMODULE module, const char* name, const char* type) {
    if (name == nullptr || type == nullptr)
        return nullptr;
    if (module == nullptr)
        module = GetModuleHandleA(nullptr);
    Key nameKey = KeyOf(name);
    Key typeKey = KeyOf(type);
    if (!nameKey.valid || !typeKey.valid)
        return nullptr;
    Tables& tables = TheTables();
    std::lock_guard lock(tables.mutex);
    // A handle is only ever read once it is known to be one of the tables: any other value
    // names no module, so nothing is found in it.
    bool known = false;
    for (const std::unique_ptr<ModuleObject>& table : tables.modules)
        known = known || table.get() == module;
    if (!known)
        return nullptr;
    for (const EmbeddedResource* e : module->entries)
        if (Matches(typeKey, e->type, e->typeNumber) && Matches(nameKey, e->name, e->nameNumber))
            return reinterpret_cast<HRSRC>(e);
    return nullptr;
}

HRESDATA LoadResource(HMODULE, HRSRC resource) {
    return reinterpret_cast<HRESDATA>(resource);
}

const void* LockResource(HRESDATA loaded) {
    if (loaded == nullptr)
        return nullptr;
    return reinterpret_cast<const EmbeddedResource*>(loaded)->bytes;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (resource == nullptr)
        return 0;
    return reinterpret_cast<const EmbeddedResource*>(resource)->size;
}

BOOL FreeResource(HRESDATA) {
    return FALSE_;
}

} // namespace wavemix
