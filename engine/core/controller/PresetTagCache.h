#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace norvo
{
/** The tags of every user preset below a root folder, so the preset browser can filter by tag
    without opening each file again. One cache serves every instance of the process; each
    user-preset handler holds a Share for its whole life. Message thread. */
class PresetTagCache
{
public:
    struct Entry
    {
        juce::int64 hash = 0;
        juce::Array<juce::Identifier> tags;
        bool shouldShow = false;
    };

    /** Takes a share of the process's cache, creating it for the first holder; the last share
        to go deletes it. */
    class Share
    {
    public:
        Share();
        ~Share();

        Share (const Share&) = delete;
        Share& operator= (const Share&) = delete;

        PresetTagCache& operator*() const noexcept { return *cache; }
        PresetTagCache* operator->() const noexcept { return cache; }

    private:
        PresetTagCache* cache;
    };

    // Reads every preset again when forced or dirty.
    void rebuild (bool force);

    void setRootFolder (const juce::File& f)
    {
        rootFolder = f;
        dirty = true;
    }
    const juce::File& getRootFolder() const noexcept { return rootFolder; }

    void setTagList (const juce::StringArray& tags) { tagList = tags; }
    const juce::StringArray& getTagList() const noexcept { return tagList; }

    const juce::Array<Entry>& getEntries() const noexcept { return entries; }
    bool isDirty() const noexcept { return dirty; }

    // The tags written in a preset file: the text between Tags=" and the next quote, split at ';'.
    // A file that is no UTF-8 has none.
    static juce::StringArray readPresetFileTags (const juce::File& presetFile);

private:
    juce::StringArray tagList;
    juce::File rootFolder;
    juce::Array<Entry> entries;
    bool dirty = true;
};
} // namespace norvo
