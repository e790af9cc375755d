#pragma once
// A stored layout that cannot be read or applied: a syntax fault, an unknown class, property
// or handler, a value of the wrong kind, a missing picture. Raised out of form creation, so it
// ends the program start with the start-up error box.
#include <wavemix/platform/base/Exception.h>

#include <string>

class ELayoutError : public Exception {
public:
    using Exception::Exception;
};
