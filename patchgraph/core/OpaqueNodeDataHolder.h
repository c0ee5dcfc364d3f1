#pragma once

#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/OpaqueNode.h"

#include <memory>
#include <vector>

namespace patchgraph
{
/** The data slots of a compiled node: as many of each type as its opaque node declares, bound
    to the node's tree and handing their views to the opaque node by absolute slot index. It is
    also the data holder of an embedded network run by that node.
*/
class OpaqueNodeDataHolder : public data::base,
                             public plexo::ExternalDataHolder
{
public:
    OpaqueNodeDataHolder (OpaqueNode& node, NodeBase* parent);
    ~OpaqueNodeDataHolder() override;

    // The editor of the slots inside the node; the editor layer defines it.
    class Editor;

    /** Forwards a slot's view to the opaque node: the absolute index counts the slots of the
        types before the view's. */
    void bindExternalData (const plexo::ExternalData& data, int index) override;

    int getNumDataObjects (DataType t) const override;
    norvo::Table* getTable (int index) override;
    norvo::SliderPackData* getSliderPack (int index) override;
    norvo::MultiChannelAudioBuffer* getAudioFile (int index) override;
    norvo::FilterDataObject* getFilterData (int index) override;
    norvo::SimpleRingBuffer* getDisplayBuffer (int index) override;

    int getNumSlots() const noexcept { return (int) slots.size(); }
    data::pimpl::dynamic_base* getSlot (int index) const;

    /** The slot of that type and per-type index, or null. */
    data::pimpl::dynamic_base* getSlot (DataType t, int index) const;

private:
    void createSlotsOfType (DataType t);
    norvo::ComplexDataUIBase* getBoundObject (DataType t, int index) const;

    OpaqueNode& opaqueNode;
    std::vector<std::unique_ptr<data::pimpl::dynamic_base>> slots;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OpaqueNodeDataHolder)
};
} // namespace patchgraph
