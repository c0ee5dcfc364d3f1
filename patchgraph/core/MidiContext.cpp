#include "patchgraph/core/MidiContext.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/Error.h"
#include "patchgraph/core/NodeBase.h"

namespace patchgraph
{
bool isInsideMidiContext (const NodeBase& node)
{
    auto* network = node.getRootNetwork();
    bool allowed = network != nullptr && network->isPolyphonic();

    for (auto* p = node.getParentNode(); p != nullptr; p = p->getParentNode())
    {
        const auto path = p->getValueTree()[NetworkKeys::FactoryPath].toString();

        if (path.contains ("no_midi"))
            return false;

        allowed = allowed || path.contains ("midichain");
    }

    return allowed;
}

void checkInsideMidiChain (const NodeBase* node)
{
    if (node != nullptr && ! isInsideMidiContext (*node))
        Error::raise (Error::NoMatchingParent);
}
} // namespace patchgraph
