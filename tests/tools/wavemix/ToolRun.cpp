/*
 * Starts the program named by WAVEMIX_TOOL in a forked child, gathers its output and the way it
 * ended, and makes and splits small PCM wave files. RunTool and StartTool both fork and leave the
 * child to ExecTool, which does not return; Collect reaps it in the parent. RunToolAs hands its
 * user over in the global runAs, which the child inherits at the fork, so its runs must not
 * overlap with others in this process. WaveBytes and SplitWave share one layout with a 44-byte
 * header.
 */
#include "tests/tools/wavemix/ToolRun.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#ifndef WAVEMIX_TOOL
#error "WAVEMIX_TOOL must name the built program"
#endif

namespace {

// The user the next RunTool runs the program as; 0: as the caller.
uid_t runAs = 0;

// The program as another user runs it: the build folder may lie where only its owner can reach
// (a package build's 0700 work folder), so that user gets a copy in a folder anyone may enter.
// The tool is linked statically and needs nothing beside it. Kept to the process's end (a
// pointer, never destroyed), when the copy goes.
const std::string* othersCopy = nullptr;

void RemoveOthersCopy() {
    // The error_code overload keeps a failed removal from throwing out of the exit handler.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(*othersCopy).parent_path(), ignored);
}

const std::string& ProgramForOthers() {
    if (othersCopy != nullptr)
        return *othersCopy;
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "wavemix-tool-XXXXXX").string();
    // mkdtemp fills in the X's in place and makes the folder 0700, so the chmod is what lets
    // another user enter it.
    if (mkdtemp(folder.data()) == nullptr || chmod(folder.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make a folder for the program's copy");
    const std::string copy = folder + "/wavemix";
    fs::copy_file(WAVEMIX_TOOL, copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // Set after the copy is complete, so a throw above leaves the next call to start afresh; the
    // exit handler reads this pointer and is registered after it.
    othersCopy = new std::string(copy);
    std::atexit(RemoveOthersCopy);
    return *othersCopy;
}

[[noreturn]] void ExecTool(const std::vector<std::string>& args, const ToolEnv& env) {
    if (runAs != 0) {
        const passwd* user = getpwuid(runAs);
        // The groups and the group id go first: once setuid has given up root, the process may no
        // longer change them.
        if (user == nullptr || setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 ||
            setuid(runAs) != 0) {
            const char message[] = "cannot become the user to run as\n";
            ssize_t put = write(STDERR_FILENO, message, sizeof message - 1);
            (void)put;
            _exit(126);
        }
    }
    for (const auto& [name, value] : env) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::vector<char*> argv;
    // In the child this finds the copy that RunToolAs made before the fork.
    std::string program = runAs != 0 ? ProgramForOthers() : WAVEMIX_TOOL;
    argv.push_back(program.data());
    // execv takes pointers to writable characters, so the const arguments are copied; the copies
    // must not be resized once their addresses are in argv.
    std::vector<std::string> copies(args);
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // _exit skips the exit handlers inherited from the parent; exit would run RemoveOthersCopy and
    // delete the copy the parent still needs.
    _exit(127);
}

// The pid must be a child that has not been waited for yet. Either status or signal is filled in,
// the other keeps its default.
ToolResult Collect(pid_t pid) {
    ToolResult result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

} // namespace

// Reads both pipes through one poll, so a child that fills one of them is not stuck while the
// parent waits on the other.
ToolResult RunTool(const std::vector<std::string>& args, const ToolEnv& env, int limitMs) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        close(out[0]);
        close(err[0]);
        ExecTool(args, env);
    }
    // While the parent held a write end itself, the reads below would never see the end of the
    // output.
    close(out[1]);
    close(err[1]);
    std::string texts[2];
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        // Zero is the time limit and a negative result an interrupted wait; both go round to work
        // out the time left again. After the kill there is no limit, as the child's death closes
        // its ends.
        if (poll(fds, 2, killed ? -1 : static_cast<int>(left)) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i].append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips a negative descriptor, so the finished pipe stays in its slot.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    ToolResult result = Collect(pid);
    result.killed = killed;
    result.out = texts[0];
    result.err = texts[1];
    return result;
}

ToolResult RunToolAs(uid_t user, const std::vector<std::string>& args, const ToolEnv& env,
                     int limitMs) {
    // A copy made in the child would be unknown to this process, which could neither reuse nor
    // remove it.
    ProgramForOthers(); // made before the fork
    runAs = user;
    try {
        ToolResult result = RunTool(args, env, limitMs);
        runAs = 0;
        return result;
    } catch (...) {
        runAs = 0;
        throw;
    }
}

pid_t StartTool(const std::vector<std::string>& args, const ToolEnv& env) {
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        ExecTool(args, env);
    }
    return pid;
}

ToolResult WaitTool(pid_t pid) {
    return Collect(pid);
}

namespace {

// Lowest byte first: 11025 is 0x2B11, so two bytes give 0x11, 0x2B.
void PutLittle(std::string& to, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        to.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t GetLittle(const std::string& from, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(from.at(at + static_cast<std::size_t>(i)));
    return value;
}

} // namespace

std::string WaveBytes(unsigned channels, unsigned rate, unsigned bits, const std::string& data) {
    unsigned align = channels * bits / 8;
    std::string file = "RIFF";
    // The RIFF size leaves out its own 8 bytes: "WAVE", the 24-byte format chunk, the data chunk's
    // head, the data and its pad. 2001 data bytes give 2038 in a file of 2046.
    PutLittle(file, static_cast<std::uint32_t>(4 + 24 + 8 + data.size() + (data.size() & 1)), 4);
    file += "WAVEfmt ";
    PutLittle(file, 16, 4);
    PutLittle(file, 1, 2);
    PutLittle(file, channels, 2);
    PutLittle(file, rate, 4);
    PutLittle(file, rate * align, 4);
    PutLittle(file, align, 2);
    PutLittle(file, bits, 2);
    file += "data";
    PutLittle(file, static_cast<std::uint32_t>(data.size()), 4);
    file += data;
    if (data.size() & 1)
        file.push_back('\0');
    return file;
}

WaveParts SplitWave(const std::string& file) {
    WaveParts parts;
    // A file too short for the header gives three empty parts.
    if (file.size() < 44)
        return parts;
    parts.header = file.substr(0, 44);
    std::size_t size = GetLittle(file, 40);
    // substr stops at the file's end if the header claims more than is there.
    parts.data = file.substr(44, size);
    if (file.size() > 44 + size)
        parts.tail = file.substr(44 + size);
    return parts;
}
