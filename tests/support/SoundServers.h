#pragma once
// Both private sound servers as the types of a typed test, named after the server in the test's
// name ("Suite/PipeWire.Case"), so that the runs through each are told apart and selected by it.
#include "tests/support/PipeWireServer.h"
#include "tests/support/PulseServer.h"

#include <gtest/gtest.h>

#include <string>

using SoundServers = testing::Types<PulseServer, PipeWireServer>;

struct SoundServerNames {
    template <class Server> static std::string GetName(int) { return Server().Name(); }
};
