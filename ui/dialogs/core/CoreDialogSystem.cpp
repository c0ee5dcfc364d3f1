/*
 * Connects the general dialog-system interface to this core's State, Dialog, Factory and DataFile.
 * States arrive as base references, so each method that needs the concrete State casts it first
 * and answers a foreign one with null or a failed result. installDialogSystem() registers one
 * shared instance.
 */
#include "ui/dialogs/core/CoreDialogSystem.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/core/DataFile.h"
#include "ui/dialogs/core/Dialog.h"
#include "ui/dialogs/core/DialogDescription.h"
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
    {
        // Done before the dialog is made, as its constructor already loads fonts and the header
        // image from the state.
        s->adoptAssets (description);
        return std::make_unique<Dialog> (description, *s);
    }

    return nullptr;
}

juce::StringArray CoreDialogSystem::getPageTypes() const
{
    return Factory().getIdList();
}

juce::StringArray CoreDialogSystem::getPropertyIds() const
{
    // The names are the keys of the ids object, in the order it holds them.
    const auto ids = createIdsObject();
    juce::StringArray names;

    for (const auto& p : ids.getDynamicObject()->getProperties())
        names.add (p.name.toString());

    return names;
}

juce::Result CoreDialogSystem::readDataFile (const juce::File& file, juce::var& description) const
{
    juce::FileInputStream in (file);

    // The path is known only here: DataFile::read() sees a stream, so its own messages can't name
    // the file.
    if (! in.openedOk())
        return juce::Result::fail ("Can't open " + file.getFullPathName());

    return DataFile::read (in, description);
}

juce::Result CoreDialogSystem::exportState (StateBase& state, juce::OutputStream& out) const
{
    if (auto* s = dynamic_cast<State*> (&state))
        return DataFile::write (*s, out);

    return juce::Result::fail ("No dialog attached");
}

juce::Result CoreDialogSystem::exportDescription (const juce::var& description, StateBase& state, juce::OutputStream& out) const
{
    if (auto* s = dynamic_cast<State*> (&state))
        return DataFile::write (description, *s, out);

    return juce::Result::fail ("The state is not one of this dialog system's");
}

void installDialogSystem()
{
    if (DialogSystem::get() == nullptr)
        DialogSystem::install (std::make_shared<CoreDialogSystem>());
}
} // namespace norvo::multipage
