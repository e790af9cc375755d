/*
 * Records creation, properties, loading and destruction as lines in the shared Log, in call order,
 * for tests to compare.
 */
#include "tests/platform/forms/RecorderComponent.h"

std::vector<std::string> Log;

TRecorder::TRecorder(TComponent* owner) : TComponent(owner) {
    Log.push_back("create recorder");
}

TRecorder::~TRecorder() {
    Log.push_back("destroy " + Name());
}

// std::to_string turns a bool into a number, so true logs "Activated 1".
void TRecorder::SetProperty(const std::string& name, const TLayoutValue& value) {
    if (name == "Activated")
        Log.push_back("Activated " + std::to_string(value.AsBoolean(name)));
    else if (name == "Channels")
        Log.push_back("Channels " + std::to_string(value.AsInt32(name)));
    else
        TComponent::SetProperty(name, value);
}

void TRecorder::Loaded() {
    Log.push_back("loaded " + Name());
}
