#pragma once
// The private sound servers as the types of a typed test, named after the server in the test's
// name ("Suite/PipeWire.Case"), so that the runs through each are told apart and selected by it.
// Besides the two tuned ones (a null sink at the rate the test picks), the servers as users run
// them: PulseAudio on Debian's stock default.pa, PulseAudio's null sink at 48000 Hz, PipeWire
// with its graph forced to 1024 frames a cycle.
#include "tests/support/PipeWireServer.h"
#include "tests/support/PulseServer.h"

#include <gtest/gtest.h>

#include <string>

// PulseAudio as a desktop starts it: Debian's default.pa, its automatic null sink.
class StockPulseServer final : public PulseServer {
public:
    bool Start(Options options) {
        options.stock = true;
        return PulseServer::Start(options);
    }
    bool Start() override { return Start(Options()); }
    const char* Name() const override { return "PulseAudioStock"; }
};

// PulseAudio's null sink at 48000 Hz, whatever rate the test asks for.
class Pulse48kServer final : public PulseServer {
public:
    bool Start(Options options) {
        options.sinkRate = 48000;
        return PulseServer::Start(options);
    }
    bool Start() override { return Start(Options()); }
    const char* Name() const override { return "PulseAudio48k"; }
};

// PipeWire with its graph at 1024 frames a cycle, as users set it against crackling.
class PipeWire1024Server final : public PipeWireServer {
public:
    bool Start(Options options) {
        options.forceQuantum = 1024;
        return PipeWireServer::Start(options);
    }
    bool Start() override { return Start(Options()); }
    const char* Name() const override { return "PipeWire1024"; }
};

// PipeWire played natively, through its own protocol rather than pipewire-alsa.
class PipeWireNativeServer final : public PipeWireServer {
public:
    const char* Name() const override { return "PipeWireNative"; }
    const char* Driver() const override { return "pipewire"; }
};

using SoundServers = testing::Types<PulseServer, PipeWireServer>;
// Both, and PipeWire played natively: the suites that reach the server through any device.
using DeviceSoundServers = testing::Types<PulseServer, PipeWireServer, PipeWireNativeServer>;
// Every server, the tuned ones and those run as users run them.
using AllSoundServers = testing::Types<StockPulseServer, Pulse48kServer, PulseServer,
                                       PipeWireServer, PipeWire1024Server, PipeWireNativeServer>;

// Every server behind ALSA's default device, for the suites that play through ALSA: all but
// the native one.
using AlsaSoundServers = testing::Types<StockPulseServer, Pulse48kServer, PulseServer,
                                        PipeWireServer, PipeWire1024Server>;

struct SoundServerNames {
    template <class Server> static std::string GetName(int) { return Server().Name(); }
};
