#pragma once
// Fixed-width names the platform calls are written with. Sizes matter: records passed across
// the mixer's interface are laid out without gaps and their sizes are part of the contract.
//
// They live in namespace wavemix (Namespace.h), where they cannot meet the same names of other
// headers: X11's BOOL and BYTE among them.
#include <cstdint>

#include <wavemix/platform/base/Export.h>
#include <wavemix/platform/base/Namespace.h>

namespace wavemix {

// Opaque handles: a window of platform/messages, a module's resource table.
struct WindowObject;
struct ModuleObject;

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using MMRESULT = UINT;
using FOURCC = DWORD;

// The success result of every multimedia call (RIFF file I/O and the output device alike).
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;

inline constexpr BOOL FALSE_ = 0;
inline constexpr BOOL TRUE_ = 1;

using HWND = WindowObject*;
using HINSTANCE = ModuleObject*;
using HMODULE = HINSTANCE;

} // namespace wavemix
