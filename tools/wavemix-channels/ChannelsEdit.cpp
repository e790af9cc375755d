#include "tools/wavemix-channels/ChannelsEdit.h"

#include "mixer/component/ChannelMask.h"
#include "platform/forms/Layout.h"
#include "platform/forms/LayoutEdit.h"
#include "platform/text/MessageText.h"

#include <vector>

namespace {
constexpr const char* kClass = "TWaveMix";

std::string Quoted(const std::string& name) {
    return "'" + EscapedExcerpt(name) + "'";
}

// The index of the TWaveMix to edit. A name that several sections share means the one TWaveMix
// among them; several TWaveMix of that name, or none with other sections, is an error.
std::size_t FindComponent(const TLayoutDocument& document, const std::string& path,
                          const std::string& name) {
    std::vector<std::size_t> mixers;
    std::vector<std::size_t> named;
    for (std::size_t i = 0; i < document.objects.size(); ++i) {
        const TLayoutObject& object = document.objects[i];
        if (!name.empty() && object.name != name)
            continue;
        named.push_back(i);
        if (object.className == kClass)
            mixers.push_back(i);
    }
    if (name.empty()) {
        if (mixers.empty())
            throw ChannelsError(path + " holds no " + kClass + " component");
        if (mixers.size() > 1) {
            // A few names say which are meant; a layout of thousands makes no line of megabytes.
            constexpr std::size_t Shown = 5;
            std::string names;
            for (std::size_t n = 0; n < mixers.size() && n < Shown; ++n)
                names +=
                    (names.empty() ? "" : ", ") + EscapedExcerpt(document.objects[mixers[n]].name);
            if (mixers.size() > Shown)
                names += " and " + std::to_string(mixers.size() - Shown) + " more";
            throw ChannelsError(path + " holds several " + kClass + " components (" + names +
                                "); name the one to edit");
        }
        return mixers.front();
    }
    if (named.empty())
        throw ChannelsError(path + " has no component " + Quoted(name));
    if (mixers.size() == 1)
        return mixers.front();
    if (mixers.size() > 1)
        throw ChannelsError(path + " holds several " + kClass + " components named " +
                            Quoted(name));
    if (named.size() > 1)
        throw ChannelsError(path + " holds several components named " + Quoted(name) +
                            ", none of them a " + kClass);
    return named.front(); // the caller says what it is instead
}
} // namespace

ChannelsEdit OpenChannelsEdit(const std::string& path, const std::string& component) {
    ChannelsEdit edit;
    edit.path = path;
    edit.text = ReadLayoutFile(path);
    try {
        const TLayoutDocument document = ParseLayout(edit.text);
        edit.index = FindComponent(document, path, component);
        const TLayoutObject& object = document.objects[edit.index];
        if (object.className != kClass)
            throw ChannelsError(Quoted(object.name) + " in " + path + " is a " +
                                EscapedExcerpt(object.className) + ", not a " + kClass);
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
    return SetLayoutProperty(edit.text, edit.index, "Channels", std::to_string(channels));
}

void SaveChannelsEdit(const ChannelsEdit& edit, BYTE channels) {
    const std::string text = ChannelsEditText(edit, channels);
    if (text == edit.text)
        return;
    // The dialog may stand open for long; an edit made meanwhile (another editor, a checkout)
    // would be lost by writing the old text back.
    WriteLayoutFileIfUnchanged(edit.path, edit.text, text);
}
