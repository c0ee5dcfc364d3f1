#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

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

    /** Marks the entries that hold every required tag (all of them with none required). */
    void markEntriesWithTags (const juce::Array<juce::Identifier>& requiredTags);

    /** The hashes of the full paths of the marked entries. */
    juce::Array<juce::int64> getMarkedHashes() const;
    bool isDirty() const noexcept { return dirty; }

    /** The tags of a preset file: its root element's "Tags" attribute, unescaped, split at ';'.
        The root's start tag is scanned without parsing the document, since a rebuild reads every
        preset. A file that is no UTF-8, or whose root has no such attribute, has none. */
    static juce::StringArray readPresetFileTags (const juce::File& presetFile);

    /** The one rule of every preset listing: hidden files and names with a leading dot stay out. */
    static bool isHiddenFile (const juce::File& f);

    /** A preset file that listings show: not hidden, with the extension ".preset" exactly. */
    static bool isListedPresetFile (const juce::File& f);

private:
    juce::StringArray tagList;
    juce::File rootFolder;
    juce::Array<Entry> entries;
    bool dirty = true;
};
/** The value of an attribute of an XML text's root element, unescaped once; nothing when the
    root's start tag does not hold it (or cannot be read up to it). */
std::optional<juce::String> findRootAttribute (const char* text, size_t size, const char* attributeName);
} // namespace norvo
