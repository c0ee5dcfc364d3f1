#pragma once

#include "patchgraph/core/DynamicChain.h"
#include "patchgraph/core/containers/NodeContainer.h"

#include <atomic>

namespace patchgraph
{
/** "container.soft_bypass": a chain that crossfades between its children and the dry input
    when its bypass changes, over "SmoothingTime" milliseconds (0 to 1000, default 20).

    Bypass and fade-length changes may come from any thread, the audio thread included (a
    modulation output drives the bypass); they are only recorded there. The audio thread picks
    them up at its next block or frame, starts the fade and resets the children it switches
    on, so the fade state is only ever touched by processing (or by prepare under the write
    lock). Fully bypassed, the children are not called and the block is left untouched.
*/
class SoftBypassNode : public SerialNode,
                       public SoftBypassTarget
{
public:
    static constexpr int maxChannels = 16;
    static constexpr int maxSmoothingTime = 1000;

    SoftBypassNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new SoftBypassNode (network, data); }

    juce::String getDescriptionText() const override { return "Allows soft bypassing without clicks"; }

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData& data) override;
    void processEvent (norvo::NorvoEvent& e) override;

    /** Ends any fade, a requested one too, at its target; then resets every child. */
    void reset() override;

    /** Property callback: only "Value" counts; the time is clamped to 0 .. 1000 ms. */
    void setSmoothingTime (juce::Identifier id, juce::var value);

    int getSmoothingTime() const noexcept { return requestedSmoothingTime.load(); }
    int getNumFadeSteps() const noexcept { return numSteps; }
    bool isFading() const noexcept { return stepsToDo > 0; }

private:
    void applyRequests();
    void updateFadeLength();
    void settleFade();
    void startFade (bool shouldBeBypassed);
    void processFadingChunk (BlockData& data);

    NodePropertyT<int> smoothingProperty;
    std::atomic<int> requestedSmoothingTime { 20 };

    // Audio-thread state.
    double sampleRate = 0.0;
    int smoothingTime = 20;
    float current = 0.0f, target = 0.0f, delta = 0.0f, stepDelta = 0.0f;
    int numSteps = 0, stepsToDo = 0;
    bool fadeBypassed = false;

    // Sized in prepare: the ramp and the faded copy that the children process.
    juce::HeapBlock<float> ramp;
    juce::AudioBuffer<float> wet;
    int capacity = 0;
};
} // namespace patchgraph
