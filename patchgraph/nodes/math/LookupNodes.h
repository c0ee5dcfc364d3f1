#pragma once

#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"
#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/nodes/PolyState.h"

namespace patchgraph::math
{
/** Replaces every sample by the attached slider pack (FixedSize 0: as many entries as sliders)
    or table (FixedSize 512) read as a lookup function over 0..1, interpolating between
    neighbouring entries. Only the entries the data object has are read.

    The node keeps which object its slot is bound to. The data is read as it stands at the block
    or frame, whole, through a block reader: while another thread edits or resizes it, the curve
    or sliders from before the edit, so a block never reads entries a writer is replacing, also
    when the writer swaps them before the slot is rebound. Once per call the position of the
    first input sample is posted to the data's editors. Audio thread: no allocation, no waiting.
*/
template <int FixedSize>
class complex_data_lut : public mothernode,
                         public data::base
{
public:
    static constexpr auto slotType = FixedSize == 0 ? plexo::ExternalData::DataType::SliderPack : plexo::ExternalData::DataType::Table;

    static juce::String getDescription()
    {
        return FixedSize == 0 ? "Processes the signal with the slider pack as LUT function" : "Processes the signal with the table as LUT function";
    }

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }
    void bindExternalData (const plexo::ExternalData& d, int index) override;

    void process (BlockData& d);
    void processFrame (FrameData& frame);

    /** The lookup of one sample in entries of that count (FixedSize, when set, is the scale). */
    static float lookup (const float* values, int count, float x) noexcept;

    /** Where the editors show the input x: the slider index as a fraction, or 0..1 for a table. */
    static double displayPosition (int count, float x) noexcept;

private:
    /** Runs f over the entries as they stand; false when none could be read yet. */
    template <typename F>
    bool withEntries (F&& f);

    /** Looks up the samples through f and posts where the first one lies. */
    template <typename F>
    void lookUp (float first, F&& f);

    RecordField<norvo::ComplexDataUIBase*> object { nullptr };

    std::conditional_t<FixedSize == 0, norvo::SliderPackBlockReader, norvo::TableBlockReader> curve;
};

using pack = complex_data_lut<0>;
using table = complex_data_lut<512>;
} // namespace patchgraph::math
