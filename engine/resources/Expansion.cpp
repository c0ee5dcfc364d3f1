/*
 * Runs one expansion folder: reads its info file into a property tree, fills in missing
 * properties, creates the sub-folders and loads pools from them. Until initialise has built the
 * data, the property getters answer empty values and setProperty does nothing. The properties are
 * guarded by dataLock, which is held for short copies and swaps and not for file access. The info
 * file's text is kept from each read or write, so that the destructor can tell whether the file on
 * disk is still the one this object knows.
 */
#include "engine/resources/Expansion.h"

#include "codec/vexa/NorvoLosslessAudioFormat.h"
#include "base/ContainedPath.h"
#include "base/TextValidation.h"
#include "engine/resources/ExpansionKeys.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/PresetFileHelpers.h"

namespace norvo
{
namespace
{
// Answers the references that loaded.
template <typename PoolType>
juce::Array<PoolHelpers::Reference> fillPoolFromFolder (Expansion& e, PoolType& pool, FileHandlerBase::SubDirectoryType type,
                                                        PoolHelpers::LookupMode mode)
{
    juce::Array<PoolHelpers::Reference> loaded;

    for (const auto& f : FileHandlerBase::findResourceFiles (e, type))
        if (const PoolHelpers::Reference ref (e.getHost(), f.getFullPathName(), type); pool.loadFromReference (ref, mode))
            loaded.add (ref);

    // Set even if some files failed to load; those are only missing from the returned list.
    pool.setFullyLoaded (true);
    return loaded;
}
} // namespace

Expansion::Data::Data (const juce::File& rootFolder, juce::ValueTree properties) : v (std::move (properties))
{
    using namespace ExpansionKeys;
    const std::pair<juce::Identifier, juce::String> defaults[] = {
        { Name, rootFolder.getFileName() },
        { Version, defaultVersion },
        { ProjectName, BRINDLE_PRODUCT_NAME },
        { ProjectVersion, BRINDLE_VERSION_STRING },
        { Tags, {} },
    };

    // Fills in only what is absent: a property that is present but empty keeps its empty value. A
    // ValueTree copy refers to the same node, so the caller's tree gains the defaults too.
    for (const auto& [id, value] : defaults)
        if (! v.hasProperty (id))
            v.setProperty (id, value, nullptr);
}

Expansion::Expansion (ResourceHost& h, const juce::File& rootFolder) : FileHandlerBase (h), root (rootFolder)
{
    createPoolCollection();
    formats.registerBasicFormats();
    // The manager takes ownership of the format; false keeps it from becoming the default one.
    formats.registerFormat (new vexa::NorvoLosslessAudioFormat(), false);
}

Expansion::~Expansion()
{
    leaveFolderAnswers();

    // Properties changed at run time are kept; a file the user has to repair, or one replaced on
    // disk since it was read (an updated pack), is not touched.
    const auto infoFile = root.getChildFile (ExpansionKeys::infoFileName);

    // The text comparison comes last, so the file is read only when the cheaper checks have
    // passed.
    if (root.isDirectory() && infoFile.existsAsFile() && infoFileReadable && infoFile.loadFileAsString() == infoFileText)
        writeInfoFile();

    // Turns the weak references to this object null before its members are destroyed.
    masterReference.clear();
}

juce::Array<FileHandlerBase::SubDirectoryType> Expansion::getSubDirectoryIds() const
{
    return { AdditionalSourceCode, Images, AudioFiles, SampleMaps, MidiFiles, Samples, UserPresets };
}

juce::ValueTree Expansion::getEmbeddedNetwork (const juce::String& networkId)
{
    // Networks come from the project, not from the expansion's folder; without a project handler
    // the tree is invalid.
    auto* project = getHost().getProjectFileHandler();
    return project != nullptr ? project->getEmbeddedNetwork (networkId) : juce::ValueTree();
}

juce::Result Expansion::initialise()
{
    // A folder the user deleted stays deleted: making its sub-folders would bring it back empty.
    if (! root.isDirectory())
        return juce::Result::fail ("The expansion folder " + root.getFullPathName() + " does not exist");

    const auto infoFile = root.getChildFile (ExpansionKeys::infoFileName);
    juce::ValueTree properties;
    // A missing file counts as readable, so a new folder gets an info file below. Only a file that
    // exists but yields no valid tree clears this.
    bool readable = true;

    if (infoFile.existsAsFile())
    {
        const auto text = infoFile.loadFileAsString();

        {
            const juce::ScopedLock sl (dataLock);
            infoFileText = text;
        }

        juce::String error;

        if (auto xml = parseCheckedXmlFile (infoFile, error))
            properties = juce::ValueTree::fromXml (*xml);

        readable = properties.isValid();
    }

    if (! properties.isValid())
        properties = juce::ValueTree (ExpansionKeys::ExpansionInfo);

    {
        // Built before the lock is taken. After the swap newData holds the old data, and being
        // declared before the lock it is destroyed after the lock is released.
        auto newData = std::make_unique<Data> (root, properties);
        const juce::ScopedLock sl (dataLock);
        std::swap (data, newData);
        infoFileReadable = readable;
    }

    // An unreadable file is left as it is for the user to repair; the defaults then live in memory
    // only.
    if (readable)
        writeInfoFile();

    for (const auto* folder : { "Samples", "AdditionalSourceCode", "AudioFiles", "Images", "SampleMaps", "MidiFiles", "UserPresets" })
        root.getChildFile (folder).createDirectory();

    // Runs once the folders exist, so the table can find them, and before the pools load from
    // them.
    rebuildSubDirectoryTable();

    if (auto* pools = getPoolCollection())
    {
        // Only sample maps and MIDI files are loaded here; images and audio files are left to
        // reloadPoolFromFolder.
        pools->getSampleMapPool().loadAllFilesFromDirectory();
        pools->getMidiFilePool().loadAllFilesFromDirectory();
    }

    return juce::Result::ok();
}

juce::String Expansion::getExpansionTypeName (int type)
{
    return type == FileBased ? "FileBased" : juce::String();
}

juce::String Expansion::getProperty (const juce::Identifier& id) const
{
    const juce::ScopedLock sl (dataLock);
    return data != nullptr ? data->v[id].toString() : juce::String();
}

juce::String Expansion::getName() const
{
    return getProperty (ExpansionKeys::Name);
}

juce::String Expansion::getWildcard() const
{
    // Built from the Name property at each call: a name of "Pads" gives "{EXP::Pads}", and
    // renaming the expansion changes the wildcard.
    return "{EXP::" + getName() + "}";
}

juce::ValueTree Expansion::getPropertyTree() const
{
    const juce::ScopedLock sl (dataLock);
    // A deep copy, so the caller can read or change it without the lock and without touching the
    // live properties.
    return data != nullptr ? data->v.createCopy() : juce::ValueTree();
}

// Changes memory only; the value reaches the disk with the next writeInfoFile, at the latest in
// the destructor if its checks pass.
void Expansion::setProperty (const juce::Identifier& id, const juce::var& value)
{
    const juce::ScopedLock sl (dataLock);

    if (data != nullptr)
        data->v.setProperty (id, value, nullptr);
}

juce::Array<PoolHelpers::Reference> Expansion::reloadPoolFromFolder (SubDirectoryType type)
{
    auto* pools = getPoolCollection();

    if (pools == nullptr)
        return {};

    constexpr auto mode = PoolHelpers::ReloadStrong;

    switch (type)
    {
        case Images: return fillPoolFromFolder (*this, pools->getImagePool(), type, mode);
        case AudioFiles: return fillPoolFromFolder (*this, pools->getAudioSampleBufferPool(), type, mode);
        case SampleMaps: return fillPoolFromFolder (*this, pools->getSampleMapPool(), type, mode);
        case MidiFiles: return fillPoolFromFolder (*this, pools->getMidiFilePool(), type, mode);
        // The other folder types have no pool to fill here and give an empty list.
        default: return {};
    }
}

PoolHelpers::Reference Expansion::createReferenceForFile (const juce::String& relativePath, SubDirectoryType type)
{
    juce::File file;

    // A path that does not resolve inside the type's folder gives an empty reference, so callers
    // have to check the result.
    if (ContainedPath::resolve (getSubDirectory (type), relativePath, file, ContainedPath::Access::read).failed())
        return {};

    return PoolHelpers::Reference (getHost(), file.getFullPathName(), type);
}

juce::Result Expansion::writeInfoFile()
{
    // With a packed info or project file present, or no folder at all, nothing is written and the
    // result is still ok, so callers cannot take ok as proof of a write.
    if (root.getChildFile (ExpansionKeys::packedInfoFileName).existsAsFile()
        || root.getChildFile (ExpansionKeys::packedProjectFileName).existsAsFile() || ! root.isDirectory())
        return juce::Result::ok();

    const auto target = root.getChildFile (ExpansionKeys::infoFileName);

    auto written = juce::Result::ok();

    // getPropertyTree takes the lock and returns a copy, so the XML is built and written without
    // holding it.
    if (auto xml = getPropertyTree().createXml())
        written = writeXmlDocument (*xml, target);
    else if (! target.replaceWithText ({}))
        written = juce::Result::fail ("Can't write " + target.getFullPathName());

    if (written.wasOk())
    {
        // Read back from disk instead of kept from the XML, so the destructor compares text that
        // was loaded in the same way. After a failed write the old text stays.
        const auto text = target.loadFileAsString();
        const juce::ScopedLock sl (dataLock);
        infoFileText = text;
    }

    return written;
}
} // namespace norvo
