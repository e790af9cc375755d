// The form library's own component classes, registered the first time a layout needs a class.
#include "platform/forms/BitBtn.h"
#include "platform/forms/Button.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/ComponentRegistry.h"
#include "platform/forms/Image.h"

void RegisterBuiltInControls() {
    static const bool registered = RegisterComponentClass<TImage>("TImage") &&
                                   RegisterComponentClass<TBitBtn>("TBitBtn") &&
                                   RegisterComponentClass<TButton>("TButton") &&
                                   RegisterComponentClass<TCheckBox>("TCheckBox");
    (void)registered;
}
