// brindle-pack-export: reads the product's readable sources and writes the samples the
// dictionaries are trained from.
//
//   brindle-pack-export <resources folder> <content folder> <product version>
//
// The content folder is written whole into a temporary sibling first: a failure leaves the
// previous one untouched. The file "manifest" inside it lists the samples.

#include "tools/pack/TrainingSamples.h"

#include <iostream>

namespace
{
juce::Result run (const juce::File& resources, const juce::File& content, const juce::String& version)
{
    using namespace brindle::pack;
    ContentSources sources;

    if (auto r = readContentSources (resources, version, sources); r.failed())
        return r;

    const auto samples = createTrainingSamples (sources);
    const auto temporary = content.getSiblingFile (content.getFileName() + ".writing");
    temporary.deleteRecursively();

    auto result = writeTrainingSamples (samples, temporary);

    if (result.wasOk())
    {
        juce::String manifest;
        manifest << "preset " << samples.preset.size() << "\njavascript " << samples.javascript.size()
                 << "\nuserpreset " << samples.userPreset.size() << "\nsamplemap " << samples.sampleMap.size() << "\n";

        if (! temporary.getChildFile ("manifest").replaceWithText (manifest))
            result = juce::Result::fail (temporary.getFullPathName() + ": cannot be written");
    }

    if (result.wasOk() && ! (content.deleteRecursively() && temporary.moveFileTo (content)))
        result = juce::Result::fail (content.getFullPathName() + ": cannot be replaced");

    temporary.deleteRecursively();
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: brindle-pack-export <resources folder> <content folder> <product version>\n";
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (auto r = run (cwd.getChildFile (argv[1]), cwd.getChildFile (argv[2]), argv[3]); r.failed())
    {
        std::cerr << "brindle-pack-export: " << r.getErrorMessage() << "\n";
        return 1;
    }

    return 0;
}
