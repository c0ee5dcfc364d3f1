#include "engine/resources/FileHandlerBase.h"

#include "engine/resources/PoolCollection.h"

#include <juce_events/juce_events.h>

#ifndef BRINDLE_COMPANY_NAME
#define BRINDLE_COMPANY_NAME "Brindle"
#endif

#ifndef BRINDLE_PRODUCT_NAME
#define BRINDLE_PRODUCT_NAME "Brindle"
#endif

namespace norvo
{
namespace
{
juce::File createdIfMissing (const juce::File& folder)
{
    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}
} // namespace

FileHandlerBase::FileHandlerBase (ResourceHost& h) : host (h) {}

FileHandlerBase::~FileHandlerBase()
{
    leaveFolderAnswers();
    masterReference.clear();
}

void FileHandlerBase::leaveFolderAnswers()
{
    folderAnswers.clear();
}

void FileHandlerBase::createPoolCollection()
{
    pool = std::make_unique<PoolCollection> (host, this);
}

juce::File FileHandlerBase::getSubDirectory (SubDirectoryType type) const
{
    const juce::ScopedLock sl (tableLock);

    for (const auto& e : subDirectories)
        if (e.type == type)
            return e.folder;

    return {};
}

juce::Array<FileHandlerBase::SubDirectoryType> FileHandlerBase::getSubDirectoryIds() const
{
    juce::Array<SubDirectoryType> ids;

    for (int i = 0; i < numSubDirectories; ++i)
        ids.add ((SubDirectoryType) i);

    return ids;
}

juce::String FileHandlerBase::getSubDirectoryName (SubDirectoryType type)
{
    static const char* names[] = { "AudioFiles/", "Images/", "SampleMaps/", "MidiFiles/", "UserPresets/",
                                   "Samples/", "Scripts/", "Binaries/", "Presets/", "XmlPresetBackups/",
                                   "AdditionalSourceCode/", "Documentation/", "DspNetworks" };

    return juce::isPositiveAndBelow ((int) type, (int) numSubDirectories) ? juce::String (names[type]) : juce::String();
}

juce::String FileHandlerBase::getWildcardForFiles (SubDirectoryType type)
{
    static const juce::String audio { "*.wav;*.aif;*.aiff;*.vexa;*.flac;*.WAV;*.AIF;*.AIFF;*.VEXA;*.FLAC" };

    switch (type)
    {
        case AudioFiles:
        case Samples: return audio;
        case Images: return "*.jpg;*.png;*.PNG;*.JPG";
        case SampleMaps:
        case XmlPresetBackups:
        case DspNetworks: return "*.xml";
        case MidiFiles: return "*.mid;*.MID";
        case UserPresets: return "*.preset";
        case Scripts: return "*.js";
        case Presets: return "*.nvp";
        default: return "*.*";
    }
}

bool FileHandlerBase::looksLikeAbsolutePath (const juce::String& path)
{
    if (path.startsWithChar ('{'))
        return false;

    if (path.length() >= 3 && path[1] == ':' && path[2] == '\\')
        return true;

    return path.startsWithChar ('/') || path.startsWithChar ('~');
}

juce::File FileHandlerBase::fileFromAbsolutePath (const juce::String& path)
{
    if (path.startsWithChar ('~') || juce::File::isAbsolutePath (path))
        return juce::File (path);

    return {};
}

juce::Array<juce::File> FileHandlerBase::findResourceFiles (const FileHandlerBase& handler, SubDirectoryType type)
{
    const auto folder = handler.getSubDirectory (type);

    if (! folder.isDirectory())
        return {};

    // A link back into the folder would be gone round until the path grew too long.
    return folder.findChildFiles (juce::File::findFiles, true, getWildcardForFiles (type), juce::File::FollowSymlinks::noCycles);
}

juce::Array<FileHandlerBase::SubDirectoryEntry> FileHandlerBase::getSubDirectoryTable() const
{
    const juce::ScopedLock sl (tableLock);
    return subDirectories;
}

void FileHandlerBase::rebuildSubDirectoryTable()
{
    // Built aside (resolving a redirect may ask the user) and swapped in under the lock.
    juce::Array<SubDirectoryEntry> table;
    const auto root = getRootFolder();

    if (root.isDirectory())
    {
        for (auto type : getSubDirectoryIds())
        {
            const auto d = root.getChildFile (getSubDirectoryName (type));
            const auto link = d.getChildFile (linkFileName);
            table.add ({ type, link.existsAsFile(), resolveFolderRedirect (d) });
        }
    }

    const juce::ScopedLock sl (tableLock);
    subDirectories.swapWith (table);
}

juce::File FileHandlerBase::resolveFolderRedirect (const juce::File& d)
{
    const auto link = d.getChildFile (linkFileName);

    if (link.existsAsFile())
    {
        const auto p = readLinkFile (link);

        if (looksLikeAbsolutePath (p))
        {
            const auto target = fileFromAbsolutePath (p);

            if (! target.exists())
                return askForNewSampleFolder (target).value_or (target);

            return target;
        }

        if (p.contains (globalSampleFolderWildcard))
            return getSampleFolderFromLinkFile();
    }

    if (d.isDirectory())
        return d;

    if (d.isSymbolicLink())
    {
        const auto target = d.getLinkedTarget();
        return target.exists() ? target : d;
    }

    return {};
}

std::optional<juce::File> FileHandlerBase::askForNewSampleFolder (const juce::File& missing)
{
    // The answer may come while the table is being built (no interface answers at once) or
    // later from a dialog; the later answer replaces the missing folder in the table. It works
    // on the handler only while the handler stands whole.
    auto chosenNow = std::make_shared<std::optional<juce::File>>();

    host.showOkCancelWindow (
        "Missing Sample Folder",
        "The sample relocation folder does not exist. Press OK to choose a new location or Cancel to ignore this.", 1,
        [reach = folderAnswers.getHandle(), chosenNow, missing] (bool ok) {
            if (! ok)
                return;

            reach.call ([&] (FileHandlerBase& h) {
                h.host.chooseDirectory ("Redirect sample folder to the following location",
                                        [reach, chosenNow, missing] (const juce::File& chosen) {
                                            if (! chosen.isDirectory())
                                                return;

                                            reach.call ([&] (FileHandlerBase& answered) {
                                                answered.linkSampleFolder (chosen);
                                                *chosenNow = chosen;

                                                const juce::ScopedLock sl (answered.tableLock);

                                                for (auto& e : answered.subDirectories)
                                                    if (e.folder == missing)
                                                        e.folder = chosen;
                                            });
                                        });
            });
        });

    return *chosenNow;
}

juce::Result FileHandlerBase::linkSampleFolder (const juce::File& target)
{
    return writeLinkFile (getRootFolder().getChildFile (getSubDirectoryName (Samples)), target);
}

juce::Result FileHandlerBase::writeLinkFile (const juce::File& folder, const juce::File& target,
                                             const ReplaceQuestion& askBeforeReplacing)
{
    const auto link = folder.getChildFile (linkFileName);

    if (! target.isDirectory())
        return juce::Result::fail ("The sample folder " + target.getFullPathName()
                                   + " is not an existing folder; the link is left unchanged");

    if (link.existsAsFile())
    {
        if (readLinkFile (link) == target.getFullPathName())
            return juce::Result::ok();

        if (askBeforeReplacing && juce::MessageManager::existsAndIsCurrentThread() && ! askBeforeReplacing())
            return juce::Result::ok();
    }

    createdIfMissing (folder);

    if (! link.replaceWithText (target.getFullPathName(), false, false, "\n"))
        return juce::Result::fail ("The link file " + link.getFullPathName() + " could not be written");

    return juce::Result::ok();
}

juce::String FileHandlerBase::readLinkFile (const juce::File& link)
{
    return link.existsAsFile() ? link.loadFileAsString().trim() : juce::String();
}

SampleMapPool* FileHandlerBase::getSampleMapPoolOfHandler() const
{
    return pool != nullptr ? &pool->getSampleMapPool() : nullptr;
}

juce::File getAppDataDirectory()
{
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return createdIfMissing (base.getChildFile (BRINDLE_COMPANY_NAME).getChildFile (BRINDLE_PRODUCT_NAME));
}

juce::File getGlobalAudioFilesFolder()
{
    return createdIfMissing (getAppDataDirectory().getChildFile ("AudioFiles"));
}

juce::File getSampleFolderFromLinkFile()
{
    const auto link = getAppDataDirectory().getChildFile (FileHandlerBase::linkFileName);

    if (! link.existsAsFile())
        return {};

    const auto target = FileHandlerBase::fileFromAbsolutePath (FileHandlerBase::readLinkFile (link));
    return target == juce::File() ? target : createdIfMissing (target);
}

juce::File getUserPresetDirectory()
{
    const auto folder = getAppDataDirectory().getChildFile ("User Presets");
    const auto link = folder.getChildFile (FileHandlerBase::linkFileName);

    if (link.existsAsFile())
        if (const auto target = FileHandlerBase::fileFromAbsolutePath (FileHandlerBase::readLinkFile (link)); target.isDirectory())
            return target;

    return folder;
}

} // namespace norvo
