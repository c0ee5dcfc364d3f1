/*
 * Compresses the content's trees and proves that they can be restored. packTrees() fills a
 * PackedTrees from the sources; checkPackedTrees() reverses each step and compares the outcome
 * with the same sources. Both must name the same dictionary provider for a given tree, and
 * networks are matched by their index.
 */
#include "tools/pack/PackedTrees.h"

#include "codec/zstd/DictionaryProviders.h"
#include "codec/zstd/ZCompressor.h"
#include "patchgraph/core/FrontendHostFactory.h"

namespace brindle::pack
{
namespace
{
// The provider type selects the dictionary, so the caller picks it with the template argument. The
// text in what only opens the error message.
template <typename Provider>
juce::Result compress (const juce::String& what, const juce::ValueTree& tree, juce::MemoryBlock& frame)
{
    zstd::ZCompressor<Provider> compressor;

    if (auto r = compressor.compress (tree, frame); r.failed())
        return juce::Result::fail (what + " cannot be compressed: " + r.getErrorMessage());

    return juce::Result::ok();
}

// Uses a compressor of its own, so nothing carries over from packing except the frame itself.
template <typename Provider>
juce::Result check (const juce::String& what, const juce::ValueTree& original, const juce::MemoryBlock& frame)
{
    zstd::ZCompressor<Provider> compressor;
    juce::ValueTree unpacked;

    if (auto r = compressor.expand (frame, unpacked); r.failed())
        return juce::Result::fail (what + " does not unpack with its dictionary: " + r.getErrorMessage());

    // Compares types, properties and children throughout the tree, so a frame that expands without
    // an error but to other content still fails.
    if (! unpacked.isEquivalentTo (original))
        return juce::Result::fail (what + " unpacks to a tree that differs from its source");

    return juce::Result::ok();
}
} // namespace

juce::Result packTrees (const ContentSources& sources, PackedTrees& packed)
{
    // Clears results of an earlier call, since networks are appended below. After a failure the
    // members packed so far stay filled.
    packed = {};

    if (auto r = compress<norvo::PresetDictionaryProvider> ("The module tree", sources.preset, packed.preset);
        r.failed())
        return r;

    if (auto r = compress<norvo::JavascriptDictionaryProvider> ("The external files", createExternalFiles (sources),
                                                                packed.externalFiles);
        r.failed())
        return r;

    if (auto r = compress<norvo::UserPresetDictionaryProvider> ("The factory presets", sources.userPresets,
                                                                packed.userPresets);
        r.failed())
        return r;

    // Networks do not go through compress(): each is kept as encoded text beside its id, in the
    // order of sources.networks, which checkPackedTrees() relies on.
    for (const auto& n : sources.networks)
        packed.networks.add (
            { n[patchgraph::NetworkKeys::ID].toString(), patchgraph::HostHelpers::encodeEmbeddedNetwork (n) });

    return juce::Result::ok();
}

juce::Result checkPackedTrees (const ContentSources& sources, const PackedTrees& packed)
{
    if (auto r = check<norvo::PresetDictionaryProvider> ("The module tree", sources.preset, packed.preset); r.failed())
        return r;

    // The external files are assembled again from the sources, so createExternalFiles() must give
    // an equivalent tree on each call.
    if (auto r = check<norvo::JavascriptDictionaryProvider> ("The external files", createExternalFiles (sources),
                                                             packed.externalFiles);
        r.failed())
        return r;

    if (auto r =
            check<norvo::UserPresetDictionaryProvider> ("The factory presets", sources.userPresets, packed.userPresets);
        r.failed())
        return r;

    for (int i = 0; i < packed.networks.size(); ++i)
    {
        juce::ValueTree network;

        if (auto r = patchgraph::HostHelpers::decodeEmbeddedNetwork (packed.networks[i].data, network); r.failed())
            return juce::Result::fail ("The network " + packed.networks[i].id + " does not decode: " + r.getErrorMessage());

        // Entry i is compared with source i. The id serves only for the message, so reordering
        // either list between packing and checking makes this fail.
        if (! network.isEquivalentTo (sources.networks[i]))
            return juce::Result::fail ("The network " + packed.networks[i].id + " decodes to a tree that differs from its source");
    }

    return juce::Result::ok();
}
} // namespace brindle::pack
