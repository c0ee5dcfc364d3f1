/*
 * Checks whether the audio files that sample maps refer to are present, and tells the handler and
 * the user the outcome. checkSampleMapReferences() lists the sample folder once, loads the pool's
 * sample maps and passes each map with content to checkSampleMap(), which returns an empty text
 * for a complete map or else names the first problem it met. Maps saved as monoliths are checked
 * by the names of their container files, others sample by sample against the prepared list.
 */
#include "engine/resources/PresetHandler.h"

#include "base/ContainedPath.h"
#include "base/SaturatingCast.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

#include "engine/resources/FullInstrumentExpansion.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/PoolKeys.h"

namespace norvo
{
juce::String PresetHandler::checkSampleMap (FileHandlerBase& handler, const juce::ValueTree& map,
                                            const juce::File& sampleFolder, const juce::SortedSet<juce::String>& sortedFiles)
{
    using Ref = PoolHelpers::Reference;

    if (! sampleFolder.isDirectory())
        return "Sample Root folder does not exist";

    // The count is the number of separators, so "Close;Room;" gives 2.
    const auto channels = map.getProperty (SampleMapKeys::MicPositions).toString().retainCharacters (";").length();
    // A map that reuses another map's monolith plays from that one's files, as the sampler finds them.
    const auto& idKey = map.hasProperty (MonolithInfoKeys::MonolithReference) ? MonolithInfoKeys::MonolithReference : SampleMapKeys::ID;
    // Slashes in the id are flattened: "Drums/Kick" looks for files named "Drums_Kick".
    const auto id = map.getProperty (idKey).toString().replaceCharacter ('/', '_');

    if (saturatingInt (map.getProperty (SampleMapKeys::SaveMode)) == 2)
    {
        // The files the sampler reads: a split monolith has one file per part for one microphone,
        // a lettered file per part and microphone for several.
        const auto numParts = juce::jlimit (0, 26, saturatingInt (map.getProperty (MonolithInfoKeys::MonolithSplitAmount)));
        juce::StringArray extensions;

        // One microphone split in 3 gives ch1, ch2, ch3; two microphones split in 2 give ch1a,
        // ch1b, ch2a, ch2b. Without a split the part loop still runs once, giving ch1, or ch1 and
        // ch2 with no letter.
        if (channels == 1)
            for (int part = 0; part < juce::jmax (1, numParts); ++part)
                extensions.add ("ch" + juce::String (part + 1));
        else
            for (int k = 1; k <= channels; ++k)
                for (int part = 0; part < juce::jmax (1, numParts); ++part)
                    extensions.add ("ch" + juce::String (k) + (numParts > 0 ? juce::String::charToString ((juce::juce_wchar) ('a' + part)) : juce::String()));

        for (const auto& extension : extensions)
        {
            // The sampler's rule for the same name: a plain name inside the folder, so an id
            // starting with "~" is not the home folder.
            const auto name = id + "." + extension;
            juce::File f;

            if (! ContainedPath::resolve (sampleFolder, name, f, ContainedPath::Access::read).wasOk())
                return name;

            if (! f.existsAsFile())
                return f.getFullPathName();
        }

        return {};
    }

    auto checkFileName = [&] (const juce::ValueTree& sample, bool warnAboutAbsolutePaths) -> juce::String {
        const Ref ref (handler.getHost(), sample.getProperty (SampleMapKeys::FileName).toString(),
                       FileHandlerBase::Samples);

        // An absolute path fails the map even when the file exists. Only the branch for several
        // microphones asks for the message box, and as the check stops at the first problem, a map
        // shows it at most once.
        if (ref.mode == Ref::AbsoluteFile)
        {
            if (warnAboutAbsolutePaths)
                handler.getHost().showMessageWindow ("Absolute File path detected",
                                                     "The sample " + ref.reference
                                                         + " is a absolute path which will not be resolved when using "
                                                           "the library on another system",
                                                     Error);
            return ref.reference;
        }

        // The set was filled with full paths, so this lookup needs no disk access per sample.
        if (sortedFiles.indexOf (ref.file.getFullPathName()) < 0)
            return ref.file.getFullPathName();

        return {};
    };

    for (const auto& sample : map)
    {
        // With one microphone the file name sits on the sample itself, otherwise on each of its
        // children.
        if (channels == 1)
        {
            if (auto e = checkFileName (sample, false); e.isNotEmpty())
                return e;

            continue;
        }

        for (const auto& channel : sample)
            if (auto e = checkFileName (channel, true); e.isNotEmpty())
                return e;
    }

    return {};
}

juce::String PresetHandler::checkSampleMapReferences (FileHandlerBase& handler)
{
    const auto sampleFolder = handler.getSubDirectory (FileHandlerBase::Samples);

    juce::SortedSet<juce::String> files;

    if (sampleFolder.isDirectory())
        for (const auto& f : sampleFolder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
            files.add (f.getFullPathName());

    juce::String lastError;
    int numComplete = 0;

    // A whole-instrument expansion brings its own sample maps.
    FileHandlerBase* poolOwner = &handler;

    if (auto* expansions = handler.getHost().getExpansionHandler())
        if (auto* e = FullInstrumentExpansion::getCurrentFullExpansion (*expansions))
            poolOwner = e;

    if (auto* collection = poolOwner->getPoolCollection())
    {
        auto& pool = collection->getSampleMapPool();
        // Loaded first because the loop below counts only loaded maps.
        pool.loadAllFilesFromDataProvider();

        for (int i = 0; i < pool.getNumLoadedFiles(); ++i)
        {
            const auto entry = pool.loadFromReference (pool.getReference (i), PoolHelpers::FindOrLoadStrong);

            // Empty or invalid maps count neither as complete nor as failed. If no map is left to
            // check, lastError stays empty and the samples are reported as found.
            if (entry.getData() == nullptr || ! entry.getData()->isValid() || entry.getData()->getNumChildren() == 0)
                continue;

            // A later failure overwrites an earlier one, so with three incomplete maps the third
            // is reported.
            if (auto e = checkSampleMap (handler, *entry.getData(), sampleFolder, files); e.isNotEmpty())
                lastError = e;
            else
                ++numComplete;
        }
    }

    // A partly installed library counts as found: one complete sample map is enough.
    const auto result = numComplete > 0 ? juce::String() : lastError;
    handler.setSamplesFound (result.isEmpty());

    if (result.isNotEmpty())
        setAsyncStatusMessage (handler.getHost(), sampleDirectoryNotFoundState, "The sample " + result + " was not found.");

    return result;
}

} // namespace norvo
