/*
 * Publishes named constants about the system, its plug-in folders and the project through
 * setConstant. The system parts work from a numeric system code passed in as an argument, so the
 * tables for a system can be asked for on any other. The plug-in folders are also created on disk
 * before their paths are published.
 */
#include "ui/dialogs/elements/ConstantElements.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/FileHandlerBase.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

void OperatingSystem::loadConstantsFor (int systemCode)
{
    // At most one of the three flags is true. Code 3, for instance, gives LINUX true, NOT_LINUX
    // false, OS 3 and OS_String "LINUX".
    const bool windows = systemCode == 1, mac = systemCode == 2, onLinux = systemCode == 3;

    setConstant ("WINDOWS", windows);
    setConstant ("MAC_OS", mac);
    setConstant ("LINUX", onLinux);
    setConstant ("NOT_WINDOWS", ! windows);
    setConstant ("NOT_MAC_OS", ! mac);
    setConstant ("NOT_LINUX", ! onLinux);
    setConstant ("OS", systemCode);
    setConstant ("OS_String", mac ? "OSX" : (onLinux ? "LINUX" : "WIN"));

    // The name the sample folder's reader looks for, whatever the system.
    setConstant ("LINK_FILENAME", FileHandlerBase::linkFileName);
}

std::vector<PluginDirectories::Folder> PluginDirectories::getFolders (int systemCode)
{
    if (systemCode == 2)
    {
        // The AAX entry has the same path in both forms, so the choice between user and system
        // folders makes no difference to it.
        return { { "vstDirectory", "~/Library/Audio/Plug-Ins/VST", "/Library/Audio/Plug-Ins/VST" },
                 { "auDirectory", "~/Library/Audio/Plug-Ins/Components", "/Library/Audio/Plug-Ins/Components" },
                 { "vst3Directory", "~/Library/Audio/Plug-Ins/VST3", "/Library/Audio/Plug-Ins/VST3" },
                 { "aaxDirectory", "/Library/Application Support/Avid/Audio/Plug-Ins", "/Library/Application Support/Avid/Audio/Plug-Ins" } };
    }

    return { { "vst3Directory", "~/.vst3", "/usr/lib/vst3" }, { "lv2Directory", "~/.lv2", "/usr/lib/lv2" } };
}

juce::File PluginDirectories::resolve (const Folder& f, bool systemWide)
{
    return FileHandlerBase::fileFromAbsolutePath (systemWide ? f.systemPath : f.userPath);
}

void PluginDirectories::loadConstants()
{
    // One flag picks the form for the whole set, so user and system paths are not mixed within a
    // run.
    const bool systemWide = (bool) infoObject.getProperty (D::UseGlobalAppData, false);
    const auto folders = getFolders (Asset::getThisSystemCode());

    // A folder that can't be made is published all the same.
    for (const auto& f : folders)
        if (const auto folder = resolve (f, systemWide); ! folder.isDirectory())
            folder.createDirectory();

    // Goes through the same resolve call as the creation above, so the published path is the one
    // that was created: per user, "~/.vst3" becomes ".vst3" in the home folder, written out in
    // full.
    for (const auto& f : folders)
        setConstant (f.name, resolve (f, systemWide).getFullPathName());
}

void ProjectInfo::loadConstants()
{
    const auto& p = rootDialog.properties;

    // A property the dialog does not have is still published, with an empty value.
    setConstant ("company", p.getProperty (D::Company, {}));
    setConstant ("product", p.getProperty (D::ProjectName, {}));
    setConstant ("version", p.getProperty (D::Version, {}));
}
} // namespace norvo::multipage::factory
