/*
 * Ties a clock node to the tempo syncer found through its prepare specs, and supplies the tempo
 * names. Registration runs at each preparation until one succeeds; failures go to the network's
 * error handler.
 */
#include "patchgraph/nodes/control/ClockNodes.h"

#include "patchgraph/core/DspNetwork.h"

namespace patchgraph::control
{
juce::StringArray getTempoNames()
{
    juce::StringArray names;

    for (int i = 0; i < norvo::TempoSyncer::numTempos; ++i)
        names.add (norvo::TempoSyncer::getTempoName (i));

    return names;
}

clock_base::~clock_base()
{
    // The weak reference is empty once the syncer is gone, so there is nothing left to leave.
    if (auto* s = syncer.get())
        static_cast<plexo::Types::DllBoundaryTempoSyncer*> (s)->removeTempoListener (this);
}

void clock_base::initialise (NodeBase* n)
{
    node = n;
}

void clock_base::registerWithSyncer (const ProcessSpecs& specs)
{
    if (syncer != nullptr)
        return;

    auto* s = specs.voiceIndex != nullptr ? specs.voiceIndex->getTempoSyncer() : nullptr;

    if (s == nullptr)
    {
        reportError ("No tempo syncer reaches this node: it gets no tempo or transport");
        return;
    }

    if (const auto r = s->registerItem (this); r.failed())
    {
        reportError (r.getErrorMessage());
        return;
    }

    // Set only after acceptance, so the destructor never leaves a syncer that refused this node.
    syncer = s;
}

void clock_base::reportError (const juce::String& message) const
{
    if (auto* n = node.get())
        if (auto* network = n->getRootNetwork())
            network->getErrorHandler().addError (n, Error { Error::InitialisationError, 0, 0 }, message);
}
} // namespace patchgraph::control
