/*
 * Connects node paths to functions that build their display components, so an editor can be
 * created from the path string alone. Makers differ in what they pass on: just the updater, the
 * node's data slot, or the node itself. The ring-buffer display of simple_ar is registered
 * separately, by display class instead of by path, and a node whose whole component is custom is
 * recognised by its type.
 */
#include "patchgraph/editor/displays/NodeDisplays.h"

#include "engine/data/EditorRegistry.h"
#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/NodeEditorMakers.h"
#include "patchgraph/editor/displays/EnvelopeDisplays.h"
#include "patchgraph/editor/displays/FxDisplays.h"
#include "patchgraph/editor/displays/MapEditor.h"
#include "patchgraph/editor/displays/SpecNodeComponent.h"
#include "patchgraph/editor/displays/UpDownEditor.h"
#include "patchgraph/editor/displays/VoiceManagerEditor.h"

namespace patchgraph
{
namespace
{
// A display built from the updater alone; it finds its node through its node component.
template <typename Display>
void addPlain (const char* path)
{
    // The lambda captures nothing; the display type is fixed by the template argument. It returns
    // a bare new pointer, so whoever calls the maker has to take ownership.
    NodeEditorMakers::setEditorMaker (path, [] (const EditorSource&, norvo::PooledUIUpdater* uiUpdater) -> juce::Component* { return new Display (uiUpdater); });
}

// A display of the node's display-buffer slot.
template <typename Display>
void addSlotDisplay (const char* path)
{
    NodeEditorMakers::setEditorMaker (path, [] (const EditorSource& source, norvo::PooledUIUpdater* uiUpdater) -> juce::Component* {
        return new Display (source.slot, uiUpdater);
    });
}
} // namespace

void registerNodeDisplays()
{
    addPlain<fx::phase_delay_editor> ("fx.phase_delay");
    addPlain<fx::reverb_editor> ("fx.reverb");
    addPlain<fx::bitcrush_editor> ("fx.bitcrush");
    addPlain<fx::sampleandhold_editor> ("fx.sampleandhold");
    addPlain<math::map_editor> ("math.map");
    addSlotDisplay<dynamics::updown_editor> ("dynamics.updown_comp");
    addSlotDisplay<envelope::dynamic::env_display> ("envelope.simple_ar");
    addSlotDisplay<envelope::dynamic::ahdsr_display> ("envelope.ahdsr");

    // This maker attaches the buffer before handing the display over, so the caller gets an editor
    // that already shows its data.
    norvo::EditorRegistry::registerRingBufferEditor (envelope::pimpl::simple_ar_base::displayClass, [] (norvo::ComplexDataUIBase* o) {
        auto display = std::make_unique<envelope::dynamic::ar_buffer_display> (o->getUpdater());
        display->setEditedObject (o);
        return std::unique_ptr<norvo::ComplexDataUIBase::EditorBase> (std::move (display));
    });

    for (const auto* path : { "envelope.voice_manager", "envelope.silent_killer" })
    {
        // Both paths share one maker because the editor needs only the node's address, taken from
        // the source for this call. The component keeps it as a weak reference and copes with the
        // node being deleted first.
        NodeEditorMakers::setEditorMaker (path, [] (const EditorSource& source, norvo::PooledUIUpdater* uiUpdater) -> juce::Component* {
            return new envelope::voice_manager_editor (&source.node, uiUpdater);
        });
    }
}

juce::Component* createDisplayNodeComponent (NodeBase& node)
{
    // Null is the normal answer for other node types and tells the caller that no custom component
    // exists.
    if (auto* spec = dynamic_cast<analyse::SpecNode*> (&node))
        return new analyse::SpecNodeComponent (spec);

    return nullptr;
}
} // namespace patchgraph
