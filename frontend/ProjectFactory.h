#pragma once

#include "patchgraph/core/StaticLibraryHostFactory.h"

namespace project
{
/** The product's library of networks linked into the plug-in. The product contributes its
    networks as embedded data, which every holder network runs interpreted; none comes as a
    compiled class, so no entry has creators or data slots.
*/
class Factory : public patchgraph::dll::StaticLibraryHostFactory
{
public:
    /** A network carried as data: its id and its text (byte count, ".", base64 of one zstd frame
        of the binary network tree). */
    struct EmbeddedNetwork
    {
        juce::String id;
        juce::String data;
    };

    explicit Factory (const juce::Array<EmbeddedNetwork>& networks);

    /** Makes every library asked for from now on a new Factory over these networks; each
        caller (host module, holder network) gets its own. */
    static void install (juce::Array<EmbeddedNetwork> networks);

    /** The ids of the installed library's networks, in its order; none while none is installed. */
    static juce::StringArray getInstalledNetworkIds();
};
} // namespace project
