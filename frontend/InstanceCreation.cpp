#include "frontend/InstanceCreation.h"

#include "codec/zstd/DictionaryProviders.h"
#include "codec/zstd/ZCompressor.h"
#include "engine/core/controller/SampleManager.h"
#include "base/ValueTreeReader.h"
#include "engine/resources/PresetFileHelpers.h"
#include "frontend/EmbeddedResources.h"
#include "panels/docs/MarkdownHooks.h"

namespace norvo
{
namespace
{
// The embedded trees are compressed at the level the exporter uses.
template <typename Provider>
juce::Result expandTree (const EmbeddedBytes& bytes, juce::ValueTree& tree)
{
    const juce::MemoryBlock block (bytes.data, bytes.size);
    juce::MemoryBlock expanded;
    zstd::ZCompressor<Provider> compressor;

    if (auto r = compressor.expand (block, expanded); r.failed())
        return r;

    juce::String error;
    tree = ValueTreeReader::read (expanded.getData(), expanded.getSize(), error);
    return tree.isValid() ? juce::Result::ok() : juce::Result::fail (error);
}
} // namespace

// The pools read the embedded arrays where they lie; a pool the build leaves out is empty.
static std::unique_ptr<juce::InputStream> openPool (const EmbeddedBytes& bytes)
{
    if (bytes.isEmpty())
        return FrontendProcessor::createEmptyPoolStream();

    return std::make_unique<juce::MemoryInputStream> (bytes.data, bytes.size, false);
}

const EmbeddedContent& getEmbeddedContent()
{
    static const EmbeddedContent content = [] {
        namespace R = EmbeddedResources;
        EmbeddedContent c;
        c.preset = { R::preset, R::presetSize };
        c.images = { R::images, R::imagesSize };
        c.audioFiles = { R::audioFiles, R::audioFilesSize };
        c.sampleMaps = { R::sampleMaps, R::sampleMapsSize };
        c.midiFiles = { R::midiFiles, R::midiFilesSize };
        c.externalFiles = { R::externalFiles, R::externalFilesSize };
        c.userPresets = { R::userPresets, R::userPresetsSize };

        for (int i = 0; R::networkIds[i] != nullptr; ++i)
            c.networks.add ({ R::networkIds[i], R::networkData[i] });

        return c;
    }();

    return content;
}

UnpackedContent unpackEmbeddedContent (const EmbeddedContent& content)
{
    UnpackedContent result;

    if (! content.preset.isEmpty())
        if (auto r = expandTree<PresetDictionaryProvider> (content.preset, result.preset); r.failed())
        {
            result.preset = {};
            result.errors.add ("The module tree can't be unpacked: " + r.getErrorMessage());
        }

    if (! content.externalFiles.isEmpty())
        if (auto r = expandTree<JavascriptDictionaryProvider> (content.externalFiles, result.externalFiles); r.failed())
        {
            result.externalFiles = {};
            result.errors.add ("The external files can't be unpacked: " + r.getErrorMessage());
        }

    return result;
}

juce::Result installFactoryPresets (const EmbeddedBytes& userPresets, const juce::File& folder)
{
    // A build without factory presets leaves the folder to the first one that has them.
    if (userPresets.isEmpty() || folder == juce::File() || folder.isDirectory())
        return juce::Result::ok();

    // The move below would replace it: it is the user's, not ours.
    if (folder.exists())
        return juce::Result::fail ("The factory presets were not installed: " + folder.getFullPathName() + " is a file");

    juce::ValueTree entries;

    if (auto r = expandTree<UserPresetDictionaryProvider> (userPresets, entries); r.failed())
        return juce::Result::fail ("The factory presets can't be unpacked: " + r.getErrorMessage());

    const auto temporary = folder.getSiblingFile (folder.getFileName() + ".unpacking");
    temporary.deleteRecursively();

    auto fail = [&] (const juce::String& message) {
        temporary.deleteRecursively();
        return juce::Result::fail (message);
    };

    if (auto r = temporary.createDirectory(); r.failed())
        return fail ("The folder " + temporary.getFullPathName() + " can't be created: " + r.getErrorMessage());

    juce::StringArray refused;

    if (auto r = extractUserPresets (entries, temporary, refused); r.failed())
        return fail ("The factory presets can't be written: " + r.getErrorMessage());

    if (! temporary.moveFileTo (folder))
        return fail ("The folder " + folder.getFullPathName() + " can't be created");

    if (! refused.isEmpty())
        return juce::Result::fail ("The factory presets whose names lead outside the preset folder were left out: "
                                   + refused.joinIntoString (", "));

    return juce::Result::ok();
}

std::unique_ptr<FrontendProcessor> createInstance (const EmbeddedContent& content, juce::StringArray& errors)
{
    // Modules that host networks look them up while the tree is built.
    project::Factory::install (content.networks);

    // Message boxes and node comments draw markdown through the renderer.
    MarkdownHooks::install();

    auto unpacked = unpackEmbeddedContent (content);
    errors.addArray (unpacked.errors);

    if (auto r = installFactoryPresets (content.userPresets, getUserPresetDirectory()); r.failed())
        errors.add (r.getErrorMessage());

    FrontendProcessor::StartupContent startup;
    startup.preset = unpacked.preset;
    startup.externalFiles = unpacked.externalFiles;
    startup.images = openPool (content.images);
    startup.audioFiles = openPool (content.audioFiles);
    startup.sampleMaps = openPool (content.sampleMaps);
    startup.midiFiles = openPool (content.midiFiles);

    auto processor = std::make_unique<FrontendProcessor> (std::move (startup));

    // The processor logged its own.
    for (const auto& e : errors)
        processor->getDebugLogger().logMessage (e);

    errors.addArray (processor->getStartupErrors());

    // Read again with the sample check, now that the sample maps are there. Without its samples
    // the instance is handed over suspended, and nothing preloads until they are installed.
    processor->readGeneralSettings (*processor, &processor->getFrontendHandler());
    const bool samplesFound = processor->getFrontendHandler().areSamplesFound();
    processor->suspendProcessing (! samplesFound);

    if (samplesFound)
        processor->getSampleManager().preloadEverything();

    return processor;
}
} // namespace norvo
