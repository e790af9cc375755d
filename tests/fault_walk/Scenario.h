#pragma once
// A session's whole life as the toy lives it, step by step: created, the device claimed,
// channels opened, waves loaded from a file, a memory image and a resource (converted on the
// way), played through the device, the device released and claimed again, the waves freed and
// the session closed. Each step that fails is recorded and tried once more; later steps that
// need what it would have made are passed over. After every step the mixer's records must hold
// together. The fault walks run it again and again with one fault placed somewhere else each
// time.
#include <wavemix/WaveMix.h>

#include <string>
#include <vector>

struct StepFailure {
    std::string step;
    std::string message;
    bool retryFailed = false; // the same step failed again at once
};

struct ScenarioResult {
    std::vector<StepFailure> failures;
    std::vector<std::string> brokenRecords; // "step: rule" for every rule broken after a step
    std::vector<BYTE> played;               // every byte the device played
    bool lastPlayHeard = false;             // the final play's samples were played
};

ScenarioResult RunScenario();
