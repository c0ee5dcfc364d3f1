/*
 * Reads, writes, filters, lists and names user preset files on disk. XML output goes through
 * writeXmlDocument(), which fills a temporary file and then swaps it in, so tag and note edits and
 * whole presets are saved the same way. Changing a tag or note parses the file, sets one root
 * attribute and writes the full document back. extractUserPresets() walks a tree of embedded
 * presets recursively, and both it and resolveNewPresetName() let ContainedPath decide whether a
 * name stays inside its folder.
 */
#include "engine/resources/PresetFileHelpers.h"

#include "engine/core/controller/PresetTagCache.h"
#include "base/ContainedPath.h"
#include "base/TextValidation.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/UserPresetFileKeys.h"

namespace norvo
{
namespace
{
juce::XmlElement::TextFormat presetFormat()
{
    juce::XmlElement::TextFormat f;
    f.customEncoding = "UTF-8";
    f.lineWrapLength = 60;
    f.newLineChars = "\n";
    return f;
}

// Null both for a missing file and for one that does not parse; the parser's message is dropped.
std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;

    juce::String error;
    return parseCheckedXmlFile (file, error);
}

void setRootAttribute (const juce::File& file, const juce::Identifier& name, const juce::String& value)
{
    if (auto xml = readPresetXml (file))
    {
        xml->setAttribute (name, value);
        writeXmlDocument (*xml, file);
    }
}
// Every piece of the "RequiredExpansions" list must be matched by one available expansion.
bool hasRequiredExpansions (const juce::File& f, const juce::StringArray& available)
{
    juce::MemoryBlock bytes;

    // A file that can't be read or isn't valid UTF-8 counts as requiring nothing, so it stays in
    // the list.
    if (! f.loadFileAsData (bytes) || ! isValidUtf8 (bytes.getData(), bytes.getSize()))
        return true;

    const auto list = findRootAttribute (static_cast<const char*> (bytes.getData()), bytes.getSize(),
                                         "RequiredExpansions");

    if (! list.has_value())
        return true;

    juce::StringArray pieces;

    for (const auto& piece : juce::StringArray::fromTokens (*list, ";", ""))
        if (piece.trim().isNotEmpty())
            pieces.add (piece);

    // Each available name strikes out one equal piece, with case counting; a name not in the list
    // gives index -1, which remove() ignores. For "A;B" with only B available, A is left and the
    // result is false.
    for (const auto& name : available)
        pieces.remove (pieces.indexOf (name, false));

    return pieces.isEmpty();
}
} // namespace

juce::Result writeXmlDocument (const juce::XmlElement& xml, const juce::File& target)
{
    if (target.isDirectory())
        return juce::Result::fail ("Can't write " + target.getFullPathName() + ": it is a folder");

    // The temporary file deletes itself when this object goes, so the early returns below leave no
    // stray file behind.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    {
        // The inner scope closes the stream before the swap, since Windows will not replace or
        // move a file that is still open.
        juce::FileOutputStream out (temp.getFile());

        if (! out.openedOk())
            return juce::Result::fail ("Can't write " + target.getFullPathName() + ": "
                                       + out.getStatus().getErrorMessage());

        xml.writeTo (out, presetFormat());
        // Output is buffered, so a full disk may show only after the flush; the status is checked
        // after it.
        out.flush();

        if (out.getStatus().failed())
            return juce::Result::fail ("Can't write " + target.getFullPathName() + ": "
                                       + out.getStatus().getErrorMessage());
    }

    if (! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Can't replace " + target.getFullPathName());

    return juce::Result::ok();
}

juce::StringArray readPresetFileTags (const juce::File& file)
{
    return PresetTagCache::readPresetFileTags (file);
}

void writePresetFileTags (const juce::File& file, const juce::StringArray& tags)
{
    setRootAttribute (file, UserPresetFileKeys::Tags, tags.joinIntoString (";"));
}

juce::String readPresetFileNotes (const juce::File& file)
{
    if (auto xml = readPresetXml (file))
        return xml->getStringAttribute (UserPresetFileKeys::Notes);

    return {};
}

void writePresetFileNotes (const juce::File& file, const juce::String& notes)
{
    setRootAttribute (file, UserPresetFileKeys::Notes, notes);
}

juce::Result writePresetDocument (const juce::ValueTree& preset, const juce::File& target)
{
    auto xml = preset.createXml();

    if (xml == nullptr)
        return juce::Result::fail ("Can't write the preset " + target.getFullPathName() + ": there is no preset state");

    return writeXmlDocument (*xml, target);
}

juce::Array<juce::File> filterPresetFileList (const juce::Array<juce::File>& files,
                                              const std::optional<juce::StringArray>& availableExpansions)
{
    juce::Array<juce::File> result;

    for (const auto& f : files)
    {
        const bool isFolder = f.isDirectory();

        if (! isFolder && ! PresetTagCache::isListedPresetFile (f))
            continue;

        // Checked last because it reads the file's content. An empty list still drops a preset
        // that has a requirement; only a list that is not given at all turns the test off.
        if (! isFolder && availableExpansions.has_value() && ! hasRequiredExpansions (f, *availableExpansions))
            continue;

        result.add (f);
    }

    return result;
}

juce::Result extractUserPresets (const juce::ValueTree& entries, const juce::File& folder, juce::StringArray& refused)
{
    for (const auto& entry : entries)
    {
        const auto name = entry[UserPresetFileKeys::FileName].toString();
        const bool isFolder = (bool) entry[UserPresetFileKeys::isDirectory];

        if (isFolder && name.isEmpty())
            continue;

        juce::File target;

        // Names are resolved against the direct parent folder, not the top one. A refused folder's
        // children are skipped without being listed in refused.
        if (ContainedPath::resolve (folder, isFolder ? name : name + UserPresetFileKeys::fileExtension, target).failed())
        {
            refused.add (name);
            continue;
        }

        // Folder entries recurse with the same refused list, so names from all depths end up
        // together. A file entry without a child still produces a file, an empty one.
        if (isFolder)
        {
            if (auto r = target.createDirectory(); r.failed())
                return juce::Result::fail ("Can't create the folder " + target.getFullPathName() + ": " + r.getErrorMessage());

            if (auto r = extractUserPresets (entry, target, refused); r.failed())
                return r;
        }
        else if (entry.getNumChildren() > 0)
        {
            if (auto r = writePresetDocument (entry.getChild (0), target); r.failed())
                return r;
        }
        else if (! target.replaceWithText ({}))
        {
            return juce::Result::fail ("Can't write the preset " + target.getFullPathName());
        }
    }

    return juce::Result::ok();
}
juce::StringArray listUserPresetNames (const juce::File& folder)
{
    juce::StringArray names;

    if (! folder.isDirectory())
        return names;

    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, UserPresetFileKeys::fileWildcard, juce::File::FollowSymlinks::noCycles))
    {
        if (! PresetTagCache::isListedPresetFile (f))
            continue;

        // Only the file's own extension goes: a folder may hold it in its name.
        const auto path = f.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
        names.add (path.dropLastCharacters (UserPresetFileKeys::fileExtension.length()));
    }

    return names;
}

juce::Result resolveNewPresetName (const juce::File& folder, const juce::String& name, const juce::String& extension, juce::File& target)
{
    // Cleared first, so a name refused by the checks below leaves no earlier path in target.
    target = juce::File();
    // The trimmed copy serves the empty and leading-dot tests only; later checks and the final
    // path use the name as typed, spaces included.
    const auto trimmed = name.trim();
    const auto refusedBecause = [&name] (const juce::String& why) {
        return juce::Result::fail ("The name \"" + name + "\" can't be used for a preset file or folder: " + why);
    };

    if (trimmed.isEmpty())
        return refusedBecause ("it is empty");

    // A leading dot hides the file: no list would show the preset again.
    if (trimmed.startsWithChar ('.'))
        return refusedBecause ("it starts with a dot, which would hide the file");

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c < 32 || c == 127)
            return refusedBecause ("it holds a control character");

        // The characters no file name on every system may hold.
        if (juce::String ("/\\:*?\"<>|#@,;^").containsChar (c))
            return refusedBecause ("the character \"" + juce::String::charToString (c) + "\" is not allowed in a name");
    }

    // createLegalFileName() strips characters the loop has already refused and shortens long
    // names, so only length can make a difference here.
    if (name != juce::File::createLegalFileName (name))
        return refusedBecause ("it is too long for a file name");

    return ContainedPath::resolve (folder, name + extension, target);
}
} // namespace norvo
