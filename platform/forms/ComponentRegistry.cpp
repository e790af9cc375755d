/*
 * Maps class names to factories so that a layout can create components by name. Both lookups first
 * make sure the form library's own controls are registered; other classes must be registered
 * before a layout names them.
 */
#include "platform/forms/ComponentRegistry.h"

#include "platform/forms/LayoutError.h"

#include <map>

namespace {
std::map<std::string, TComponentFactory>& Registry() {
    // Built on first use, so a registration that initialises a namespace-scope constant finds the
    // map ready whatever the order in which source files are initialised.
    static std::map<std::string, TComponentFactory> registry;
    return registry;
}
} // namespace

void RegisterBuiltInControls(); // the form library's own classes (Controls.cpp)

bool RegisterComponentClass(const std::string& className, TComponentFactory factory) {
    Registry()[className] = std::move(factory);
    return true;
}

bool IsComponentClassRegistered(const std::string& className) {
    RegisterBuiltInControls();
    return Registry().count(className) != 0;
}

TComponent* CreateRegisteredComponent(const std::string& className, TComponent* owner) {
    RegisterBuiltInControls();
    auto it = Registry().find(className);
    if (it == Registry().end())
        throw ELayoutError("Class \"" + className + "\" not found");
    return it->second(owner);
}
