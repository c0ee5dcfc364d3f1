/*
 * Turns embedded networks into library entries and installs a creator that builds a new library
 * from them on each request.
 */
#include "frontend/ProjectFactory.h"

namespace project
{
Factory::Factory (const juce::Array<EmbeddedNetwork>& networks)
{
    for (const auto& n : networks)
    {
        Entry e;
        e.networkData = n.data;
        e.id = n.id;
        registerEntry (std::move (e));
    }
}

void Factory::install (juce::Array<EmbeddedNetwork> networks)
{
    // Captured by value, as the creator is called after this method has returned.
    setProjectLibraryCreator ([networks] { return std::make_shared<Factory> (networks); });
}

juce::StringArray Factory::getInstalledNetworkIds()
{
    juce::StringArray ids;

    if (const auto library = createProjectLibrary())
        for (int i = 0; i < library->countNodes(); ++i)
            ids.add (library->getNodeId (i));

    return ids;
}
} // namespace project
