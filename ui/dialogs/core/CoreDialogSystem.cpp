#include "ui/dialogs/core/CoreDialogSystem.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/core/Dialog.h"
#include "ui/dialogs/core/Factory.h"

namespace norvo::multipage
{
StateBase::Ptr CoreDialogSystem::createState()
{
    return new State();
}

std::unique_ptr<DialogBase> CoreDialogSystem::createDialog (const juce::var& description, StateBase& state)
{
    if (auto* s = dynamic_cast<State*> (&state))
        return std::make_unique<Dialog> (description, *s);

    return nullptr;
}

juce::StringArray CoreDialogSystem::getPageTypes() const
{
    return Factory().getIdList();
}

juce::StringArray CoreDialogSystem::getPropertyIds() const
{
    namespace D = DialogKeys;

    static const juce::Identifier* const ids[] = {
        &D::Active,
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
        &D::Tables,
        &D::SliderPacks,
        &D::AudioFiles,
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
        &D::Product,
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

    juce::StringArray names;

    for (const auto* id : ids)
        names.add (id->toString());

    return names;
}

void installDialogSystem()
{
    if (DialogSystem::get() == nullptr)
        DialogSystem::install (std::make_shared<CoreDialogSystem>());
}
} // namespace norvo::multipage
