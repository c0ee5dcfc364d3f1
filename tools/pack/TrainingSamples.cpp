/*
 * Gathers byte samples for training four compression dictionaries and writes them as numbered
 * files. Trees are serialised whole and again for each sub-tree worth keeping, scripts are also
 * split into paragraphs, and a list that stays too short is topped up with slices. Sample maps are
 * generated from a fixed seed rather than taken from the content. Each list ends up in a folder of
 * its own.
 */
#include "tools/pack/TrainingSamples.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/PoolHelpers.h"
#include "engine/resources/PoolKeys.h"
#include "frontend/ExternalFileKeys.h"

namespace brindle::pack
{
namespace
{
using namespace norvo;

// Smaller pieces teach the trainer nothing but bias its statistics.
constexpr size_t minimumSampleSize = 16;

// What brindle-zdict asks for, with one to spare.
constexpr int minimumSampleCount = 8;

// The instrument follows index % 6 and the microphone count index % 3, so 24 maps give each of the
// six instruments four maps, with the same number of microphones each time.
constexpr int numGeneratedSampleMaps = 24;
constexpr juce::int64 sampleMapSeed = 0x42524e44; // "BRND"

// Discards blocks under 16 bytes silently, so callers cannot assume that the list has grown.
void addSample (juce::Array<juce::MemoryBlock>& list, juce::MemoryBlock block)
{
    if (block.getSize() >= minimumSampleSize)
        list.add (std::move (block));
}

// Adds the tree, then its descendants depth-first. Inner content therefore repeats: a grandchild's
// bytes occur in the samples of the root, its parent and itself. A child with neither properties
// nor children is left out, as it holds nothing but its type.
void addTreeSamples (juce::Array<juce::MemoryBlock>& list, const juce::ValueTree& tree)
{
    addSample (list, toBinary (tree));

    for (const auto& child : tree)
        if (child.getNumProperties() > 0 || child.getNumChildren() > 0)
            addTreeSamples (list, child);
}

// A small tree has too few sub-trees for the trainer: its bytes are then also cut into slices,
// which are the runs the dictionary should hold.
void addSlicesIfTooFew (juce::Array<juce::MemoryBlock>& list, const juce::MemoryBlock& whole)
{
    if (list.size() >= minimumSampleCount)
        return;

    // Integer division drops up to 7 bytes at the end: 1,003 bytes give 8 slices of 125 and leave
    // 3. A whole under 128 bytes gives slices under 16, which addSample() discards. Slices join
    // the samples already present, so a list of 5 can grow to 13.
    const auto sliceSize = whole.getSize() / (size_t) minimumSampleCount;

    for (int i = 0; i < minimumSampleCount; ++i)
        addSample (list,
                   juce::MemoryBlock (static_cast<const char*> (whole.getData()) + (size_t) i * sliceSize, sliceSize));
}

// Adds the full text, then each run of lines between blank ones.
void addTextSamples (juce::Array<juce::MemoryBlock>& list, const juce::String& text)
{
    addSample (list, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));

    juce::StringArray lines;
    lines.addLines (text);
    juce::String paragraph;

    // Runs one step past the last line, so that a final paragraph without a blank line after it is
    // added too. The size test comes first below and ends that step before a line is read.
    for (int i = 0; i <= lines.size(); ++i)
    {
        if (i == lines.size() || lines[i].trim().isEmpty())
        {
            // The length test keeps out a text that is a single paragraph and was already added
            // whole: "a\\nb" is rebuilt as "a\\nb\\n", 4 characters against 3, and skipped.
            if (paragraph.isNotEmpty() && paragraph.length() < text.length())
                addSample (list, juce::MemoryBlock (paragraph.toRawUTF8(), paragraph.getNumBytesAsUTF8()));

            paragraph.clear();
            continue;
        }

        paragraph << lines[i] << "\n";
    }
}

// Makes one plausible sample map with a sample per key zone, velocity layer and round-robin group.
// The result depends on the index and on the generator's state, which it advances.
juce::ValueTree createSampleMap (int index, juce::Random& random)
{
    using namespace SampleKeys;
    const juce::String names[] = { "Piano", "Strings", "Kit", "Pad", "Bass", "Choir" };
    const auto instrument = names[index % 6];
    const int numMics = 1 + index % 3;
    const int keySpan = 1 + random.nextInt (12);
    const int numVelocities = 1 + random.nextInt (4);
    const int numGroups = 1 + random.nextInt (3);
    const int firstKey = 21 + random.nextInt (24);
    // Spans up to eleven zones above the first key. The largest draw, 44 + 12 * 11 = 176, exceeds
    // the MIDI range and is cut to 127.
    const int lastKey = juce::jmin (127, firstKey + keySpan * (2 + random.nextInt (10)));

    juce::StringArray mics;

    for (int m = 0; m < numMics; ++m)
        mics.add (juce::StringArray { "Close", "Room", "Far" }[m]);

    // The microphone list ends in a separator as well: two microphones give "Close;Room;".
    juce::ValueTree map (SampleMapKeys::samplemap, { { SampleMapKeys::ID, instrument + juce::String (index) },
                                                     { SampleMapKeys::SaveMode, random.nextInt (3) },
                                                     { SampleMapKeys::RRGroupAmount, numGroups },
                                                     { SampleMapKeys::MicPositions, mics.joinIntoString (";") + ";" } });

    for (int key = firstKey; key <= lastKey; key += keySpan)
        for (int v = 0; v < numVelocities; ++v)
            for (int g = 1; g <= numGroups; ++g)
            {
                const auto base = PoolHelpers::Reference::projectFolderWildcard + instrument + "/" + instrument + "_" + juce::MidiMessage::getMidiNoteName (key, true, true, 3) + "_v" + juce::String (v + 1) + "_rr" + juce::String (g);
                // At least 20,000, so a loop starts at 10,000 or later, ends 100 before the
                // sample's end and leaves room for its 2,000 crossfade.
                const int length = 20000 + random.nextInt (200000);
                const bool loop = random.nextBool();

                // IDs count from 0, as the child count is read before the sample is appended.
                // Velocity layers join without gaps: three layers give 0-41, 42-84 and 85-127.
                // Braced lists are evaluated left to right, so moving a property that draws a
                // random number changes the data that follows.
                juce::ValueTree sample (SampleMapKeys::sample,
                                        { { ID, map.getNumChildren() },
                                          { Root, key + keySpan / 2 },
                                          { LoKey, key },
                                          { HiKey, juce::jmin (127, key + keySpan - 1) },
                                          { LoVel, v * 128 / numVelocities },
                                          { HiVel, (v + 1) * 128 / numVelocities - 1 },
                                          { RRGroup, g },
                                          { Volume, juce::roundToInt (random.nextFloat() * -6.0f * 10.0f) / 10.0 },
                                          { Pan, random.nextInt (21) - 10 },
                                          { Normalized, random.nextBool() },
                                          { NormalizedPeak, 0.5 + 0.5 * random.nextFloat() },
                                          { SampleStart, random.nextInt (200) },
                                          { SampleEnd, length },
                                          { LoopEnabled, loop },
                                          { LoopStart, loop ? length / 2 : 0 },
                                          { LoopEnd, loop ? length - 100 : 0 },
                                          { LoopXFade, loop ? 2000 : 0 } });

                // With one microphone the file name is a property of the sample; with several,
                // each gets a child tree with its own file name.
                if (numMics == 1)
                    sample.setProperty (FileName, base + ".wav", nullptr);
                else
                    for (const auto& mic : mics)
                        sample.appendChild ({ FileName, { { FileName, base + "_" + mic + ".wav" } } }, nullptr);

                map.appendChild (sample, nullptr);
            }

    return map;
}
} // namespace

TrainingSamples createTrainingSamples (const ContentSources& sources)
{
    TrainingSamples samples;
    addTreeSamples (samples.preset, sources.preset);
    addSlicesIfTooFew (samples.preset, toBinary (sources.preset));

    const auto externalFiles = createExternalFiles (sources);
    addTreeSamples (samples.javascript, externalFiles);

    // Scripts are added as plain text as well, besides the serialised tree, which gives the
    // trainer their paragraphs as separate samples.
    for (const auto& script : sources.scripts)
        addTextSamples (samples.javascript, script[ExternalFileKeys::Content].toString());

    // Comes after the script texts, so slices are cut only if tree and scripts together stayed
    // below the minimum.
    addSlicesIfTooFew (samples.javascript, toBinary (externalFiles));

    addTreeSamples (samples.userPreset, sources.userPresets);
    addSlicesIfTooFew (samples.userPreset, toBinary (sources.userPresets));

    // One generator runs through all maps, so each map depends on those before it, and changing
    // one changes its successors.
    juce::Random random (sampleMapSeed);

    for (int i = 0; i < numGeneratedSampleMaps; ++i)
        addTreeSamples (samples.sampleMap, createSampleMap (i, random));

    return samples;
}

// Writes each list to its own folder under target and stops at the first error, leaving the files
// written until then.
juce::Result writeTrainingSamples (const TrainingSamples& samples, const juce::File& target)
{
    const std::pair<const char*, const juce::Array<juce::MemoryBlock>*> folders[] = {
        { "preset", &samples.preset },
        { "javascript", &samples.javascript },
        { "userpreset", &samples.userPreset },
        { "samplemap", &samples.sampleMap },
    };

    for (const auto& [name, list] : folders)
    {
        const auto folder = target.getChildFile (name);
        // Removes the old folder first; otherwise a run with fewer samples would leave files of a
        // longer one among the new.
        folder.deleteRecursively();

        if (auto r = folder.createDirectory(); r.failed())
            return juce::Result::fail (folder.getFullPathName() + ": " + r.getErrorMessage());

        for (int i = 0; i < list->size(); ++i)
        {
            // Padding to four digits, as in sample-0007.bin, makes alphabetical order equal list
            // order up to 9999.
            const auto file = folder.getChildFile ("sample-" + juce::String (i).paddedLeft ('0', 4) + ".bin");

            if (! file.replaceWithData (list->getReference (i).getData(), list->getReference (i).getSize()))
                return juce::Result::fail (file.getFullPathName() + ": cannot be written");
        }
    }

    return juce::Result::ok();
}
} // namespace brindle::pack
