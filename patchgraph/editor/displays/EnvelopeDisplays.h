#pragma once

#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/DynamicList.h"
#include "patchgraph/editor/ComplexDataEditor.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/MultiOutputDragSource.h"
#include "patchgraph/editor/SimpleVisualiser.h"
#include "patchgraph/nodes/envelope/EnvelopeBase.h"
#include "patchgraph/nodes/envelope/SimpleAr.h"
#include "ui/toolkit/displays/AhdsrGraph.h"
#include "ui/toolkit/displays/RingBufferComponentBase.h"

#include <optional>

namespace patchgraph::parameter::ui
{
/** The drag handle of one output of a node's output list: dropped on a knob it connects that
    output, and it reads the text its label function gives for its index. */
class OutputDragHandle : public ModulationSourceBaseComponent,
                         public MultiOutputDragSource
{
public:
    using LabelFunction = std::function<juce::String (int)>;

    OutputDragHandle (int outputIndex, LabelFunction label, norvo::PooledUIUpdater* uiUpdater);

    /** {"ID": the node's id, "ParameterId": the output index}. */
    juce::var createDragDescription() const override;
    juce::String getHandleText() const override { return labelFunction (index); }

    // The network view draws this output's cables from the handle.
    WrapperNode* getNode() const override;
    int getOutputIndex() const override { return index; }
    int getNumOutputs() const override { return getNumOutputsOf (getNode()); }

private:
    int index;
    LabelFunction labelFunction;
};
} // namespace patchgraph::parameter::ui

namespace patchgraph::envelope::dynamic
{
/** What the envelope displays share: the node's display-buffer slot, held weakly, and the
    drag handles of the "CV" and "GT" outputs. The envelope is reached through the writer of
    the slot's buffer, so a deleted node or an emptied slot shows nothing. Message thread. */
class envelope_display_base : public PatchgraphExtraComponent<data::pimpl::dynamic_base>
{
public:
    envelope_display_base (data::pimpl::dynamic_base* slot, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override {}

    /** The slot's ring buffer, counted while the caller reads it (a script's thread may move the
        slot to another meanwhile); null without one. */
    norvo::SimpleRingBuffer::Ptr getRingBuffer() const;

    /** The level of the attack-release envelope that writes the slot's buffer; nothing without
        one, or in a frame in which another thread holds the buffer. */
    std::optional<double> readEnvelopeLevel() const;

    /** The same for a buffer whose read lock the caller holds: the envelope is found through the
        buffer's writer link by its display kind, and leaves its buffer under the write lock in its
        own destructor, so it is read whole, and never kept past the lock. */
    static std::optional<double> envelopeLevelOf (const norvo::SimpleRingBuffer& rb);

    parameter::ui::OutputDragHandle cvHandle, gtHandle;
};

/** The attack-release curve of the current settings with a marker at the envelope's current
    level, beside the two handles. */
class env_display : public envelope_display_base
{
public:
    class visualiser : public simple_visualiser
    {
    public:
        visualiser (env_display& owner, norvo::PooledUIUpdater* uiUpdater);

        /** A frame in which another thread holds the buffer keeps the last picture. */
        void timerCallback() override;
        void rebuildPath (juce::Path& p) override;

    private:
        env_display& parent;

        // The buffer of the tick under way, read-locked by it: the curve and the writer are
        // read from this one, not from whatever the slot holds by then.
        const norvo::SimpleRingBuffer* tickedBuffer = nullptr;
    };

    env_display (data::pimpl::dynamic_base* slot, norvo::PooledUIUpdater* uiUpdater);

    void resized() override;

    visualiser display;
};

/** The attack-release curve of a display buffer of its class, as the data editors show it
    wherever such a buffer appears; no node, so no marker. */
class ar_buffer_display : public simple_visualiser,
                          public norvo::RingBufferComponentBase
{
public:
    explicit ar_buffer_display (norvo::PooledUIUpdater* uiUpdater) : simple_visualiser (nullptr, uiUpdater) {}

    void timerCallback() override;
    void rebuildPath (juce::Path& p) override;
    void refresh() override { timerCallback(); }
};

/** The AHDSR graph of the node's display buffer beside the two handles. The graph is the one
    the data editors give for the buffer, built again when the slot gets another buffer. */
class ahdsr_display : public envelope_display_base
{
public:
    /** The display-buffer slot's editor with the graph as its data component: its header button
        switches the slot between the node's own buffer and the module's. The graph takes all
        but the button's corner column, and an external buffer's number stands at its top right,
        clear of the graph's own labels at the left. */
    class DisplayType : public data::ui::pimpl::editorT<data::dynamic::displaybuffer, norvo::SimpleRingBuffer, norvo::AhdsrGraph, false>
    {
    public:
        using editorT::editorT;

        void resized() override;
        void paintOverChildren (juce::Graphics& g) override;
    };

    ahdsr_display (data::pimpl::dynamic_base* slot, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override {}
    void resized() override;

    DisplayType* getSlotEditor() const noexcept { return slotEditor.get(); }
    juce::Component* getGraph() const;

private:
    std::unique_ptr<DisplayType> slotEditor;
};
} // namespace patchgraph::envelope::dynamic
