#pragma once

#include "patchgraph/core/NodeBase.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/core/PerVoiceState.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"

namespace patchgraph::routing
{
/** The part global_send and global_receive share: the slot named by "Connection", the node's
    specs and the text that says why it is not connected. Connection changes take the node lock
    for writing; the audio thread only tries it and skips the block while it is held.
*/
class GlobalRoutingNodeBase : public NodeBase,
                              public GlobalRoutingManager::SelectableTargetBase
{
public:
    // The slot selector with the connection text and the meter, made by the editor layer.
    class Editor;

    GlobalRoutingNodeBase (DspNetwork* network, juce::ValueTree data, bool isSenderNode);
    ~GlobalRoutingNodeBase() override;

    // The room of the editor's body, which the node's bounds are laid out around.
    juce::Rectangle<int> getExtraComponentBounds() const override { return { 0, 0, 256, 250 }; }
    juce::Rectangle<int> getBoundsInCanvas (juce::Point<int> topLeft) const override;

    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData&) override {}

    juce::String getDescriptionText() const override { return "Send the signal anywhere in NORVO!"; }
    ParameterSpecList getParameterSpecs() const override;

    juce::String getDisplayId() const override;

    virtual float getGain() const = 0;
    bool isSender() const noexcept { return sender; }

    juce::String getConnectionMessage() const;
    GlobalRoutingManager::Signal::Ptr getSignal() const;

protected:
    // The last steps of construction, once the subclass can take parameter values.
    void initialiseConnection();

    virtual void setGainValue (double v) = 0;

    mutable norvo::SpinReadWriteLock lock { true };
    GlobalRoutingManager::Signal::Ptr signal;
    ProcessSpecs specs;

private:
    void setConnection (const juce::Identifier& id, const juce::var& newValue);

    // Under the write side of the node lock.
    void leaveSignal();

    GlobalRoutingManager::Ptr manager;
    NodePropertyT<juce::String> connection;
    juce::String connectionMessage;
    const bool sender;
};

/** Writes its input times "Value" into its signal slot and passes the input on unchanged. */
class GlobalSendNode : public GlobalRoutingNodeBase
{
public:
    GlobalSendNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* createNode (DspNetwork* network, juce::ValueTree data) { return new GlobalSendNode (network, data); }

    // Audio thread: no allocation, only try-locks.
    void process (BlockData& data) override;
    void reset() override;

    float getGain() const override { return gain.load (std::memory_order_relaxed); }

private:
    void setGainValue (double v) override { gain.store ((float) v, std::memory_order_relaxed); }

    std::atomic<float> gain { 1.0f };
};

/** Adds the signal of its slot times "Value" to its input, reading on from where the last block
    ended. The polyphonic form keeps gain and read position per voice and starts a voice's read at
    its note-on's position. */
template <int NumVoices>
class GlobalReceiveNode : public GlobalRoutingNodeBase
{
public:
    GlobalReceiveNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* createNode (DspNetwork* network, juce::ValueTree data) { return new GlobalReceiveNode (network, data); }

    void prepare (ProcessSpecs specs) override;

    // Audio thread: no allocation, only try-locks.
    void process (BlockData& data) override;
    void processEvent (norvo::NorvoEvent& e) override;
    void reset() override;

    bool isPolyphonic() const override { return NumVoices > 1; }
    bool isProcessingNorvoEvent() const override { return NumVoices > 1; }
    float getGain() const override { return voices.getFirst().gain.load (std::memory_order_relaxed); }

    int getReadPosition() noexcept { return voices.getForAudio().position; }

private:
    struct Voice
    {
        std::atomic<float> gain { 1.0f };
        int position = 0;
    };

    void setGainValue (double v) override;

    PerVoiceState<Voice, NumVoices> voices;
};

extern template class GlobalReceiveNode<1>;
extern template class GlobalReceiveNode<256>;
} // namespace patchgraph::routing
