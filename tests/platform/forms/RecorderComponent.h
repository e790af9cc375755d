#pragma once
// A component class from outside the form library, built without Qt: it logs what the layout
// reader does with it.
#include "platform/forms/Component.h"
#include "platform/forms/ComponentRegistry.h"

#include <string>
#include <vector>

extern std::vector<std::string> Log;

class TRecorder : public TComponent {
public:
    explicit TRecorder(TComponent* owner);
    ~TRecorder() override;
    void SetProperty(const std::string& name, const TLayoutValue& value) override;
    void Loaded() override;
    const char* ClassName() const override { return "TRecorder"; }
};

// Registered wherever this header is included, so a static library cannot drop it.
inline const bool TRecorderRegistered = RegisterComponentClass<TRecorder>("TRecorder");
