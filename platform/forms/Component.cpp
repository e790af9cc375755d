/*
 * Keeps the ownership tree of components. A component joins its owner's list when constructed and
 * leaves it when destroyed, and an owner that ends takes its remaining components with it. Destroy
 * adds the BeforeDestruction step, which a plain delete skips.
 */
#include "platform/forms/Component.h"

#include "platform/forms/LayoutError.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : FOwner(owner) {
    if (FOwner != nullptr)
        FOwner->Insert(this);
}

TComponent::~TComponent() {
    SetState(TComponentStateFlag::csDestroying, true);
    DestroyComponents();
    if (FOwner != nullptr)
        FOwner->Remove(this);
}

void TComponent::Destroy(TComponent* component) {
    if (component == nullptr)
        return;
    component->SetState(TComponentStateFlag::csDestroying, true);
    // Virtual calls made from ~TComponent no longer reach derived classes, so this hook has to run
    // before the delete.
    component->BeforeDestruction();
    delete component;
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* component : FComponents)
        if (component->Name() == name)
            return component;
    return nullptr;
}

void TComponent::DestroyComponents() {
    while (!FComponents.empty())
        Destroy(FComponents.back()); // its destructor removes it from the list
}

void TComponent::ReleaseComponents() {
    for (TComponent* component : FComponents)
        component->FOwner = nullptr;
    FComponents.clear();
}

void TComponent::SetState(TComponentStateFlag flag, bool on) {
    if (on)
        FState |= static_cast<unsigned>(flag);
    else
        FState &= ~static_cast<unsigned>(flag);
}

void TComponent::SetProperty(const std::string& name, const TLayoutValue& value) {
    // The end of the SetProperty chain: derived classes pass on the names they do not know.
    // ClassName is virtual, so the message names the actual class.
    throw ELayoutError("Line " + std::to_string(value.line) + ": class " + ClassName() +
                       " has no property \"" + name + "\"");
}

void TComponent::Insert(TComponent* component) {
    FComponents.push_back(component);
}

void TComponent::Remove(TComponent* component) {
    auto it = std::find(FComponents.begin(), FComponents.end(), component);
    if (it != FComponents.end())
        FComponents.erase(it);
}
