#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/DllBoundaryTempoSyncer.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/core/PolyHandler.h"
#include "patchgraph/core/routing/RoutingFactory.h"

#include <atomic>

namespace patchgraph::routing
{
/** Writes "Value" into the modulation output of the compiled node or nested network that holds
    it, found at the first prepare that offers one and kept. Only a change of the value marks
    the output changed. Any thread; no allocation. */
struct public_mod
{
    public_mod() { registerPublicModTrait(); }

    static juce::String getDescription() { return "Creates a modulation signal slot in the compiled node / nested network"; }

    void prepare (const ProcessSpecs& specs)
    {
        if (slot.load() != nullptr)
            return;

        auto* syncer = specs.voiceIndex != nullptr ? specs.voiceIndex->getTempoSyncer() : nullptr;

        if (auto* target = syncer != nullptr ? syncer->modValue : nullptr)
            slot.store (target);
    }

    void setValue (double v)
    {
        auto* target = slot.load();

        if (target != nullptr && target->value != (float) v)
            target->setModValue ((float) v);
    }

    void createParameters (ParameterSpecList& list)
    {
        ParameterSpec p ("Value", ParameterRange (0.0, 1.0));
        p.index = 0;
        p.setCallback<public_mod, &public_mod::setValue> (*this);
        list.add (p);
    }

    std::atomic<plexo::Types::ModValue*> slot { nullptr };
};
} // namespace patchgraph::routing
