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
    setProjectLibraryCreator ([networks] { return std::make_shared<Factory> (networks); });
}
} // namespace project
