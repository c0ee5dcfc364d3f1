/*
 * Reads a product's resources folder into a ContentSources, checks it, and builds the trees that
 * are embedded from it. readContentSources comes first: it fills the struct step by step and stops
 * at the first fault. createExternalFiles and checkReferences then work from the struct alone and
 * leave it unchanged. The check gathers the names used by the module tree, user presets and
 * scripts and compares them with what the folder and the caller's pool hold. toBinary turns a
 * finished tree into bytes.
 */
#include "tools/pack/ContentSources.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/resources/PoolHelpers.h"
#include "engine/resources/UserPresetFileKeys.h"
#include "frontend/ExternalFileKeys.h"
#include "scripting/api/ScriptProcessorKeys.h"
#include "tools/pack/XmlSourceReader.h"

namespace brindle::pack
{
namespace
{
using namespace norvo;

// The bank's folder name and the preset's file name without its extension; readUserPresets needs
// both to match exactly.
const juce::String defaultPresetBank { "FACTORY" };
const juce::String defaultPresetName { "FACTORY" };

// Looks at one level only. The sort matters because a directory listing has no fixed order, and
// the output trees follow this one. A folder that does not exist gives an empty list, which is why
// networks and images may be absent.
juce::Array<juce::File> sortedFiles (const juce::File& folder, const juce::String& pattern,
                                     int what = juce::File::findFiles)
{
    auto files = folder.findChildFiles (what, false, pattern, juce::File::FollowSymlinks::no);
    files.removeIf ([] (const juce::File& f) { return f.isHidden() || f.getFileName().startsWithChar ('.'); });
    files.sort();
    return files;
}

juce::Result fail (const juce::File& file, const juce::File& root, const juce::String& what)
{
    return juce::Result::fail (describeSource (file, root) + ": " + what);
}

juce::Result readPreset (ContentSources& s)
{
    const auto file = s.folder.getChildFile ("Preset.xml");

    // Tested before parsing so that a missing file gets its own message.
    if (! file.existsAsFile())
        return fail (file, s.folder, "the module tree is missing");

    if (auto r = readXmlTree (file, s.folder, s.preset); r.failed())
        return r;

    if (! s.preset.hasType (ProcessorKeys::Processor) || s.preset[ProcessorKeys::Type].toString().isEmpty())
        return fail (file, s.folder,
                     "the root element is <" + s.preset.getType().toString() + ">, not a <Processor> with a Type");

    return juce::Result::ok();
}

// File names in a folder are unique and each ID must equal its file name, so no two networks share
// an ID. For example, networks/echo.xml must hold a network whose ID is "echo", in the same case.
juce::Result readNetworks (ContentSources& s)
{
    for (const auto& file : sortedFiles (s.folder.getChildFile ("networks"), "*.xml"))
    {
        juce::ValueTree network;

        if (auto r = readXmlTree (file, s.folder, network); r.failed())
            return r;

        const auto id = file.getFileNameWithoutExtension();

        if (! network.hasType (patchgraph::NetworkKeys::Network))
            return fail (file, s.folder, "the root element is <" + network.getType().toString() + ">, not a <Network>");

        if (network[patchgraph::NetworkKeys::ID].toString() != id)
            return fail (file, s.folder,
                         "the network's ID \"" + network[patchgraph::NetworkKeys::ID].toString() + "\" differs from its file name \"" + id + "\"");

        // A network without children counts as a mere reference in collectReferences, so an
        // embedded one must bring its content.
        if (! network.getChildWithName (patchgraph::NetworkKeys::Node).isValid())
            return fail (file, s.folder, "the network has no root <Node>");

        s.networks.add (network);
    }

    return juce::Result::ok();
}

juce::Result readScripts (ContentSources& s)
{
    const auto root = s.folder.getChildFile ("scripts");
    // Made even when there are no scripts, so that createExternalFiles has a valid tree to copy.
    s.scripts = juce::ValueTree (ExternalFileKeys::ExternalScripts);

    // Searches subfolders too, unlike sortedFiles.
    auto files = root.findChildFiles (juce::File::findFiles, true, "*.js", juce::File::FollowSymlinks::no);
    files.sort();

    for (const auto& file : files)
    {
        juce::String text;

        if (auto r = readTextSource (file, s.folder, text); r.failed())
            return r;

        // The name is the path below scripts/ with forward slashes on every platform:
        // scripts/ui/Knob.js becomes "ui/Knob.js", the form an include must use to be found by
        // checkReferences.
        s.scripts.appendChild (
            { ExternalFileKeys::Script,
              { { ExternalFileKeys::FileName, file.getRelativePathFrom (root).replaceCharacter ('\\', '/') },
                { ExternalFileKeys::Content, text } } },
            nullptr);
    }

    return juce::Result::ok();
}

juce::Result readPresetFile (ContentSources& s, const juce::File& file, const juce::String& version,
                             juce::ValueTree& preset)
{
    if (auto r = readXmlTree (file, s.folder, preset); r.failed())
        return r;

    if (! preset.hasType (UserPresetKeys::Preset))
        return fail (file, s.folder, "the root element is <" + preset.getType().toString() + ">, not a <Preset>");

    // Replaces any version the file itself states.
    preset.setProperty (UserPresetFileKeys::Version, version, nullptr);
    return juce::Result::ok();
}

// Calls itself for each subfolder, so banks nest to any depth. Within a folder, banks come before
// presets, each group sorted. An entry joins its parent only once everything below it has been
// read without a fault.
juce::Result readUserPresetFolder (ContentSources& s, const juce::File& folder, const juce::String& version,
                                   juce::ValueTree& parent)
{
    using namespace UserPresetFileKeys;

    for (const auto& bank : sortedFiles (folder, "*", juce::File::findDirectories))
    {
        juce::ValueTree entry (Bank, { { FileName, bank.getFileName() }, { isDirectory, true } });

        if (auto r = readUserPresetFolder (s, bank, version, entry); r.failed())
            return r;

        parent.appendChild (entry, nullptr);
    }

    for (const auto& file : sortedFiles (folder, fileWildcard))
    {
        juce::ValueTree preset;

        if (auto r = readPresetFile (s, file, version, preset); r.failed())
            return r;

        juce::ValueTree entry (PresetFile, { { FileName, file.getFileNameWithoutExtension() }, { isDirectory, false } });
        // The preset is the entry's only child; readUserPresets fetches it with getChild (0).
        entry.appendChild (preset, nullptr);
        parent.appendChild (entry, nullptr);
    }

    return juce::Result::ok();
}

juce::Result readUserPresets (ContentSources& s, const juce::String& version)
{
    const auto root = s.folder.getChildFile ("UserPresets");
    s.userPresets = juce::ValueTree (UserPresetFileKeys::UserPresets);

    if (auto r = readUserPresetFolder (s, root, version, s.userPresets); r.failed())
        return r;

    // A lookup in an invalid tree gives another invalid tree, so a missing bank and a missing
    // preset both end at the one test below.
    const auto bank = s.userPresets.getChildWithProperty (UserPresetFileKeys::FileName, defaultPresetBank);
    const auto file = bank.getChildWithProperty (UserPresetFileKeys::FileName, defaultPresetName);

    if (! file.isValid())
        return fail (
            root.getChildFile (defaultPresetBank).getChildFile (defaultPresetName + UserPresetFileKeys::fileExtension),
            s.folder, "the default user preset is missing");

    // Shares its data with the node inside userPresets and is no copy, so a change to one shows in
    // the other.
    s.defaultPreset = file.getChild (0);
    return juce::Result::ok();
}

juce::Result readImages (ContentSources& s)
{
    const auto root = s.folder.getChildFile ("images");

    // Takes the top level only, so a file name alone identifies an image. Any other visible file
    // fails the read; the extension test ignores case, so "A.PNG" passes.
    for (const auto& file : sortedFiles (root, "*"))
    {
        if (! file.hasFileExtension ("png"))
            return fail (file, s.folder, "the image pool takes PNG files only");

        s.images.add (file);
    }

    return juce::Result::ok();
}

// What a source names: pooled resources, included scripts and embedded networks.
struct References
{
    // Each name is held once, in the order first met, which decides which missing name is
    // reported.
    juce::StringArray resources, scripts, networks;
};

// Project references in the string literals of a script text. A literal without a file
// extension is the start of a name built at run time and names nothing yet.
void collectLiterals (const juce::String& script, References& found)
{
    // Works on the raw text without parsing it, so names inside script comments count too.
    const auto& wildcard = PoolHelpers::Reference::projectFolderWildcard;

    for (int start = script.indexOf (wildcard); start >= 0; start = script.indexOf (start + 1, wildcard))
    {
        // The character before the wildcard tells which quote closes the literal. In
        // load("{PROJECT_FOLDER}a.png") the quote is at 5, the wildcard starts at 6 and the
        // closing quote is at 27, so characters 6 to 26 are taken.
        const auto quote = start > 0 ? script[start - 1] : 0;
        const auto end = script.indexOfChar (start, quote);

        if ((quote != '"' && quote != '\'') || end < 0)
            continue;

        const auto literal = script.substring (start, end);

        if (literal.fromFirstOccurrenceOf (wildcard, false, false).containsChar ('.'))
            found.resources.addIfNotAlreadyThere (literal);
    }

    // include("name"): names that start with "~" or "/" are read from disk.
    for (int start = script.indexOf ("include"); start >= 0; start = script.indexOf (start + 1, "include"))
    {
        // 7 is the length of "include". What follows must be an opening bracket, which rules out
        // "included", and a letter or digit in front rules out "myinclude".
        auto rest = script.substring (start + 7).trimStart();

        if (! rest.startsWithChar ('(') || (start > 0 && juce::CharacterFunctions::isLetterOrDigit (script[start - 1])))
            continue;

        rest = rest.substring (1).trimStart();
        const auto quote = rest[0];

        if (quote != '"' && quote != '\'')
            continue;

        // Without a closing quote the index is -1, the substring is empty and the test below drops
        // it. For "ui/Knob.js" the closing quote is at 11, which leaves characters 1 to 10.
        const auto name = rest.substring (1, rest.indexOfChar (1, quote));

        if (name.isNotEmpty() && ! name.startsWithChar ('~') && ! name.startsWithChar ('/'))
            found.scripts.addIfNotAlreadyThere (name);
    }
}

// Walks the whole tree and sorts each property by how its text begins. Text with neither prefix is
// scanned as script, which finds names in code stored in a property.
void collectReferences (const juce::ValueTree& tree, References& found)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto text = tree[tree.getPropertyName (i)].toString();

        // A value that starts with the wildcard is taken whole, even without a file extension,
        // where collectLiterals would skip it.
        if (text.startsWith (PoolHelpers::Reference::projectFolderWildcard))
            found.resources.addIfNotAlreadyThere (text);
        else if (text.startsWith (ScriptProcessorKeys::externalScriptMarker))
            found.scripts.addIfNotAlreadyThere (
                text.fromFirstOccurrenceOf (ScriptProcessorKeys::externalScriptMarker, false, false));
        else
            collectLiterals (text, found);
    }

    // A stored network without nodes is a reference to an embedded one.
    if (tree.hasType (ScriptProcessorKeys::Networks))
        for (const auto& network : tree)
            if (network.getNumChildren() == 0)
                found.networks.addIfNotAlreadyThere (network[ScriptProcessorKeys::NetworkId].toString());

    for (const auto& child : tree)
        collectReferences (child, found);
}
} // namespace

juce::String ContentSources::getImageReference (const juce::File& image)
{
    // The file name keeps its extension, since references are compared as whole strings.
    return PoolHelpers::Reference::projectFolderWildcard + image.getFileName();
}

juce::Result readContentSources (const juce::File& folder, const juce::String& productVersion, ContentSources& sources)
{
    // Clears what an earlier read left; the steps add to the lists and would otherwise double
    // them. After a failure the struct holds only what was read up to then.
    sources = {};
    sources.folder = folder;

    if (! folder.isDirectory())
        return juce::Result::fail (folder.getFullPathName() + ": the resources folder does not exist");

    // These steps share one signature, so they run from a list; the user presets also need the
    // version and follow separately.
    for (auto step : { readPreset, readNetworks, readScripts, readImages })
        if (auto r = step (sources); r.failed())
            return r;

    return readUserPresets (sources, productVersion);
}

juce::ValueTree createExternalFiles (const ContentSources& sources)
{
    using namespace ExternalFileKeys;
    juce::ValueTree external (ExternalFiles);
    // A ValueTree node has one parent at a time, so copies are appended here and below. Appending
    // the default preset itself would pull it out of userPresets.
    external.appendChild (sources.scripts.createCopy(), nullptr);
    external.appendChild (juce::ValueTree (CustomFonts), nullptr);
    external.appendChild (juce::ValueTree (MarkdownDocs), nullptr);

    juce::ValueTree networks (Networks);

    for (const auto& n : sources.networks)
        networks.appendChild (n.createCopy(), nullptr);

    external.appendChild (networks, nullptr);
    external.appendChild (juce::ValueTree (WebViewResources), nullptr);

    juce::ValueTree defaultPreset (DefaultPreset);
    defaultPreset.appendChild (sources.defaultPreset.createCopy(), nullptr);
    external.appendChild (defaultPreset, nullptr);
    return external;
}

// Both sides are compared as exact, case-sensitive strings, so pooledReferences must carry the
// wildcard prefix, as getImageReference writes it.
juce::Result checkReferences (const ContentSources& sources, const juce::StringArray& pooledReferences)
{
    juce::StringArray scripts, networks;

    for (const auto& script : sources.scripts)
        scripts.add (script[ExternalFileKeys::FileName].toString());

    for (const auto& network : sources.networks)
        networks.add (network[patchgraph::NetworkKeys::ID].toString());

    juce::Array<std::pair<juce::File, References>> found;
    found.add ({ sources.folder.getChildFile ("Preset.xml"), {} });
    collectReferences (sources.preset, found.getReference (0).second);
    found.add ({ sources.folder.getChildFile ("UserPresets"), {} });
    // All user presets are gathered under one entry, so a fault in any of them names the
    // UserPresets folder and not the single file.
    collectReferences (sources.userPresets, found.getReference (1).second);

    for (const auto& script : sources.scripts)
    {
        found.add (
            { sources.folder.getChildFile ("scripts").getChildFile (script[ExternalFileKeys::FileName].toString()), {} });
        // The reference is fetched again after each add, because growing the array can move its
        // elements.
        collectLiterals (script[ExternalFileKeys::Content].toString(), found.getReference (found.size() - 1).second);
    }

    // Each row ties a list in References to the names that satisfy it and to the end of the
    // message. A new kind of reference needs a member there and a row here.
    const std::tuple<juce::StringArray References::*, const juce::StringArray*, const char*> kinds[] = {
        { &References::resources, &pooledReferences, "no pooled image or audio file" },
        { &References::scripts, &scripts, "no script in scripts/" },
        { &References::networks, &networks, "no network in networks/" },
    };

    // Stops at the first missing name, taking the module tree first, then the user presets, then
    // the scripts in order.
    for (const auto& [file, references] : found)
        for (const auto& [list, known, what] : kinds)
            for (const auto& name : references.*list)
                if (! known->contains (name))
                    return fail (file, sources.folder, "\"" + name + "\" names " + what);

    return juce::Result::ok();
}

juce::MemoryBlock toBinary (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    // The stream allocates more than it has written and trims the block to the true size on flush,
    // so this must come before the block is returned.
    out.flush();
    return block;
}
} // namespace brindle::pack
