#pragma once

#include "engine/modules/effects/RoutableProcessor.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/core/ProcessData.h"

#include <array>
#include <atomic>

namespace patchgraph
{
class NodeBase;

namespace routing
{
/** Routes every channel through a routing matrix kept in the node as Base64 text. Every
    change of the matrix ends in storeMatrix, which rewrites the text and the target tables the
    audio thread reads, so processing never touches the matrix data itself. */
class dynamic_matrix : public norvo::RoutableProcessor
{
public:
    static constexpr int maxRoutedChannels = 8;

    dynamic_matrix();
    ~dynamic_matrix() override;

    static juce::String getDescription() { return "A dynamic routing matrix for any arbitrary channel routing"; }

    void numSourceChannelsChanged() override { storeMatrix(); }
    void numDestinationChannelsChanged() override { storeMatrix(); }
    void connectionChanged() override { storeMatrix(); }

    void initialise (NodeBase* node);
    void prepare (const ProcessSpecs& specs);

    // Audio thread.
    void process (BlockData& d) noexcept;
    void processFrame (FrameData& f) noexcept;

    void storeMatrix();
    void restoreFromEmbeddedData (const juce::Identifier& id, const juce::var& value);

    juce::String getEmbeddedText() const { return embeddedData.getValue(); }
    int getChannelTarget (int source) const noexcept { return channelTargets[(size_t) source].load (std::memory_order_relaxed); }
    int getSendTarget (int source) const noexcept { return sendTargets[(size_t) source].load (std::memory_order_relaxed); }

private:
    using TargetTable = std::array<std::atomic<juce::int8>, maxChannels>;

    /** Adds every source to its destinations; the output replaces the frame. */
    void routeFrame (float* frame, int numChannels, const juce::int8* channels, const juce::int8* sends) const noexcept;
    void loadTargets (juce::int8* channels, juce::int8* sends) const noexcept;

    bool updating = false;
    juce::UndoManager* undoManager = nullptr;
    NodePropertyT<juce::String> embeddedData;
    TargetTable channelTargets, sendTargets;

    JUCE_DECLARE_WEAK_REFERENCEABLE (dynamic_matrix)
};
} // namespace routing
} // namespace patchgraph
