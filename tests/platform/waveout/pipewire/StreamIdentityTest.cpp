// The identity a program gives its streams, and the same identity as ALSA's plugins read it
// from the environment: each server's names and quoting, a role in PulseAudio's lower case,
// nothing for what the program left out, and its executable's name by default.
#include "platform/waveout/StreamIdentity.h"
#include "platform/waveout/PluginIdentity.h"

#include <gtest/gtest.h>

namespace {

using namespace waveout;

TEST(StreamIdentityTest, ThePluginsGetEachServersForm) {
    const WAVEOUTIDENTITY toy = {"Lumeko2", "lumeko2", "Game", "Say \"hi\" \\ bye"};
    EXPECT_EQ(PulseProperties(toy),
              "application.name=\"Lumeko2\" application.icon_name=\"lumeko2\" "
              "media.role=\"game\" media.name=\"Say \\\"hi\\\" \\\\ bye\"");
    EXPECT_EQ(PipeWireProperties(toy),
              "{ application.name = \"Lumeko2\" application.icon_name = \"lumeko2\" "
              "application.icon-name = \"lumeko2\" media.role = \"Game\" "
              "media.name = \"Say \\\"hi\\\" \\\\ bye\" }");
    const WAVEOUTIDENTITY named = {"wavemix", nullptr, "", nullptr};
    EXPECT_EQ(PulseProperties(named), "application.name=\"wavemix\"");
    EXPECT_EQ(PipeWireProperties(named), "{ application.name = \"wavemix\" }");
}

TEST(StreamIdentityTest, WhatIsNotSetComesFromTheExecutable) {
    waveOutSetIdentity(nullptr);
    StreamIdentity identity = CurrentIdentity();
    EXPECT_EQ(identity.applicationName, program_invocation_short_name);
    EXPECT_EQ(identity.mediaName, identity.applicationName);
    EXPECT_EQ(identity.iconName, "");
    EXPECT_EQ(identity.mediaRole, "");

    const WAVEOUTIDENTITY game = {"A Game", "a-game", "Game", nullptr};
    waveOutSetIdentity(&game);
    identity = CurrentIdentity();
    EXPECT_EQ(identity.applicationName, "A Game");
    EXPECT_EQ(identity.iconName, "a-game");
    EXPECT_EQ(identity.mediaRole, "Game");
    EXPECT_EQ(identity.mediaName, "A Game");
    waveOutSetIdentity(nullptr);
    EXPECT_EQ(CurrentIdentity().applicationName, program_invocation_short_name);
}

} // namespace
