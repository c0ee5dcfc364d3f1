/*
 * Chooses the in-node editor for a node's data slot, by two separate routes.
 * registerDataSlotEditors() enters one maker per node path into NodeEditorMakers, so a node whose
 * path is known gets the editor listed for it. createSlotEditor() starts from a slot instead and
 * decides by its data type. Both end in the createExtraComponent function of an editor type, whose
 * template argument fixes at compile time whether a drag handle is added.
 */
#include "patchgraph/editor/DataSlotEditors.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/dsp/filters/FilterKindKeys.h"
#include "patchgraph/core/NodeEditorMakers.h"
#include "patchgraph/nodes/analyse/AnalyserNodes.h"
#include "patchgraph/nodes/control/ControlNodeIds.h"
#include "patchgraph/nodes/core/CoreNodeIds.h"
#include "patchgraph/nodes/filters/ConvolutionNode.h"
#include "patchgraph/nodes/jdsp/JdspNodes.h"
#include "patchgraph/nodes/math/MathNodeIds.h"

namespace patchgraph::data::ui
{
namespace
{
using Factory = juce::Component* (*) (void*, norvo::PooledUIUpdater*);

// The key is the factory id, a dot and the node id: ids reading "a" and "b" give "a.b". Makers are
// stored under this exact text, so a lookup has to spell it the same way.
juce::String pathOf (const juce::Identifier& factory, const juce::Identifier& id)
{
    return factory.toString() + "." + id.toString();
}

// The maker keeps a copy of the function pointer, so it stays valid after this call. A source
// without a slot yields no editor, and f is not called. The slot is passed as void*, so the
// compiler cannot check that an editor type fits the slot of the node behind the path; the
// pairings below have to be right.
void registerPath (const juce::String& path, Factory f)
{
    NodeEditorMakers::setEditorMaker (path, [f] (const EditorSource& source, norvo::PooledUIUpdater* updater) -> juce::Component* {
        return source.slot != nullptr ? f (source.slot, updater) : nullptr;
    });
}
} // namespace

juce::Component* createSlotEditor (data::pimpl::dynamic_base* slot, norvo::PooledUIUpdater* updater)
{
    using DataType = plexo::ExternalData::DataType;

    if (slot == nullptr)
        return nullptr;

    // Types without a case here give null, as a null slot does, so a caller has to be ready for no
    // component.
    switch (slot->getDataType())
    {
        case DataType::Table: return table_editor<false>::createExtraComponent (slot, updater);
        case DataType::SliderPack: return sliderpack_editor<false>::createExtraComponent (slot, updater);
        case DataType::AudioFile: return audiofile_editor<true>::createExtraComponent (slot, updater);
        case DataType::FilterCoefficients: return filter_editor::createExtraComponent (slot, updater);
        case DataType::DisplayBuffer: return displaybuffer_editor<false>::createExtraComponent (slot, updater);
        default: return nullptr;
    }
}

void registerDataSlotEditors()
{
    namespace f = FactoryIds;
    namespace kinds = norvo::FilterKindKeys;
    namespace cn = control::NodeIds;
    namespace co = patchgraph::core::NodeIds;

    patchgraph::core::OscillatorDisplayProvider::osc_display::registerDisplay();

    // All these kinds share one editor; a new filter kind needs its id in this list to get the
    // graph from here.
    for (const auto& id : { kinds::one_pole, kinds::svf, kinds::svf_eq, kinds::biquad, kinds::ladder, kinds::ring_mod, kinds::moog,
                            kinds::allpass, kinds::linkwitzriley })
        registerPath (pathOf (f::filters, id), filter_editor::createExtraComponent);

    registerPath (pathOf (f::jdsp, JdspNodeIds::jlinkwitzriley), filter_editor::createExtraComponent);
    registerPath (pathOf (f::filters, filters::NodeIds::convolution), audiofile_editor<false>::createExtraComponent);

    for (const auto& id : { analyse::NodeIds::fft, analyse::NodeIds::oscilloscope, analyse::NodeIds::goniometer })
        registerPath (pathOf (f::analyse, id), displaybuffer_editor<false>::createExtraComponent);

    registerPath (pathOf (f::core, co::oscillator), oscillator_editor::createExtraComponent);

    // Nodes that draw their output into a display buffer also offer the output's drag handle.
    for (const auto& id : { co::ramp, co::clock_ramp, co::peak, co::peak_unscaled, co::extra_mod, co::pitch_mod, co::global_mod })
        registerPath (pathOf (f::core, id), displaybuffer_editor<true>::createExtraComponent);

    // The core and control tables get a drag handle, the math table does not. The flag makes these
    // two distinct editor types.
    registerPath (pathOf (f::core, co::table), table_editor<true>::createExtraComponent);
    registerPath (pathOf (f::control, cn::cable_table), table_editor<true>::createExtraComponent);
    registerPath (pathOf (f::math, math::NodeIds::table), table_editor<false>::createExtraComponent);

    // The slider bank has its own editor, with the handles of its outputs.
    for (const auto& id : { cn::cable_pack, cn::clone_pack, cn::pack_resizer })
        registerPath (pathOf (f::control, id), sliderpack_editor<true>::createExtraComponent);

    // The writers show the same pack editor as the nodes above, but without the drag handle.
    for (const auto& id : { cn::pack2_writer, cn::pack3_writer, cn::pack4_writer, cn::pack5_writer, cn::pack6_writer, cn::pack7_writer,
                            cn::pack8_writer })
        registerPath (pathOf (f::control, id), sliderpack_editor<false>::createExtraComponent);

    registerPath (pathOf (f::math, math::NodeIds::pack), sliderpack_editor<false>::createExtraComponent);

    // Players and recorders show their file; the analyser's handle carries its value.
    for (const auto& id : { co::file_player, co::stretch_player, co::recorder, co::granulator })
        registerPath (pathOf (f::core, id), audiofile_editor<false>::createExtraComponent);

    registerPath (pathOf (f::control, cn::file_analyser), audiofile_editor<true>::createExtraComponent);
}
} // namespace patchgraph::data::ui
