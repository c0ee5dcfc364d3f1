#pragma once

#include "ui/dialogs/core/Constants.h"

namespace norvo::multipage::factory
{
/** The product's folder below the user's application-data folder, as the sample folder's link
    reader finds it: the dialog's "Company" and "ProjectName", trimmed. Fails for the
    system-wide form ("UseGlobalAppData"), which no reader looks at, for an empty company and for
    names that leave the folder. */
juce::Result getProductDataFolder (const juce::var& dialogProperties, bool withProject, juce::File& folder);

/** The company's folder inside `base` and the project's inside that one; an empty name adds no
    folder. Fails, naming the text, for a name that is absolute or climbs out of the folder above it. */
juce::Result resolveProductFolder (const juce::File& base, const juce::String& company, const juce::String& project, juce::File& folder);

/** Settings kept in a JSON or XML file of the product's folder: published as constants when
    the page is built, written back from the values when the user moves on. */
class PersistentSettings : public Constants
{
public:
    using Constants::Constants;

    juce::String getDescription() const override { return "PersistentSettings"; }
    void loadConstants() override;
    juce::Result checkGlobalState (juce::var globalState) override;

    /** The settings file, its folder made; fails when none can be formed, "Filename" being
        empty or leading out of the product's folder among the reasons. */
    juce::Result getSettingFile (juce::File& file) const;

private:
    juce::NamedValueSet defaultValues, values;
};

/** Points the sample folder's link file at the folder stored under its ID. */
class AppDataFileWriter : public ImmediateAction
{
public:
    using ImmediateAction::ImmediateAction;

    juce::String getDescription() const override;

    // The ID names the folder to write, not a switch.
    bool skipIfStateIsFalse() const override { return false; }

    juce::Result onAction() override;
};

/** One file operation: test, delete, copy, move, load as text or JSON, write text or JSON. */
class FileAction : public ImmediateAction
{
public:
    using ImmediateAction::ImmediateAction;

    juce::String getDescription() const override { return "FileAction"; }
    juce::Result onAction() override;

    /** Whether the file may be deleted: not empty, not the root, not the home folder or one
        of its parents. */
    static bool isSafeToDelete (const juce::File& f);
};
} // namespace norvo::multipage::factory
