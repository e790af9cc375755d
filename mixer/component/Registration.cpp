// Lets a stored layout name "TWaveMix". This object is handed to whatever links the component
// library (an archive would drop it, since nothing refers to it by name).
#include "mixer/component/TWaveMix.h"
#include "platform/forms/ComponentRegistry.h"

namespace {
const bool registered = RegisterComponentClass<TWaveMix>("TWaveMix");
} // namespace
