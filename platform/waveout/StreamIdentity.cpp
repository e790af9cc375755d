/*
 * Holds one process-wide identity under a mutex: waveOutSetIdentity replaces it whole, and
 * CurrentIdentity answers a copy with its blanks filled in. The defaults are worked out at each
 * read and not stored, so an unset media name follows whichever application name is set at the
 * time.
 */
#include "platform/waveout/StreamIdentity.h"

#include <cerrno>
#include <mutex>

namespace wavemix::waveout {

namespace {

std::mutex identityLock;
StreamIdentity identitySet;

} // namespace

StreamIdentity CurrentIdentity() {
    std::lock_guard lock(identityLock);
    StreamIdentity identity = identitySet;
    if (identity.applicationName.empty())
        identity.applicationName = program_invocation_short_name;
    // Must follow the application name's default, which it copies: with both unset, both become
    // the executable's name.
    if (identity.mediaName.empty())
        identity.mediaName = identity.applicationName;
    return identity;
}

} // namespace wavemix::waveout

namespace wavemix {

namespace {
std::string Text(const char* value) {
    return value != nullptr ? value : "";
}
} // namespace

void waveOutSetIdentity(const WAVEOUTIDENTITY* identity) {
    std::lock_guard lock(waveout::identityLock);
    // A null identity stops here, which brings the defaults back.
    waveout::identitySet = {};
    if (identity != nullptr)
        waveout::identitySet = {Text(identity->applicationName), Text(identity->iconName),
                                Text(identity->mediaRole), Text(identity->mediaName)};
}

} // namespace wavemix
