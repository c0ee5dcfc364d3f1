/*
 * Collects the tags of preset files by scanning each file's text up to the end of its root start
 * tag, and holds them in one cache for the whole process. A rebuild walks the root folder and
 * stores a path hash and the tags of each listed file; marking then sets a flag on the entries,
 * and the marked hashes are gathered from those flags. The calls therefore go rebuild, mark,
 * gather, since new entries start unmarked. The file-level lock covers the shared pointer and its
 * count, not the entries.
 */
#include "engine/core/controller/PresetTagCache.h"

#include "base/TextValidation.h"

#include <cstring>

namespace norvo
{
namespace
{
juce::SpinLock shareLock;
PresetTagCache* sharedCache = nullptr;
int numShares = 0;

// The white space of the parser that loads the preset: a vertical tab or a form feed too.
bool isSpace (char c)
{
    return juce::CharacterFunctions::isWhitespace (c);
}

// Checks the end before each character, because the file's bytes carry no terminating zero.
bool startsWith (const char* p, const char* end, const char* prefix)
{
    for (; *prefix != 0; ++p, ++prefix)
        if (p >= end || *p != *prefix)
            return false;

    return true;
}

// The position after the first occurrence of the terminator, or the end.
const char* skipPast (const char* p, const char* end, const char* terminator)
{
    for (; p < end; ++p)
        if (startsWith (p, end, terminator))
            return p + std::strlen (terminator);

    return end;
}

// One level of XML escapes; an unknown or broken reference stays as it is written.
juce::String unescape (const char* start, const char* end)
{
    // Plain text is copied in runs: copyFrom marks the start of what is not yet copied, and a
    // reference that cannot be resolved simply stays inside the run.
    juce::String result;
    auto copyFrom = start;

    for (auto p = start; p < end; ++p)
    {
        if (*p != '&')
            continue;

        auto semicolon = p + 1;

        while (semicolon < end && semicolon - p < 12 && *semicolon != ';')
            ++semicolon;

        if (semicolon >= end || *semicolon != ';')
            continue;

        const juce::String name (juce::CharPointer_UTF8 (p + 1), juce::CharPointer_UTF8 (semicolon));
        juce::juce_wchar c = 0;

        if (name == "amp")
            c = '&';
        else if (name == "lt")
            c = '<';
        else if (name == "gt")
            c = '>';
        else if (name == "quot")
            c = '"';
        else if (name == "apos")
            c = '\'';
        else if (name.startsWith ("#x") && name.length() > 2 && name.substring (2).containsOnly ("0123456789abcdefABCDEF"))
            c = (juce::juce_wchar) name.substring (2).getHexValue32();
        else if (name.startsWith ("#") && name.length() > 1 && name.substring (1).containsOnly ("0123456789"))
            c = (juce::juce_wchar) name.substring (1).getIntValue();

        // Zero stands for an unknown name as well as for "&#0;", so both stay as written.
        if (c == 0 || ! juce::CharPointer_UTF32::canRepresent (c))
            continue;

        result += juce::String (juce::CharPointer_UTF8 (copyFrom), juce::CharPointer_UTF8 (p));
        result += juce::String::charToString (c);
        copyFrom = semicolon + 1;
        // Resuming behind the semicolon keeps the new character from being read again: "&amp;lt;"
        // gives "&lt;", not "<".
        p = semicolon;
    }

    return result + juce::String (juce::CharPointer_UTF8 (copyFrom), juce::CharPointer_UTF8 (end));
}
} // namespace

std::optional<juce::String> findRootAttribute (const char* text, size_t size, const char* attributeName)
{
    const auto* p = text;
    const auto* end = text + size;

    // The prolog: declaration, comments, processing instructions and a document type.
    for (;;)
    {
        while (p < end && isSpace (*p))
            ++p;

        // The comment test has to come before the general "<!" test: a comment may contain '>',
        // and "<!-- a > b -->" would otherwise end in its middle. An unterminated part moves p to
        // the end, which the check after the loop turns into no result.
        if (startsWith (p, end, "\xEF\xBB\xBF"))
            p += 3;
        else if (startsWith (p, end, "<?"))
            p = skipPast (p, end, "?>");
        else if (startsWith (p, end, "<!--"))
            p = skipPast (p, end, "-->");
        else if (startsWith (p, end, "<!"))
            p = skipPast (p, end, ">");
        else
            break;
    }

    if (p >= end || *p != '<')
        return std::nullopt;

    // The root's name, then its attributes up to the end of the start tag.
    for (++p; p < end && ! isSpace (*p) && *p != '>' && *p != '/'; ++p)
    {
    }

    for (;;)
    {
        while (p < end && isSpace (*p))
            ++p;

        if (p >= end || *p == '>' || *p == '/')
            return std::nullopt;

        const auto nameStart = p;

        while (p < end && ! isSpace (*p) && *p != '=' && *p != '>' && *p != '/')
            ++p;

        const auto nameEnd = p;

        while (p < end && isSpace (*p))
            ++p;

        if (p >= end || *p != '=')
            return std::nullopt;

        ++p;

        while (p < end && isSpace (*p))
            ++p;

        if (p >= end || (*p != '"' && *p != '\''))
            return std::nullopt;

        const auto quote = *p++;
        const auto valueStart = p;

        // Only the matching quote ends a value, so '>', '/' or the other kind of quote may stand
        // inside it.
        while (p < end && *p != quote)
            ++p;

        if (p >= end)
            return std::nullopt;

        const auto valueEnd = p++;

        // Comparing lengths first keeps memcmp within both names and stops "Tags" from matching
        // "TagsOld". For <Preset Version="1" Tags="A;B"> the first round fails here and goes on
        // behind the closing quote; the second returns "A;B".
        if ((size_t) (nameEnd - nameStart) == std::strlen (attributeName)
            && std::memcmp (nameStart, attributeName, (size_t) (nameEnd - nameStart)) == 0)
            return unescape (valueStart, valueEnd);
    }
}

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

    // Deleting under the lock means that a Share made meanwhile on another thread waits, then
    // finds a count of 0 and creates a new cache instead of taking the old pointer.
    if (--numShares == 0)
    {
        delete sharedCache;
        sharedCache = nullptr;
    }
}

juce::StringArray PresetTagCache::readPresetFileTags (const juce::File& presetFile)
{
    juce::MemoryBlock bytes;

    // The scan builds strings through CharPointer_UTF8, which expects well-formed UTF-8, so the
    // bytes are checked first.
    if (! presetFile.loadFileAsData (bytes) || ! isValidUtf8 (bytes.getData(), bytes.getSize()))
        return {};

    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    const auto value = findRootAttribute (text, size, "Tags");

    if (! value.has_value() || value->isEmpty())
        return {};

    // Empty tokens are kept here: "A;;B" gives "A", "" and "B". The rebuild drops them.
    return juce::StringArray::fromTokens (*value, ";", "");
}

bool PresetTagCache::isHiddenFile (const juce::File& f)
{
    return f.isHidden() || f.getFileName().startsWithChar ('.');
}

bool PresetTagCache::isListedPresetFile (const juce::File& f)
{
    // The comparison is case-sensitive, so "Lead.PRESET" is left out even where the file search's
    // wildcard ignores case.
    return ! isHiddenFile (f) && f.getFileExtension() == ".preset";
}

void PresetTagCache::markEntriesWithTags (const juce::Array<juce::Identifier>& requiredTags)
{
    for (auto& e : entries)
    {
        // Starting from true drops the mark of an earlier call. With A and C required, an entry
        // tagged A and B passes A, fails C and stays false.
        e.shouldShow = true;

        for (const auto& t : requiredTags)
            e.shouldShow = e.shouldShow && e.tags.contains (t);
    }
}

juce::Array<juce::int64> PresetTagCache::getMarkedHashes() const
{
    juce::Array<juce::int64> hashes;

    for (const auto& e : entries)
        if (e.shouldShow)
            hashes.add (e.hash);

    // Sorted, so the result does not depend on the order in which the folder search found the
    // files.
    hashes.sort();
    return hashes;
}

void PresetTagCache::rebuild (bool force)
{
    if (! force && ! dirty)
        return;

    entries.clear();

    if (rootFolder.isDirectory())
    {
        for (const auto& f : rootFolder.findChildFiles (juce::File::findFiles, true, "*.preset", juce::File::FollowSymlinks::noCycles))
        {
            if (! isListedPresetFile (f))
                continue;

            Entry e;
            // The hash is of the full path, so a lookup has to hash the full path too, not the
            // file name.
            e.hash = f.getFullPathName().hashCode64();

            // An Identifier must not be made from an empty string, hence the test on each token.
            for (const auto& t : readPresetFileTags (f))
                if (t.isNotEmpty())
                    e.tags.add (juce::Identifier (t));

            entries.add (std::move (e));
        }
    }

    // Cleared even when the root is no folder: the cache then stays empty until a forced rebuild
    // or a new root folder.
    dirty = false;
}
} // namespace norvo
