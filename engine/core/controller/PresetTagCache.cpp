#include "engine/core/controller/PresetTagCache.h"

#include "engine/core/util/TextValidation.h"

namespace norvo
{
namespace
{
juce::SpinLock shareLock;
PresetTagCache* sharedCache = nullptr;
int numShares = 0;
} // namespace

PresetTagCache::Share::Share()
{
    const juce::SpinLock::ScopedLockType sl (shareLock);

    if (numShares++ == 0)
        sharedCache = new PresetTagCache();

    cache = sharedCache;
}

PresetTagCache::Share::~Share()
{
    const juce::SpinLock::ScopedLockType sl (shareLock);

    if (--numShares == 0)
    {
        delete sharedCache;
        sharedCache = nullptr;
    }
}

juce::StringArray PresetTagCache::readPresetFileTags (const juce::File& presetFile)
{
    // The text is searched by its characters, which steps past the end of a broken lead byte.
    juce::MemoryBlock bytes;

    if (! presetFile.loadFileAsData (bytes) || ! isValidUtf8 (bytes.getData(), bytes.getSize()))
        return {};

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    const auto start = text.indexOf ("Tags=\"");

    if (start < 0)
        return {};

    const auto from = start + 6;
    const auto end = text.indexOfChar (from, '"');

    if (end < 0)
        return {};

    return juce::StringArray::fromTokens (text.substring (from, end), ";", "");
}

void PresetTagCache::rebuild (bool force)
{
    if (! force && ! dirty)
        return;

    entries.clear();

    if (rootFolder.isDirectory())
    {
        for (const auto& f : rootFolder.findChildFiles (juce::File::findFiles, true, "*.preset"))
        {
            if (f.isHidden() || f.getFileName().startsWithChar ('.'))
                continue;

            Entry e;
            e.hash = f.getFullPathName().hashCode64();

            for (const auto& t : readPresetFileTags (f))
                if (t.isNotEmpty())
                    e.tags.add (juce::Identifier (t));

            entries.add (std::move (e));
        }
    }

    dirty = false;
}
} // namespace norvo
