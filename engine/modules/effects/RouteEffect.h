#pragma once

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/MasterEffectProcessor.h"

namespace norvo
{

/** Copies channels of the bus to other channels through the send connections of its matrix,
    to build auxiliary signal paths. Bypass does not stop the routing.
*/
class RouteEffect : public MasterEffectProcessor
{
public:
    RouteEffect (ProcessorModelHost* mc, const juce::String& id);

    juce::Identifier getType() const override { return EffectTypeIds::RouteFX; }
    juce::String getName() const override { return "Routing Matrix"; }
    juce::String getDescription() const override;

    float getAttribute (int) const override { return 1.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }
    bool isFadingOut() const override { return false; }
    void setSoftBypass (bool, bool) override {}

    /** Audio thread. */
    void applyEffect (juce::AudioSampleBuffer&, int, int) override {}
    void renderWholeBuffer (juce::AudioSampleBuffer& buffer) override;
};

} // namespace norvo
