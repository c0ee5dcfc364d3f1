#pragma once

#include "engine/resources/FileHandlerBase.h"

#include <functional>

namespace norvo
{
/** The plug-in's file handler: its folders, the node-graph networks compiled into it and its
    default user preset. The samples count as found until the sample check says otherwise. */
class FrontendHandler : public FileHandlerBase
{
public:
    /** The ids of the networks in the compiled-network library. */
    using CompiledNetworkIds = std::function<juce::StringArray()>;

    explicit FrontendHandler (ResourceHost& host);
    ~FrontendHandler() override;

    /** AudioFiles, UserPresets and Samples; an empty File for the kinds the plug-in keeps none of. */
    juce::File getSubDirectory (SubDirectoryType type) const override;

    /** The embedded network of that id, shared; else a stub for a compiled network of that id,
        from which the node graph builds it; else an invalid tree. */
    juce::ValueTree getEmbeddedNetwork (const juce::String& networkId) override;

    /** The application-data folder, created when missing. */
    juce::File getRootFolder() const override;

    juce::String getDefaultPresetReference() const override { return "FACTORY/FACTORY"; }

    /** Makes the application-data "LinkOSX" name the folder (its path, no line break); a folder
        that is not there yet is made first, parents and all. */
    juce::Result setSampleLocation (const juce::File& folder);

    /** The "Networks" tree of the embedded resources, set once while the processor is built. */
    void setEmbeddedNetworks (const juce::ValueTree& networkTree) { networks = networkTree; }

    /** Installed by the front end, which links the compiled-network library. */
    void setCompiledNetworkIds (CompiledNetworkIds f) { compiledNetworkIds = std::move (f); }

    static inline const juce::String rootContainerPath { "container.chain" };

    /** The tree the node graph builds a compiled network from. */
    static juce::ValueTree createCompiledNetworkStub (const juce::String& networkId);

private:
    juce::ValueTree networks;
    CompiledNetworkIds compiledNetworkIds;
};
} // namespace norvo
