// brindle-pack: packs the product's content into the source that the front end compiles in.
//
//   brindle-pack <resources folder> <product version> <output.cpp>
//
// It checks the sources (XML, module and node types, the resources they name), generates the
// impulse responses, compresses the trees with the compiled-in dictionaries, writes the pool
// files with the pools' own writer, then unpacks and decodes all of it again. Only when every
// step succeeded is the output replaced, so a failure leaves no partial output behind.

#include "tools/pack/GeneratedSource.h"
#include "tools/pack/ModuleCheck.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
juce::Result run (const juce::File& resources, const juce::String& version, const juce::File& output)
{
    using namespace brindle::pack;
    ContentSources sources;

    if (auto r = readContentSources (resources, version, sources); r.failed())
        return r;

    if (auto r = checkModulesAndNodes (sources); r.failed())
        return r;

    const auto impulses = createImpulseResponses();
    PoolFiles pools;

    if (auto r = writePoolFiles (sources, impulses, pools); r.failed())
        return r;

    if (auto r = checkReferences (sources, pools.references); r.failed())
        return r;

    PackedTrees trees;

    if (auto r = packTrees (sources, trees); r.failed())
        return r;

    if (auto r = checkPackedTrees (sources, trees); r.failed())
        return r;

    if (auto r = checkPoolFiles (pools, impulses); r.failed())
        return r;

    const auto source = createEmbeddedResourcesSource (trees, pools);

    if (! output.getParentDirectory().createDirectory() || ! output.replaceWithText (source))
        return juce::Result::fail (output.getFullPathName() + ": cannot be written");

    return juce::Result::ok();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: brindle-pack <resources folder> <product version> <output.cpp>\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (auto r = run (cwd.getChildFile (argv[1]), argv[2], cwd.getChildFile (argv[3])); r.failed())
    {
        std::cerr << "brindle-pack: " << r.getErrorMessage() << "\n";
        return 1;
    }

    return 0;
}
