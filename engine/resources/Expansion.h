#pragma once

#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/PoolHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace norvo
{
/** A content pack in its own folder below the expansions folder: sub-folders per resource kind,
    pools of its own and the pack's properties in "expansion_info.xml".

    The properties are replaced on the thread that initialises the expansion while other threads
    resolve references through it, so every reader gets a copy taken under the data lock. */
class Expansion : public FileHandlerBase
{
public:
    enum ExpansionType
    {
        FileBased = 0
    };

    /** The pack's property tree; missing properties get their defaults written into it. */
    struct Data
    {
        Data (const juce::File& root, juce::ValueTree properties);
        juce::ValueTree v;
    };

    Expansion (ResourceHost& host, const juce::File& root);
    ~Expansion() override;

    juce::File getRootFolder() const override { return root; }
    juce::Array<SubDirectoryType> getSubDirectoryIds() const override;

    /** Expansions share the networks compiled into the plug-in. */
    juce::ValueTree getEmbeddedNetwork (const juce::String& networkId) override;

    /** Reads (or creates) the info file, makes the sub-folders and fills the sample-map and MIDI
        pools. An info file that does not parse gives the defaults and is left untouched. */
    virtual juce::Result initialise();

    virtual int getExpansionType() const { return FileBased; }
    static juce::String getExpansionTypeName (int type);

    /** "{EXP::" + the name + "}". */
    juce::String getWildcard() const;

    /** A copy of a property; empty before the first initialisation. */
    juce::String getProperty (const juce::Identifier& id) const;
    juce::String getName() const;

    /** A deep copy of the property tree (invalid before the first initialisation). */
    juce::ValueTree getPropertyTree() const;

    /** Changes one property of the pack; the info file takes it when the expansion writes it. */
    void setProperty (const juce::Identifier& id, const juce::var& value);

    /** Loads every file of the type's folder into its pool again and keeps it there (the
        image, audio-file, sample-map and MIDI-file pools; nothing for other types). Answers the
        references that loaded: images live in the process-wide cache, not in the pool's list. */
    juce::Array<PoolHelpers::Reference> reloadPoolFromFolder (SubDirectoryType type);

    /** A reference into the expansion for a path below one of its type folders. */
    PoolHelpers::Reference createReferenceForFile (const juce::String& relativePath, SubDirectoryType type);

    /** Replaces "expansion_info.xml" with the properties, unless a packed info file stands in for
        it or the folder is gone. */
    juce::Result writeInfoFile();

    juce::AudioFormatManager& getAudioFormatManager() noexcept { return formats; }

private:
    const juce::File root;
    mutable juce::CriticalSection dataLock;
    std::unique_ptr<Data> data;
    bool infoFileReadable = true;
    // The info file's text as this expansion last read or wrote it: one that differs on disk was
    // replaced by someone else and is not written over when the expansion goes.
    juce::String infoFileText;
    juce::AudioFormatManager formats;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Expansion)
    JUCE_DECLARE_NON_COPYABLE (Expansion)
};
} // namespace norvo
