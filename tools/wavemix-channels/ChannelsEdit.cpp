#include "tools/wavemix-channels/ChannelsEdit.h"

#include "mixer/component/ChannelMask.h"
#include "platform/forms/Layout.h"
#include "platform/forms/LayoutEdit.h"

#include <vector>

namespace {
constexpr const char* kClass = "TWaveMix";

const TLayoutObject& FindComponent(const TLayoutDocument& document, const std::string& path,
                                   const std::string& name) {
    if (name.empty()) {
        std::vector<const TLayoutObject*> mixers;
        for (const TLayoutObject& object : document.objects)
            if (object.className == kClass)
                mixers.push_back(&object);
        if (mixers.empty())
            throw ChannelsError(path + " holds no " + kClass + " component");
        if (mixers.size() > 1) {
            std::string names;
            for (const TLayoutObject* object : mixers)
                names += (names.empty() ? "" : ", ") + object->name;
            throw ChannelsError(path + " holds several " + kClass + " components (" + names +
                                "); name the one to edit");
        }
        return *mixers.front();
    }
    const TLayoutObject* found = nullptr;
    for (const TLayoutObject& object : document.objects) {
        if (object.name != name)
            continue;
        if (found != nullptr)
            throw ChannelsError(path + " holds several components named '" + name + "'");
        found = &object;
    }
    if (found == nullptr)
        throw ChannelsError(path + " has no component '" + name + "'");
    if (found->className != kClass)
        throw ChannelsError("'" + name + "' in " + path + " is a " + found->className + ", not a " +
                            kClass);
    return *found;
}
} // namespace

ChannelsEdit OpenChannelsEdit(const std::string& path, const std::string& component) {
    ChannelsEdit edit;
    edit.path = path;
    edit.text = ReadLayoutFile(path);
    try {
        const TLayoutDocument document = ParseLayout(edit.text);
        const TLayoutObject& object = FindComponent(document, path, component);
        edit.component = object.name;
        // The reader applies the last of several lines; so does the component.
        for (const TLayoutProperty& property : object.properties)
            if (property.name == "Channels")
                edit.channels = ChannelMaskFromLayout(property.value);
    } catch (const ELayoutError& error) {
        throw ChannelsError(path + ": " + error.Message());
    }
    CheckLayoutWritable(path);
    return edit;
}

std::string ChannelsEditText(const ChannelsEdit& edit, BYTE channels) {
    return SetLayoutProperty(edit.text, edit.component, "Channels", std::to_string(channels));
}

void SaveChannelsEdit(const ChannelsEdit& edit, BYTE channels) {
    const std::string text = ChannelsEditText(edit, channels);
    if (text == edit.text)
        return;
    // The dialog may stand open for long; an edit made meanwhile (another editor, a checkout)
    // would be lost by writing the old text back.
    if (ReadLayoutFile(edit.path) != edit.text)
        throw ChannelsError("cannot write '" + edit.path +
                            "': it changed while the dialog was open; nothing written");
    WriteLayoutFile(edit.path, text);
}
