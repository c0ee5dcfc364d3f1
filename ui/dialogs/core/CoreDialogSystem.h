#pragma once

#include "ui/dialogs/core/DialogSystem.h"

namespace norvo::multipage
{
/** The dialog system the product installs: real states with their job thread, real dialogs
    with the page-type factory's names. */
class CoreDialogSystem : public DialogSystem
{
public:
    StateBase::Ptr createState() override;

    /** Null for a state this system did not make. */
    std::unique_ptr<DialogBase> createDialog (const juce::var& description, StateBase& state) override;

    juce::StringArray getPageTypes() const override;
    juce::StringArray getPropertyIds() const override;

    /** Whole data files with their assets, and files of a description chunk alone. */
    juce::Result readDataFile (const juce::File& file, juce::var& description) const override;
    juce::Result exportState (StateBase& state, juce::OutputStream& out) const override;
    juce::Result exportDescription (const juce::var& description, StateBase& state, juce::OutputStream& out) const override;
};

/** Installs the core's dialog system unless one is installed; before a script compiles, as
    the script components read the page types when they are made. */
void installDialogSystem();
} // namespace norvo::multipage
