#pragma once

#include "engine/core/controller/SampleMapPoolSource.h"
#include "engine/core/threading/LockedTarget.h"
#include "engine/resources/ResourceHost.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace norvo
{
class PoolCollection;

/** The base of the project's file handler and of every expansion: the pool collection of its
    resources and one folder per resource kind, following "LinkOSX" redirect files. */
class FileHandlerBase : public SampleMapPoolSource
{
public:
    enum SubDirectoryType
    {
        AudioFiles = 0,
        Images,
        SampleMaps,
        MidiFiles,
        UserPresets,
        Samples,
        Scripts,
        Binaries,
        Presets,
        XmlPresetBackups,
        AdditionalSourceCode,
        Documentation,
        DspNetworks,
        numSubDirectories
    };

    struct SubDirectoryEntry
    {
        SubDirectoryType type = numSubDirectories;
        bool isLinked = false;
        juce::File folder;
    };

    /** Asked before an existing, different link file is replaced; true replaces it. */
    using ReplaceQuestion = std::function<bool()>;

    explicit FileHandlerBase (ResourceHost& host);
    ~FileHandlerBase() override;

    /** The folder of the first table entry of that type; an empty File when there is none. */
    virtual juce::File getSubDirectory (SubDirectoryType type) const;

    virtual juce::ValueTree getEmbeddedNetwork (const juce::String& /*networkId*/) { return {}; }

    virtual juce::File getRootFolder() const = 0;

    /** The kinds this handler manages; all of them by default. */
    virtual juce::Array<SubDirectoryType> getSubDirectoryIds() const;

    virtual juce::String getDefaultPresetReference() const { return {}; }

    static juce::String getSubDirectoryName (SubDirectoryType type);
    static juce::String getWildcardForFiles (SubDirectoryType type);
    static bool looksLikeAbsolutePath (const juce::String& path);

    /** The file of an absolute path; an empty File for a path this platform cannot address (a drive
        letter on Linux). */
    static juce::File fileFromAbsolutePath (const juce::String& path);

    /** Every file below the handler's folder of that type that matches the type's wildcards. */
    static juce::Array<juce::File> findResourceFiles (const FileHandlerBase& handler, SubDirectoryType type);

    void rebuildSubDirectoryTable();

    /** Where a folder really lies: the target of its "LinkOSX" file, its symbolic-link target, or
        itself; an empty File when none of them exists. */
    juce::File resolveFolderRedirect (const juce::File& folder);

    juce::Result linkSampleFolder (const juce::File& target);

    /** Points the folder's "LinkOSX" at the target. A target that is not an existing directory
        changes nothing and fails, so a link to an unmounted drive survives. The question is asked
        only on the message thread; elsewhere an existing link is replaced. */
    static juce::Result writeLinkFile (const juce::File& folder, const juce::File& target,
                                       const ReplaceQuestion& askBeforeReplacing = {});

    /** The path a "LinkOSX" file holds, without the spaces and line breaks around it that a text
        editor leaves; empty when there is no such file. */
    static juce::String readLinkFile (const juce::File& link);

    /** A copy: expansions rebuild their table on the installing thread while others read it. */
    juce::Array<SubDirectoryEntry> getSubDirectoryTable() const;

    PoolCollection* getPoolCollection() const noexcept { return pool.get(); }

    SampleMapPool* getSampleMapPoolOfHandler() const override;

    ResourceHost& getHost() const noexcept { return host; }

    /** Set by the sample check: whether every sample of the sample maps was found. */
    bool areSamplesFound() const noexcept { return samplesFound; }
    void setSamplesFound (bool found) noexcept { samplesFound = found; }

    static inline const juce::String linkFileName { "LinkOSX" };
    static inline const juce::String globalSampleFolderWildcard { "{GLOBAL_SAMPLE_FOLDER}" };

protected:
    /** Derived classes create the collection in their constructor, once they can answer
        getRootFolder(). */
    void createPoolCollection();

    /** Any thread; returns once no answer of the sample-folder question is inside the handler on
        the message thread, and lets none in later. The most derived class calls it first in its
        destructor: an answer calls the handler's own folder functions. */
    void leaveFolderAnswers();

private:
    /** Asks for a folder in place of a missing redirect target; the chosen folder when the
        answer came within the call. */
    std::optional<juce::File> askForNewSampleFolder (const juce::File& missing);

    ResourceHost& host;
    std::unique_ptr<PoolCollection> pool;
    mutable juce::CriticalSection tableLock;
    juce::Array<SubDirectoryEntry> subDirectories;
    bool samplesFound = false;

    // What a later answer of the sample-folder question finds on the message thread: the handler
    // may go on another thread meanwhile.
    LockedTarget<FileHandlerBase> folderAnswers { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (FileHandlerBase)
    JUCE_DECLARE_NON_COPYABLE (FileHandlerBase)
};

/** The product's application-data folder, created when missing. */
juce::File getAppDataDirectory();

/** "AudioFiles" below the application-data folder, created when missing. */
juce::File getGlobalAudioFilesFolder();

/** The user's sample folder named by the application-data folder's "LinkOSX", or an empty File. */
juce::File getSampleFolderFromLinkFile();

/** "User Presets" below the application-data folder, or the existing folder its "LinkOSX" names.
    Creates nothing. */
juce::File getUserPresetDirectory();

} // namespace norvo
