#pragma once

#include "ui/dialogs/core/Constants.h"

namespace norvo::multipage::factory
{
/** Publishes the running system: WINDOWS, MAC_OS, LINUX, their negations, OS (the asset system
    code), OS_String and LINK_FILENAME (the sample folder's link file). */
class OperatingSystem : public Constants
{
public:
    using Constants::Constants;

    juce::String getDescription() const override { return "Operating System"; }
    void loadConstants() override { loadConstantsFor (Asset::getThisSystemCode()); }

    /** The constants of the system with the asset code (1 Windows, 2 macOS, 3 Linux). */
    void loadConstantsFor (int systemCode);
};

/** Publishes the plug-in folders of the system, per user or (with "UseGlobalAppData") system
    wide, and makes the ones that are missing. */
class PluginDirectories : public Constants
{
public:
    using Constants::Constants;

    /** A folder's constant name and its path below the home folder and system wide. */
    struct Folder
    {
        juce::Identifier name;
        juce::String userPath, systemPath;
    };

    /** The folders of the system with the asset code: VST, AU, VST3 and AAX on macOS, VST3
        and LV2 elsewhere. */
    static std::vector<Folder> getFolders (int systemCode);

    /** The folder's path in the chosen form, the home folder written out. */
    static juce::File resolve (const Folder& f, bool systemWide);

    juce::String getDescription() const override { return "Plugin Directories"; }
    void loadConstants() override;
};

/** Publishes company, product and version from the dialog's properties. */
class ProjectInfo : public Constants
{
public:
    using Constants::Constants;

    juce::String getDescription() const override { return "Project Info"; }
    void loadConstants() override;
};
} // namespace norvo::multipage::factory
