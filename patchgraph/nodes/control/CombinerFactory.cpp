/*
 * Registers the ten multi-input combiners, each as a 256-voice and a single-voice node under one
 * id. entryOf derives both creators and the id from the combiner type, and addCombinerNodes passes
 * them on in table order.
 */
#include "patchgraph/nodes/control/ControlFactory.h"
#include "patchgraph/nodes/control/MultiLogic.h"

namespace patchgraph::control
{
namespace
{
template <int NumVoices, typename X
> using combiner = multi_parameter < NumVoices, parameter::dynamic_base_holder, X
> ;

struct CombinerEntry
{
    NodeFactory::Creator poly, mono;
    // Held by reference, so getId() has to hand out an identifier that outlives the table.
    const juce::Identifier& id;
};

template <typename X
> CombinerEntry entryOf()
{
    return
    {
        createCableNode < combiner < 256, X
        >>, createCableNode < combiner < 1, X
        >>, X
        ::getId()
    };
}
} // namespace

void Factory::addCombinerNodes()
{
    using namespace multilogic;

    const CombinerEntry table[] = { entryOf<bipolar>(), entryOf<blend>(), entryOf<intensity>(), entryOf<pma>(),
                                    entryOf<pma_unscaled>(), entryOf<minmax>(), entryOf<logic_op>(), entryOf<bang>(),
                                    entryOf<change>(), entryOf<delay_cable>() };

    for (const auto& e : table)
        addEntries (e.poly, e.mono, e.id);
}
} // namespace patchgraph::control
