#include "ui/dialogs/core/DialogDescription.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/CheckedJson.h"
#include "ui/dialogs/core/Dialog.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <vector>

namespace norvo::multipage
{
namespace D = DialogKeys;

namespace
{
// "Active", "Product", "Tables", "SliderPacks" and "AudioFiles" are keys of the code only.
static const juce::Identifier* const ids[] = {
    &D::ActionType,
    &D::Assets,
    &D::Args,
    &D::Autofocus,
    &D::ButtonType,
    &D::BinaryName,
    &D::CallOnTyping,
    &D::CheckSubmit,
    &D::Cleanup,
    &D::Class,
    &D::CloseMessage,
    &D::ContentType,
    &D::ConfirmClose,
    &D::Code,
    &D::Columns,
    &D::Children,
    &D::Company,
    &D::Custom,
    &D::Data,
    &D::Directory,
    &D::DecodeFlac,
    &D::EmptyText,
    &D::Enabled,
    &D::EventTrigger,
    &D::ExtraHeaders,
    &D::FailIndex,
    &D::Filename,
    &D::FilterFunction,
    &D::Foldable,
    &D::Folded,
    &D::Function,
    &D::GlobalState,
    &D::Header,
    &D::Help,
    &D::Height,
    &D::Icon,
    &D::Image,
    &D::Inverted,
    &D::ID,
    &D::InitValue,
    &D::Items,
    &D::LayoutData,
    &D::Multiline,
    &D::NumTodo,
    &D::NoLabel,
    &D::Overwrite,
    &D::OperatingSystem,
    &D::Parameters,
    &D::ParseArray,
    &D::ParseJSON,
    &D::ProjectName,
    &D::Properties,
    &D::Required,
    &D::RelativePath,
    &D::SaveFile,
    &D::SelectOnClick,
    &D::SimulateFileAction,
    &D::SkipIfNoSource,
    &D::SkipFirstFolder,
    &D::SkipIfTrue,
    &D::Source,
    &D::SpecialLocation,
    &D::StyleData,
    &D::Style,
    &D::StyleSheet,
    &D::Subtitle,
    &D::SupportFullDynamics,
    &D::Syntax,
    &D::Target,
    &D::Tooltip,
    &D::Text,
    &D::Trigger,
    &D::Type,
    &D::UseChildState,
    &D::UseGlobalAppData,
    &D::UseInitValue,
    &D::UseLabel,
    &D::UsePost,
    &D::UseProject,
    &D::UseTotalProgress,
    &D::UseViewport,
    &D::Value,
    &D::ValueMode,
    &D::Version,
    &D::Visibility,
    &D::WaitTime,
    &D::Width,
    &D::Wildcard
};

// The array or object a value holds, if any: what a walk must not enter twice.
const void* containerOf (const juce::var& v)
{
    if (auto* list = v.getArray())
        return list;

    return v.getDynamicObject();
}

// The copies made so far, by what they copy and how deep it stood: an object the values hold
// in many places is copied once for each depth, not once for every path that leads to it.
using CopiesMade = std::map<std::pair<const void*, size_t>, juce::var>;

juce::var copyBelow (const juce::var& v, std::vector<const void*>& path, CopiesMade& made)
{
    const auto* container = containerOf (v);

    if (container == nullptr)
        return v;

    // The export holds a copy one level down, and must read back as it was written.
    if ((int) path.size() >= JsonLimits {}.maxDepth - 1 || std::find (path.begin(), path.end(), container) != path.end())
        return {};

    const auto key = std::make_pair (container, path.size());

    if (const auto found = made.find (key); found != made.end())
        return found->second;

    path.push_back (container);
    juce::var copy;

    if (auto* list = v.getArray())
    {
        juce::Array<juce::var> entries;

        for (const auto& e : *list)
            entries.add (copyBelow (e, path, made));

        copy = entries;
    }
    else
    {
        auto* o = new juce::DynamicObject();

        for (const auto& p : v.getDynamicObject()->getProperties())
            o->setProperty (p.name, copyBelow (p.value, path, made));

        copy = juce::var (o);
    }

    path.pop_back();
    made[key] = copy;
    return copy;
}

// Each array and object once, depth first in their order, without a stack frame per level.
bool visitOnce (const juce::var& root, const std::function<bool (const juce::var&)>& f, const std::function<void (const juce::var&, juce::Array<juce::var>&)>& inner)
{
    juce::Array<juce::var> pending { root }, next;
    std::unordered_set<const void*> seen;

    while (! pending.isEmpty())
    {
        const auto v = pending.removeAndReturn (pending.size() - 1);

        if (const auto* container = containerOf (v); container != nullptr && ! seen.insert (container).second)
            continue;

        if (f (v))
            return true;

        next.clearQuick();
        inner (v, next);

        for (int i = next.size(); --i >= 0;)
            pending.add (next.getReference (i));
    }

    return false;
}
} // namespace

juce::var createDefaultProperties()
{
    auto* o = new juce::DynamicObject();
    o->setProperty (D::Header, "Header");
    o->setProperty (D::Subtitle, "Subtitle");
    o->setProperty (D::Image, "");
    o->setProperty (D::ProjectName, "MyProject");
    o->setProperty (D::Company, "MyCompany");
    o->setProperty (D::Version, "1.0.0");
    o->setProperty (D::BinaryName, "My Binary");
    o->setProperty (D::Icon, "");
    o->setProperty (D::UseGlobalAppData, false);
    return juce::var (o);
}

juce::var createIdsObject()
{
    auto* o = new juce::DynamicObject();

    for (const auto* id : ids)
        o->setProperty (*id, id->toString());

    return juce::var (o);
}

juce::var copyVarTree (const juce::var& v)
{
    std::vector<const void*> path;
    CopiesMade made;
    return copyBelow (v, path, made);
}

bool visitVarTree (const juce::var& v, const std::function<bool (const juce::var&)>& f)
{
    return visitOnce (v, f, [] (const juce::var& value, juce::Array<juce::var>& inner) {
        if (auto* list = value.getArray())
            inner.addArray (*list);
        else if (auto* o = value.getDynamicObject())
            for (const auto& p : o->getProperties())
                inner.add (p.value);
    });
}

void removeHandlers (const juce::var& v)
{
    visitVarTree (v, [] (const juce::var& value) {
        if (auto* o = value.getDynamicObject())
            o->removeProperty ("onValue");

        return false;
    });
}

bool visitDescriptions (const juce::var& description, const std::function<bool (const juce::var&)>& f)
{
    return visitOnce (description, f, [] (const juce::var& value, juce::Array<juce::var>& inner) {
        if (auto* list = value.getArray())
            inner.addArray (*list);
        else if (auto* children = value.getProperty (D::Children, {}).getArray())
            inner.addArray (*children);
    });
}

juce::var Dialog::exportAsJSON() const
{
    auto* result = new juce::DynamicObject();
    juce::var resultVar (result);

    auto styleObject = styleData.toDynamicObject (false);

    auto* s = state.get();
    const auto assets = s != nullptr ? s->getAssets() : juce::Array<Asset::Ptr>();

    // A font that came from a font asset is written as its reference, so the export loads it.
    for (const auto* key : { "Font", "BoldFont" })
    {
        const auto name = styleObject.getProperty (key, {}).toString();

        if (name.isEmpty() || name.startsWith ("${"))
            continue;

        for (const auto& a : assets)
        {
            if (a->type != Asset::Type::Font || a->missing)
                continue;

            if (auto face = juce::Typeface::createSystemTypefaceFor (a->data.getData(), a->data.getSize()); face != nullptr && face->getName() == name)
                styleObject.getDynamicObject()->setProperty (key, "${" + a->id + "}");
        }
    }

    result->setProperty (D::StyleData, styleObject);
    result->setProperty (D::Properties, copyVarTree (properties));

    auto* layout = new juce::DynamicObject();
    layout->setProperty (D::StyleSheet, layoutData.styleSheet);
    layout->setProperty (D::Style, layoutData.style);
    layout->setProperty (D::UseViewport, layoutData.useViewport);
    layout->setProperty (D::ConfirmClose, layoutData.confirmClose);
    layout->setProperty (D::CloseMessage, layoutData.closeMessage);
    layout->setProperty ("DialogWidth", layoutData.dialogWidth);
    layout->setProperty ("DialogHeight", layoutData.dialogHeight);
    result->setProperty (D::LayoutData, juce::var (layout));

    result->setProperty (D::GlobalState, copyVarTree (s != nullptr ? s->getGlobalState() : juce::var (new juce::DynamicObject())));
    result->setProperty (D::Children, copyVarTree (pageList));

    juce::Array<juce::var> assetList;
    const auto root = s != nullptr ? s->getRootDirectory() : juce::File();

    for (const auto& a : assets)
        assetList.add (a->toJSON (root));

    result->setProperty (D::Assets, assetList);

    // The copy drops the handlers, the live objects keep them.
    removeHandlers (resultVar);
    return resultVar;
}
} // namespace norvo::multipage
