#pragma once
// Component classes a stored layout may name, by class name. Any library may register its own
// classes (the form library registers its controls itself); a layout naming a class that is
// not registered is an error.
#include <functional>
#include <string>

class TComponent;

using TComponentFactory = std::function<TComponent*(TComponent* owner)>;

// Registers (or replaces) the class `className`. Returns true, so that a registration can
// initialise a namespace-scope constant.
bool RegisterComponentClass(const std::string& className, TComponentFactory factory);

template <class T> bool RegisterComponentClass(const std::string& className) {
    return RegisterComponentClass(className, [](TComponent* owner) { return new T(owner); });
}

// Creates a component of a registered class, owned by `owner`; raises ELayoutError when the
// class is unknown.
TComponent* CreateRegisteredComponent(const std::string& className, TComponent* owner);

bool IsComponentClassRegistered(const std::string& className);
