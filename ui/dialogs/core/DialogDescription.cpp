#include "ui/dialogs/core/DialogDescription.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/core/Dialog.h"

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

// A description's own copy: arrays and objects are copied all the way down.
juce::var deepCopy (const juce::var& v)
{
    if (auto* list = v.getArray())
    {
        juce::Array<juce::var> copy;

        for (const auto& e : *list)
            copy.add (deepCopy (e));

        return copy;
    }

    if (auto* o = v.getDynamicObject())
    {
        auto* copy = new juce::DynamicObject();

        for (const auto& p : o->getProperties())
            copy->setProperty (p.name, deepCopy (p.value));

        return juce::var (copy);
    }

    return v;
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

bool visitVarTree (const juce::var& v, const std::function<bool (const juce::var&)>& f)
{
    if (f (v))
        return true;

    if (auto* list = v.getArray())
    {
        for (const auto& e : *list)
            if (visitVarTree (e, f))
                return true;
    }
    else if (auto* o = v.getDynamicObject())
    {
        for (const auto& p : o->getProperties())
            if (visitVarTree (p.value, f))
                return true;
    }

    return false;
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
    result->setProperty (D::Properties, deepCopy (properties));

    auto* layout = new juce::DynamicObject();
    layout->setProperty (D::StyleSheet, layoutData.styleSheet);
    layout->setProperty (D::Style, layoutData.style);
    layout->setProperty (D::UseViewport, layoutData.useViewport);
    layout->setProperty (D::ConfirmClose, layoutData.confirmClose);
    layout->setProperty (D::CloseMessage, layoutData.closeMessage);
    layout->setProperty ("DialogWidth", layoutData.dialogWidth);
    layout->setProperty ("DialogHeight", layoutData.dialogHeight);
    result->setProperty (D::LayoutData, juce::var (layout));

    result->setProperty (D::GlobalState, deepCopy (s != nullptr ? s->getGlobalState() : juce::var (new juce::DynamicObject())));
    result->setProperty (D::Children, deepCopy (pageList));

    juce::Array<juce::var> assetList;
    const auto root = s != nullptr ? s->getRootDirectory() : juce::File();

    for (const auto& a : assets)
        assetList.add (a->toJSON (root));

    result->setProperty (D::Assets, assetList);

    // Handlers are code of the running dialog: the copy drops them, the live objects keep them.
    visitVarTree (resultVar, [] (const juce::var& v) {
        if (auto* o = v.getDynamicObject())
            o->removeProperty ("onValue");

        return false;
    });

    return resultVar;
}
} // namespace norvo::multipage
