#include "engine/resources/FrontendHandler.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

namespace norvo
{
FrontendHandler::FrontendHandler (ResourceHost& h) : FileHandlerBase (h)
{
    setSamplesFound (true);
    createPoolCollection();
}

FrontendHandler::~FrontendHandler()
{
    leaveFolderAnswers();
}

juce::File FrontendHandler::getSubDirectory (SubDirectoryType type) const
{
    switch (type)
    {
        case AudioFiles: return getGlobalAudioFilesFolder();
        case UserPresets: return getUserPresetDirectory();
        case Samples: return getSampleFolderFromLinkFile();
        default: return {};
    }
}

juce::ValueTree FrontendHandler::getEmbeddedNetwork (const juce::String& networkId)
{
    for (const auto& n : networks)
        if (n.getProperty (patchgraph::NetworkKeys::ID).toString() == networkId)
            return n;

    if (compiledNetworkIds && compiledNetworkIds().contains (networkId))
        return createCompiledNetworkStub (networkId);

    return {};
}

juce::ValueTree FrontendHandler::createCompiledNetworkStub (const juce::String& networkId)
{
    juce::ValueTree node (patchgraph::NetworkKeys::Node);
    node.setProperty (patchgraph::NetworkKeys::FactoryPath, rootContainerPath, nullptr);
    node.setProperty (patchgraph::NetworkKeys::ID, networkId, nullptr);

    juce::ValueTree network (patchgraph::NetworkKeys::Network);
    network.setProperty (patchgraph::NetworkKeys::ID, networkId, nullptr);
    network.appendChild (node, nullptr);
    return network;
}

juce::File FrontendHandler::getRootFolder() const
{
    return getAppDataDirectory();
}

juce::Result FrontendHandler::setSampleLocation (const juce::File& folder)
{
    // A folder that cannot be made stays missing, and the link writer refuses it.
    if (! folder.isDirectory())
        folder.createDirectory();

    return writeLinkFile (getAppDataDirectory(), folder);
}
} // namespace norvo
