#pragma once
// The namespace of the library's own names: the platform's types and constants its headers
// show, and everything inside the library. A program names them wavemix::DWORD, or brings them
// in with a using-declaration. One that defines WAVEMIX_GLOBAL_NAMES sees them unqualified
// instead, as this library's own programs do.
namespace wavemix {}

#ifdef WAVEMIX_GLOBAL_NAMES
using namespace wavemix;
#endif
