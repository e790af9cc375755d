#pragma once
// Reading integers from private profile files (INI files). Read only: nothing here ever writes
// or creates a file.
//
// A file name without a folder is looked for in the settings folder: $WINDIR when it is set
// and not empty, else $XDG_CONFIG_HOME, else ~/.config. The file name is matched there without
// regard to case. A name with a '/' is used as it stands.
#include <string>

#include <wavemix/platform/base/Types.h>

namespace wavemix {

// The integer value of key in section, or defaultValue when the file, the section or the key
// is missing. The text of the value is read as ParseProfileInt does. A negative value comes
// back as its unsigned 32-bit pattern (cast to int to read it).
UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                           const char* fileName);

// Where GetPrivateProfileIntA reads fileName from; empty when no such file exists.
std::string ResolveProfilePath(const char* fileName);

} // namespace wavemix
