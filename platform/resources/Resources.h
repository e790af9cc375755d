#pragma once
// Module resources: files embedded into a binary at build time (cmake/Resources.cmake) and
// found again by type and name.
//
// Types and names are texts, compared without regard to case, or numbers: MAKEINTRESOURCEA(n),
// or a text "#n". The null module handle stands for the program's own table (the resources
// embedded without a MODULE name); GetModuleHandleA names the other tables.
//
// The bytes are read-only and live as long as the program.
#include <wavemix/platform/base/IntResource.h>
#include <wavemix/platform/base/Types.h>

namespace wavemix {

struct ResourceObject;
using HRSRC = const ResourceObject*;
// A loaded resource (what LoadResource gives and LockResource and FreeResource take).
struct LoadedResourceObject;
using HRESDATA = const LoadedResourceObject*;

// The handle of the embedded table called moduleName; the program's own table for nil.
// Nil when no table of that name was embedded.
HMODULE GetModuleHandleA(const char* moduleName);

// The resource of that type and name in module (nil: the program's table), or nil.
HRSRC FindResourceA(HMODULE module, const char* name, const char* type);
// The loaded resource, or nil when resource is nil.
HRESDATA LoadResource(HMODULE module, HRSRC resource);
// The address of the resource's bytes, or nil for nil.
const void* LockResource(HRESDATA loaded);
// The size of the resource in bytes; 0 for nil.
DWORD SizeofResource(HMODULE module, HRSRC resource);
// Nothing needs releasing; answers FALSE (done) as the platform convention has it.
BOOL FreeResource(HRESDATA loaded);

} // namespace wavemix
