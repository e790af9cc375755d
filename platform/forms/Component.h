#pragma once
// The base of everything a stored layout can create: a named object with an owner that owns
// and destroys the components it was given. Free of any widget toolkit, so that components
// living outside the form library (the mixer component) derive from it without Qt.
#include "platform/forms/LayoutValue.h"

#include <string>
#include <vector>

enum class TComponentStateFlag : unsigned {
    csLoading = 1u << 0,   // the stored layout is being applied to it
    csDesigning = 1u << 1, // it is being edited in a designer, not run
    csDestroying = 1u << 2,
};

class TComponent {
public:
    // Joins `owner`'s components (when not null); the owner destroys it in turn.
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // Ends a component the way its owner does: BeforeDestruction first (while the whole object
    // still exists, so events bound to a derived class can run), then the destructor.
    static void Destroy(TComponent* component);

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(static_cast<size_t>(index)); }
    // The owned component named `name` (exact match), or nullptr.
    TComponent* FindComponent(const std::string& name) const;
    // Destroys the owned components, the last created first.
    void DestroyComponents();

    bool HasState(TComponentStateFlag flag) const {
        return (FState & static_cast<unsigned>(flag)) != 0;
    }
    void SetState(TComponentStateFlag flag, bool on);
    // True while a designer edits the component: a component that reaches devices or the
    // screen at run time does nothing of that kind then.
    bool Designing() const { return HasState(TComponentStateFlag::csDesigning); }

    // Applies one stored property. Unknown names must go to the base class, which raises
    // ELayoutError; a wrong kind of value raises ELayoutError through TLayoutValue's accessors.
    virtual void SetProperty(const std::string& name, const TLayoutValue& value);
    // Called once every stored property of the component has been applied.
    virtual void Loaded() {}
    // The class name a layout uses to create this kind of component.
    virtual const char* ClassName() const { return "TComponent"; }

protected:
    // Runs before the destructor chain; forms raise their destroy event from here.
    virtual void BeforeDestruction() {}
    // Forgets the owned components without destroying them, for an owner that ends when
    // destroying them can no longer work (the process exiting under the toolkit's feet).
    void ReleaseComponents();

private:
    void Insert(TComponent* component);
    void Remove(TComponent* component);

    TComponent* FOwner;
    std::string FName;
    std::vector<TComponent*> FComponents;
    unsigned FState = 0;
};
