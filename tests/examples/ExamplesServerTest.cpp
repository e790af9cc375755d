// The C example and the Python one through a real PulseAudio server: both waves are heard and
// both finish notices come, as they do on the null device and into a recording (examples_test.sh).
#include "tests/support/Process.h"
#include "tests/support/PulseServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A file that cannot be opened reads as an empty string rather than raising an error, so a missing
// log shows up in the comparisons that use it.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Order and repeats are dropped, so the two finish notices may come either way round, while any
// further line of output still makes the sets differ.
std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

class ExamplesServer : public testing::TestWithParam<std::vector<std::string>> {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char folder[] = "/tmp/wavemix-examples-server-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        FDir = folder;
        ASSERT_TRUE(FServer.Start()) << FServer.Error();
    }
    void TearDown() override {
        // The server goes first because its recording lies in the folder removed next.
        FServer.Stop();
        std::system(("rm -rf '" + FDir + "'").c_str());
    }

    std::string FDir;
    PulseServer FServer;
};

TEST_P(ExamplesServer, BothWavesAreHeardAndBothNoticesCome) {
    const std::string sounds = LUMEKO_SOURCE_DIR "/resources/sounds/";
    std::vector<std::string> args = GetParam();
    args.push_back(sounds + "1.wav");
    args.push_back(sounds + "2.wav");
    // Recording begins before the example is started, so that the first samples are not missed.
    ASSERT_TRUE(FServer.StartRecording(FDir + "/rec.raw")) << FServer.Error();
    const std::string log = FDir + "/example.log";
    std::vector<std::string> env = {"WAVEOUT_DRIVER=alsa", "WINDIR=" + FDir,
                                    "LD_LIBRARY_PATH=" LUMEKO_BINARY_DIR "/lib"};
    // What python3 needs to load a library built with the sanitizers.
    if (args.front() == "python3") {
        std::istringstream words(LUMEKO_UNINSTRUMENTED_ENV);
        for (std::string word; words >> word;)
            env.push_back(word);
    }
    pid_t pid = SpawnProcess(args, env, log);
    ASSERT_GT(pid, 0);
    int status = 0;
    // On a timeout the process is ended at once, but the assertion waits until the recording is
    // stopped; `status` is read only once `ended` is known to be true.
    const bool ended = WaitForExit(pid, 30000, status);
    if (!ended)
        EndProcess(pid);
    SleepMs(300);
    FServer.StopRecording();
    ASSERT_TRUE(ended) << "the example did not end: " << ReadFile(log) << FServer.Log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(log);
    const std::set<std::string> told = Lines(ReadFile(log));
    EXPECT_EQ(told, (std::set<std::string>{"channel 0 finished", "channel 1 finished"}));

    // The looped wave sounds for its three times, 2.16 s, the other beside it.
    std::size_t heard = 0;
    // Only samples beyond 2000 either way count: 2000 is passed over, 2001 is counted. Silence
    // therefore adds nothing, however long the recording runs.
    for (std::int16_t sample : SoundServer::ReadRecording(FDir + "/rec.raw"))
        if (sample > 2000 || sample < -2000)
            ++heard;
    EXPECT_GT(heard, 44100u) << "hardly a second heard";
}

INSTANTIATE_TEST_SUITE_P(Examples, ExamplesServer,
                         testing::Values(std::vector<std::string>{EXAMPLE_PLAY_TWO},
                                         std::vector<std::string>{"python3", LUMEKO_SOURCE_DIR
                                                                  "/examples/play_two.py"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& example) {
                             // Looks at the parameter before the test adds the two wave paths to
                             // its own copy: one word is the C program, two are python3 and its
                             // script.
                             return example.param.size() == 1 ? "C" : "Python";
                         });

} // namespace
