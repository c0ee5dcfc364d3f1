#pragma once

#include "engine/resources/PoolHelpers.h"
#include "norvoscript/ScriptingObject.h"

#include <juce_core/juce_core.h>

namespace norvo
{
class Expansion;

/** "Expansion": a script's handle of one expansion: its pooled resources, properties, user
    presets, data files and sample folder. It never keeps the expansion alive; once the expansion is gone every
    method returns its fallback. Data files stay inside the expansion's "AdditionalSourceCode"
    folder: a path that leaves it reads and writes nothing.

    The methods run on the calling script's thread and block while the file system works. */
class ScriptExpansionReference : public ConstScriptingObject
{
public:
    ScriptExpansionReference (Processor* owner, Expansion* e);

    juce::Identifier getObjectName() const override { return "Expansion"; }
    bool objectDeleted() const override { return expansion == nullptr; }
    bool objectExists() const override { return expansion != nullptr; }

    /** The expansion, or null once it is gone. */
    Expansion* getExpansion() const noexcept { return expansion.get(); }

    /** The reference texts of the expansion's pools; the image and audio-file pools first load
        their folders again, and images and data files add the embedded items not yet loaded.
        Sample-map references end before their ".xml". */
    juce::var getSampleMapList() const;
    juce::var getImageList() const;
    juce::var getAudioFileList() const;
    juce::var getMidiFileList() const;
    juce::var getDataFileList() const;

    juce::var getUserPresetList() const;
    juce::var getProperties() const;
    juce::var loadDataFile (const juce::String& relativePath) const;
    bool writeDataFile (const juce::String& relativePath, const juce::var& data);
    juce::var getRootFolder() const;
    int getExpansionType() const;
    juce::String getWildcardReference (const juce::String& relativePath) const;

    /** Points the expansion's sample folder at an existing directory; true when it changed. */
    bool setSampleFolder (const juce::var& folder);
    juce::var getSampleFolder() const;

    /** Sets the flag of the expansion's sample pool; a change loads the samplers' maps again, so
        that their sounds are shared or made anew as the flag now says. */
    void setAllowDuplicateSamples (bool shouldAllow);

    /** Takes the expansion off the handler's list (it stays alive for this handle); a current
        expansion stops being current. */
    void unloadExpansion();

private:
    /** Reports "Expansion was deleted" once the expansion is gone. */
    bool checkExpansion() const;

    /** The given references, then those of the pool's entries and of its embedded items that
        are not among them yet. */
    juce::Array<juce::var> getReferences (FileHandlerBase::SubDirectoryType type, bool withEmbeddedItems,
                                          const juce::Array<PoolHelpers::Reference>& first = {}) const;

    /** The data file at the path, or an empty File for a path outside the folder. */
    juce::File getDataFile (const juce::String& relativePath) const;

    juce::WeakReference<Expansion> expansion;
};
} // namespace norvo
