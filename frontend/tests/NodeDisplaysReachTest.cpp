/*
 * Builds the product from its embedded content, opens its editor, and asks nodes created in the
 * "Equaliser" effect's active network for their editor components. A table pairs node paths with
 * type checks, and a loop applies each check to the extra component inside the node's default
 * parameter component. The instance and its editor stay alive through all the checks and are then
 * torn down explicitly, editor first.
 */
#include "frontend/InstanceCreation.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"

#include "engine/core/processors/ProcessorHelpers.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/StaticLibraryHostFactory.h"
#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/displays/EnvelopeDisplays.h"
#include "patchgraph/editor/displays/FxDisplays.h"
#include "patchgraph/editor/displays/MapEditor.h"
#include "patchgraph/editor/displays/SpecNodeComponent.h"
#include "patchgraph/editor/displays/UpDownEditor.h"
#include "patchgraph/editor/displays/VoiceManagerEditor.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/JavascriptProcessor.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Each instantiation is a plain function, so the table below can store one per display type. A
// null pointer casts to null and gives false, so a node without an extra component fails its check
// instead of crashing it.
template <typename T>
bool is (juce::Component* c)
{
    return dynamic_cast<T*> (c) != nullptr;
}
} // namespace

// Once the instance's editor is open, library nodes made in its running network hand out their
// displays: the table the editor fills is the one the nodes ask.
TEST (NodeDisplaysReach, ARunningInstancesLibraryNodesHandOutTheirDisplays)
{
    brindle::test::ScratchHome home;
    juce::StringArray errors;
    auto product = norvo::createInstance (norvo::getEmbeddedContent(), errors);
    ASSERT_NE (product, nullptr);
    product->suspendProcessing (false);
    std::unique_ptr<juce::AudioProcessorEditor> editor (product->createEditor());
    // Messages posted while the editor was being built get handled here, before any node is
    // created.
    brindle::test::runMessageLoopFor (50);

    // The cast yields null for a missing processor and for one of another type, so the one
    // assertion below covers both.
    auto* fx = dynamic_cast<norvo::JavascriptMasterEffect*> (norvo::findFirstProcessorWithId (product->getMainSynthChain(), "Equaliser"));
    ASSERT_NE (fx, nullptr);
    auto* network = fx->getActiveNetwork();
    ASSERT_NE (network, nullptr);

    const std::pair<const char*, std::function<bool (juce::Component*)>> cases[] = {
        { "fx.phase_delay", is<patchgraph::fx::phase_delay_editor> },
        { "fx.reverb", is<patchgraph::fx::reverb_editor> },
        { "fx.bitcrush", is<patchgraph::fx::bitcrush_editor> },
        { "fx.sampleandhold", is<patchgraph::fx::sampleandhold_editor> },
        { "math.map", is<patchgraph::math::map_editor> },
        { "dynamics.updown_comp", is<patchgraph::dynamics::updown_editor> },
        { "envelope.simple_ar", is<patchgraph::envelope::dynamic::env_display> },
        { "envelope.ahdsr", is<patchgraph::envelope::dynamic::ahdsr_display> },
        { "envelope.voice_manager", is<patchgraph::envelope::voice_manager_editor> },
        { "envelope.silent_killer", is<patchgraph::envelope::voice_manager_editor> },
    };

    for (const auto& [path, isExpected] : cases)
    {
        auto* node = dynamic_cast<patchgraph::NodeBase*> (network->createNode (path, {}).getObject());
        ASSERT_NE (node, nullptr) << path;
        std::unique_ptr<juce::Component> c (node->createEditorComponent());
        auto* component = dynamic_cast<patchgraph::DefaultParameterNodeComponent*> (c.get());
        ASSERT_NE (component, nullptr) << path;
        // An expectation, not an assertion: one wrong display is reported with its path and the
        // remaining nodes are still checked.
        EXPECT_TRUE (isExpected (component->getExtraComponent())) << path;
    }

    // This node stays out of the table because its component is itself the display, not a default
    // parameter component that carries one.
    auto* specs = dynamic_cast<patchgraph::NodeBase*> (network->createNode ("analyse.specs", {}).getObject());
    ASSERT_NE (specs, nullptr);
    std::unique_ptr<juce::Component> body (specs->createEditorComponent());
    EXPECT_TRUE (is<patchgraph::analyse::SpecNodeComponent> (body.get()));

    // A JUCE editor refers to its processor, so it has to be deleted before the product.
    editor.reset();
    product.reset();
    patchgraph::dll::FactoryBase::setProjectLibraryCreator (nullptr);
    norvo::JavascriptProcessor::setEmbeddedScriptSource ({});
}
