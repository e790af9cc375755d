#pragma once
// Faults in the file calls the play record makes (open, openat, write, fchmod, fchown, fsync,
// close, linkat, rename, renameat, unlink, unlinkat, access, flock, ftruncate, fallocate,
// fsetxattr, fremovexattr), placed by counting the calls, and the bytes
// its reads take: the test binary links the record's code with these calls wrapped (see
// CMakeLists.txt). While nothing is armed every call goes straight through.
#include <string>
#include <vector>

namespace SyscallFaults {

// Starts counting calls from 0; failAt > 0 makes that call fail with error (doing nothing),
// killAt > 0 kills the process with SIGKILL right after that call has been done. maxWrite > 0
// lets each write put at most that many bytes, as a full disk or a signal may.
void Arm(long failAt = 0, int error = 0, long killAt = 0, long maxWrite = 0);
void Disarm();
// The calls made since Arm, by name, in order.
std::vector<std::string> Calls();
// The bytes read since Arm (reads are not counted among the calls and never fail).
long long BytesRead();
// While on, an open of an unnamed file (O_TMPFILE) fails with EOPNOTSUPP, armed or not, as on a
// file system that cannot make one.
void RefuseUnnamedFiles(bool refuse);

} // namespace SyscallFaults
