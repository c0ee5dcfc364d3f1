/*
 * These tests pin how control nodes are registered, built and driven inside a network. A table of
 * expected facts, one row per node type, feeds a network holding a node for each row, and the
 * trait tests load that network and compare nodes and registry against the rows. The remaining
 * tests build small networks and observe them from outside, through recorded output, parameters
 * read back, error messages and thrown errors. Building a network also prepares it, so a test that
 * swaps in the recorder must do so after the build.
 */
#include "patchgraph/core/MidiContext.h"
#include "patchgraph/core/PolyHandler.h"
#include "patchgraph/nodes/analyse/SpecNode.h"
#include "patchgraph/nodes/control/ControlFactory.h"
#include "patchgraph/nodes/control/MidiNodes.h"
#include "patchgraph/nodes/control/SmoothedParameter.h"
#include "patchgraph/nodes/tests/ControlTestSupport.h"

namespace patchgraph::test
{
namespace
{
using ControlFrameTest = ControlNetworkTest;

// Keeps the entries' order and any duplicates, so comparing the result with a list checks sequence
// and count as well as membership.
juce::StringArray idsOf (const juce::Array<NodeFactory::CreationEntry>& entries)
{
    juce::StringArray s;

    for (const auto& e : entries)
        s.add (e.id.toString());

    return s;
}

TEST_F (ControlFrameTest, RegistryListsTheControlTypesInOrderWithPolyphonicFormsWhereTheyHaveVoices)
{
    // A null argument is enough to read the entry lists, so no network is loaded here.
    control::Factory f (nullptr);
    EXPECT_EQ (f.getId(), FactoryIds::control);
    // These ids open both lists in the same order, so they are written once and each expectation
    // adds only its own tail.
    const juce::StringArray combiners { "bipolar", "blend", "intensity", "pma", "pma_unscaled", "minmax", "logic_op", "bang", "change", "delay_cable" };
    const auto after = [&combiners] (const juce::StringArray& others) {
        // Appends to a copy, because the shared prefix is captured by reference and is needed
        // again for the second list.
        auto ids = combiners;
        ids.addArray (others);
        return ids;
    };
    EXPECT_EQ (idsOf (f.getMonoEntries()),
               after ({ "pack_resizer", "pack2_writer", "pack3_writer", "pack4_writer", "pack5_writer", "pack6_writer", "pack7_writer",
                        "pack8_writer", "sliderbank", "cable_pack", "cable_table", "normaliser", "unscaler", "locked_mod",
                        "locked_mod_unscaled", "random", "input_toggle", "converter", "clone_forward", "clone_cable", "clone_pack", "xfader",
                        "xy", "resetter", "smoothed_parameter", "smoothed_parameter_unscaled", "midi", "timer", "midi_cc", "voice_bang",
                        "file_analyser", "tempo_sync", "transport", "ppq" }));
    // Together with the shared prefix these are exactly the ids whose rows below set hasPolyForm.
    // A type such as midi, found only in the first list, stays monophonic even in a polyphonic
    // network.
    EXPECT_EQ (idsOf (f.getPolyEntries()),
               after ({ "smoothed_parameter", "smoothed_parameter_unscaled", "timer", "tempo_sync", "transport", "ppq" }));
}

// Expected facts about one node type. The id serves three times: after "control." as the factory
// path, as the node's id in the test network, and as the registry key unless traitKey replaces it
// for the trait lookup.
struct CreationRow
{
    const char* id;
    // cable decides between two wrapper classes that exclude each other. hasPolyForm counts only
    // when the network is polyphonic too. events and normalised are what the built node reports,
    // which can differ from its registered traits: tempo_sync carries the event trait but has
    // events false.
    bool cable, hasPolyForm, events, normalised;
    const char* description;
    // A complete list: a trait left out here is expected to be absent from the registry, not
    // merely unchecked.
    juce::StringArray traits;
    // Ids of the parameters registered as unscaled, in registry order. This is separate from the
    // unnormalised trait: minmax has the trait and an empty list.
    juce::StringArray unscaled;
    juce::String modeNamespace;
    const char* traitKey = nullptr; // the registry's key when it is not the id
};

const std::vector<CreationRow>& creationRows()
{
    namespace K = NetworkKeys;
    // Short names for the trait strings keep each row on one line. They are read only while the
    // static table is being initialised, on the first call.
    const auto P = K::IsPolyphonic.toString(), E = K::IsProcessingNorvoEvent.toString(), C = K::IsControlNode.toString(),
               M = K::HasModeTemplateArgument.toString(), U = K::UseUnnormalisedModulation.toString(),
               T = K::TemplateArgumentIsPolyphonic.toString(), O = K::IsOptionalPlexoNode.toString();

    // Built once and returned by reference, so rows stay valid for the whole run. Columns can't be
    // derived from each other: cable_table is not normalised yet lacks the unnormalised trait. The
    // pack writers appear with their smallest and largest forms, pack2 and pack8; the ids between
    // are covered by the registry list test.
    static const std::vector<CreationRow> rows {
        { "tempo_sync", false, true, false, false, "Sends the tempo duration as modulation signal", { P, E, U }, {}, {} },
        { "transport", false, true, false, false, "Sends a modulation signal when the transport state changes", { P }, {}, {} },
        { "ppq", false, true, false, false, "Sends a modulation signal with the playback position in quarters when the clock starts.", { P }, {}, {} },
        { "voice_bang", true, false, false, true, "sends out the current value when a voice is started (note-on is received)", { C }, {}, {} },
        { "midi_cc", true, false, false, true, "sends a MIDI cc value", { C }, {}, {} },
        { "midi", false, false, true, true, "Create a modulation signal from MIDI input", { M, E, T }, {}, "midi_logic" },
        { "timer", false, true, false, true, "Create a periodic modulation signal if active", { P, M, T, O }, {}, "timer_logic" },
        { "file_analyser", true, false, false, false, "Extracts file information (pitch, length, etc) and sends it as modulation signal", { M, U, C }, {}, "file_analysers" },
        { "smoothed_parameter", false, true, false, true, "Smoothes an incoming modulation signal", { M, P, T }, {}, "smoother" },
        { "smoothed_parameter_unscaled", false, true, false, false, "Smoothes an incoming modulation signal", { M, P, T, U }, { "Value" }, "smoother" },
        { "resetter", true, false, false, true, "Sends an inverted impulse (0,1) to reset gate-like parameters", { C }, {}, {} },
        { "xfader", true, false, false, true, "Apply a crossfade to multiple outputs", { C, M }, {}, "faders" },
        { "xy", true, false, false, true, "", { C }, {}, {} },
        { "clone_pack", true, false, false, true, "control cloned parameters with a slider pack", { C }, {}, {} },
        { "clone_cable", true, false, true, true, "Send different values to cloned nodes", { C, M, E }, {}, "duplilogic" },
        { "clone_forward", true, false, false, false, "forwards the unscaled input parameter to all clones", { C, U }, { "Value" }, {} },
        { "converter", true, false, false, false, "converts a control value", { C, M, U }, { "Value" }, "conversion_logic" },
        { "input_toggle", true, false, false, false, "Switch between two input values as modulation signal", { C, U }, { "Value1", "Value2" }, {} },
        { "random", true, false, false, true, "creates a random value", { C }, {}, {} },
        { "unscaler", true, false, false, false, "forwards the raw parameter value", { C, U }, { "Value" }, {} },
        { "normaliser", true, false, false, true, "normalises the input value", { C }, {}, {} },
        { "locked_mod", true, false, false, true, "Adds a scaled modulation dragger to its immediate locked node container parent", { C }, {}, {} },
        { "locked_mod_unscaled", true, false, false, false, "Adds a unscaled modulation dragger to its immediate locked node container parent", { C, U }, { "Value" }, {} },
        { "cable_table", true, false, false, false, "Modify a modulation signal using a lookup table", { C }, {}, {} },
        { "cable_pack", true, false, false, false, "Uses a slider pack to modify a modulation signal", { C }, {}, {} },
        { "sliderbank", true, false, false, true, "Scale a value with a slider pack and send it to multiple targets", { C }, {}, {} },
        { "pack2_writer", true, false, false, false, "Writes the values from the parameter sliders into a slider pack", {}, {}, {} },
        { "pack8_writer", true, false, false, false, "Writes the values from the parameter sliders into a slider pack", {}, {}, {} },
        { "pack_resizer", true, false, false, false, "Dynamically resizes a slider pack", {}, {}, {} },
        { "delay_cable", true, true, false, false, "Delays the message by a given amount", { P, C, U }, { "Value" }, {} },
        { "change", true, true, false, false, "Filters out repetitions of the same value", { P, C, U }, { "Value" }, {} },
        { "bang", true, true, false, false, "send the value when the bang input changes", { P, C, U }, { "Value" }, {} },
        { "logic_op", true, true, false, true, "Combines the (binary) input signals using a logic operator", { P, C }, {}, {} },
        { "minmax", true, true, false, false, "Scales the input value to a modifyable range", { P, C, U }, {}, {} },
        { "pma", true, true, false, true, "Scales and offsets a modulation signal", { P, C }, {}, {} },
        { "pma_unscaled", true, true, false, false, "multiplies and adds an offset to an unscaled modulation signal", { P, C, U }, { "Value", "Add" }, {} },
        { "intensity", true, true, false, true, "applies the NORVO modulation intensity to the value", { P, C }, {}, {}, "control.intensity" },
        { "blend", true, true, false, false, "Blends the two input values based on the Alpha parameter.", { P, C }, {}, {} },
        { "bipolar", true, true, false, true, "Creates a bipolar mod signal from a 0...1 range", { P, C }, {}, {} },
    };

    return rows;
}

// Makes a new tree on each call, since a ValueTree node can have only one parent and the tests
// load the network several times.
juce::ValueTree everyControlNode()
{
    auto root = makeChain ("root", {});

    for (const auto& row : creationRows())
        root.getChildWithName (Keys::Nodes).appendChild (makeNode ("control." + juce::String (row.id), row.id), nullptr);

    return root;
}

TEST_F (ControlFrameTest, EveryTypeIsBuiltInItsWrapperWithItsFlagsDescriptionAndTraits)
{
    const NodeTraitRegistry::Reference registry;
    // Has to hold every trait the rows use. One missing here would never be compared, whatever a
    // row says about it.
    const juce::Identifier allTraits[] = { NetworkKeys::IsPolyphonic,
                                           NetworkKeys::IsProcessingNorvoEvent,
                                           NetworkKeys::IsControlNode,
                                           NetworkKeys::HasModeTemplateArgument,
                                           NetworkKeys::UseUnnormalisedModulation,
                                           NetworkKeys::TemplateArgumentIsPolyphonic,
                                           NetworkKeys::IsOptionalPlexoNode };

    // The registry answers must be the same after a monophonic and a polyphonic build; only
    // isPolyphonic may differ between the two passes.
    for (const bool poly : { false, true })
    {
        auto* n = load (everyControlNode(), poly);

        for (const auto& row : creationRows())
        {
            SCOPED_TRACE (juce::String (row.id) + (poly ? " poly" : " mono"));
            auto* node = n->getNodeWithId (row.id);
            // Stops the test at a type that was not built, because the checks below dereference
            // the node.
            ASSERT_NE (node, nullptr);

            // Both casts are checked, so a wrapper that is neither class, or both at once, fails
            // as well.
            EXPECT_EQ (dynamic_cast<InterpretedCableNode*> (node) != nullptr, row.cable);
            EXPECT_EQ (dynamic_cast<InterpretedModNode*> (node) != nullptr, ! row.cable);
            // In the polyphonic pass pma gives true and midi gives false; in the monophonic pass
            // both give false.
            EXPECT_EQ (node->isPolyphonic(), poly && row.hasPolyForm);
            EXPECT_EQ (node->isProcessingNorvoEvent(), row.events);
            EXPECT_EQ (source (*n, row.id).isNormalisedModulation(), row.normalised);
            EXPECT_EQ (node->getDescriptionText(), row.description);

            // Only intensity sets traitKey, so its traits are looked up as "control.intensity".
            const juce::String key = row.traitKey != nullptr ? row.traitKey : row.id;

            for (const auto& trait : allTraits)
                EXPECT_EQ (registry->hasTrait (key, trait), row.traits.contains (trait.toString())) << trait.toString();

            // These two lookups use the plain id even for intensity, whose row expects both to be
            // empty.
            EXPECT_EQ (registry->getNodeList (row.id), row.unscaled);
            EXPECT_EQ (registry->getModeNamespace (row.id), row.modeNamespace);
        }
    }
}

TEST_F (ControlFrameTest, BuildingTheTypesAgainLeavesTheTraitListsAsTheyWere)
{
    const NodeTraitRegistry::Reference registry;
    // Loads once before the first snapshot, so that entries made by a first build are already in
    // it and only growth from later builds can show.
    load (everyControlNode(), false);

    // Joins each list into one string, so an id entered twice or moved changes the snapshot just
    // as a lost one does.
    const auto snapshot = [&registry] {
        juce::StringArray s;

        for (const auto& trait : { NetworkKeys::IsPolyphonic, NetworkKeys::IsControlNode, NetworkKeys::HasModeTemplateArgument,
                                   NetworkKeys::UseUnnormalisedModulation, NetworkKeys::TemplateArgumentIsPolyphonic })
            s.add (registry->getNodeIdsWithTrait (trait).joinIntoString (","));

        for (const auto& row : creationRows())
            s.add (registry->getNodeList (row.id).joinIntoString (","));

        return s;
    };

    const auto before = snapshot();
    load (everyControlNode(), true);
    load (everyControlNode(), false);
    EXPECT_EQ (snapshot(), before);
    // Equal snapshots would also match if the list had doubled before the first was taken, so this
    // pins the content itself: "Value" once.
    EXPECT_EQ (registry->getNodeList ("smoothed_parameter_unscaled"), juce::StringArray ({ "Value" }));
}

TEST_F (ControlFrameTest, ABypassedCableNodeStillGetsEventsAndSends)
{
    // The MIDI chain is needed because events don't reach the top level of a monophonic network.
    // Its Nodes child is added by hand first, since getChildWithName would otherwise return an
    // invalid tree that can't take the child.
    auto chain = makeNode ("container.midichain", "chain");
    chain.appendChild (juce::ValueTree (Keys::Nodes), nullptr);
    chain.getChildWithName (Keys::Nodes).appendChild (makeNode ("control.midi_cc", "cc"), nullptr);
    auto* n = build ({ chain }, false);
    // Comes after the build, since a later preparation would remove the recorder. Attaching also
    // clears the recorded values, so only what follows is counted.
    attach (*n, "cc");

    // Controller 1 at 127, the top of the MIDI range, which is expected to arrive as 1.0.
    const norvo::NorvoEvent modwheel (norvo::NorvoEvent::Type::Controller, 1, 127);
    n->getNodeWithId ("cc")->setBypassed (true);
    n->sendEventToVoice (-1, modwheel);
    // Compares the whole list, so a value sent twice fails just like one that is not sent.
    EXPECT_EQ (recorder.take(), std::vector<double> { 1.0 });
}

TEST_F (ControlFrameTest, AFailedPrepareLeavesTheNodeUnpreparedWithItsErrorUntilTheNextPrepare)
{
    // At the top of a monophonic network no voice can start, so the preparation done by the build
    // fails and leaves the state checked next.
    auto* n = build ({ makeNode ("control.voice_bang", "vb") }, false);
    auto& vb = source (*n, "vb");

    EXPECT_FALSE (vb.isPrepared());
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (&vb).isNotEmpty());

    // Prepares the node directly, with specs that carry a polyphonic voice handler. Its place in
    // the network stays the same, so the new specs alone make the second attempt succeed.
    ProcessSpecs specs;
    specs.sampleRate = 48000.0;
    specs.blockSize = 256;
    specs.numChannels = 2;
    plexo::Types::PolyHandler voices (true);
    specs.voiceIndex = &voices;
    vb.prepare (specs);
    EXPECT_TRUE (vb.isPrepared());
    // Nothing here removes the error by hand: the successful prepare has to clear it.
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (&vb).isEmpty());
}

TEST_F (ControlFrameTest, ACableNodeIgnoresResetAndConnectsItsOwnOutput)
{
    auto* n = build ({ connectedTo (makeNode ("control.resetter", "r"), "f", "Freq"), makeNode ("core.test_filter", "f") }, false);
    auto& target = object<TestFilter> (*n, "f");
    auto* r = n->getNodeWithId ("r");

    // Read as a baseline instead of assuming zero, because building the network may already have
    // fired the node.
    const auto fired = object<control::resetter> (*n, "r").getFireCounter();
    r->reset();
    EXPECT_EQ (object<control::resetter> (*n, "r").getFireCounter(), fired);

    setParameter (*n, "r", "Value", 0.0);
    // The filter ends at 20000 although 0 was set, so what arrives is the node's own impulse and
    // not the value passed through.
    EXPECT_EQ (target.freq, 20000.0);
    // Compares addresses: the holder that receives the connections must be the very parameter the
    // wrapped object sends through. The fixture's recorder relies on the same holder.
    EXPECT_EQ (source (*n, "r").getOutputHolder(), &object<control::resetter> (*n, "r").getParameter());
}

// A network file may connect cable nodes in a ring, or one to itself: a value set on one goes
// round once and stops, each node of the ring holding it.
TEST_F (ControlFrameTest, CableNodesConnectedInARingTakeAValueAndStop)
{
    struct Case
    {
        const char* what;
        // Pairs of sending and receiving node; each link drives the receiver's Value.
        std::vector<std::pair<const char*, const char*>> links;
        std::vector<const char*> ring;
    };

    const Case cases[] = { { "one node driving itself", { { "a", "a" } }, { "a" } },
                           { "two nodes driving each other", { { "a", "b" }, { "b", "a" } }, { "a", "b" } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both nodes exist in each case. In the first one b has no link and is left out of the
        // ring, so it is not checked.
        auto a = makeNode ("control.pma", "a"), b = makeNode ("control.pma", "b");

        // The ids are compared as juce::String because comparing two char pointers would compare
        // addresses. The chosen tree is passed by value, but copies of a ValueTree share their
        // data, so the link still lands in a or b.
        for (const auto& [from, to] : c.links)
            connectedTo (juce::String (from) == "a" ? a : b, to, "Value");

        auto* n = build ({ a, b }, false);
        // In the ring of two, 0.5 goes from a to b and comes back to a, where it must stop.
        // Without a stop this call would not return normally. Since b must hold 0.5 as well, pma
        // at its default settings has to pass the value unchanged.
        setParameter (*n, "a", "Value", 0.5);

        for (auto* id : c.ring)
            EXPECT_DOUBLE_EQ (n->getNodeWithId (id)->getParameterFromName ("Value")->getValue(), 0.5) << id;
    }
}

//==============================================================================
// Where events reach a node: the rule, the midi node that reports it and the specs node that
// shows it must agree.
TEST_F (ControlFrameTest, MidiContextRuleFollowsMidiChainsPolyphonyAndEventBlockingContainers)
{
    struct Row
    {
        const char* name;
        bool poly;
        std::vector<const char*> containers; // outermost first
        bool reached;
    };

    // A no_midi container at any level wins, whether it lies outside or inside a MIDI chain and
    // even in a polyphonic network. Without one, a MIDI chain at any level or a polyphonic network
    // is enough. Plain chains change nothing.
    const std::vector<Row> rows {
        { "top of a monophonic network", false, {}, false },
        { "top of a polyphonic network", true, {}, true },
        { "inside a MIDI chain", false, { "container.midichain" }, true },
        { "MIDI chain inside an event blocker", false, { "container.no_midi", "container.midichain" }, false },
        { "event blocker in a polyphonic network", true, { "container.no_midi" }, false },
        { "event blocker inside a MIDI chain", false, { "container.midichain", "container.no_midi" }, false },
        { "plain chain inside a MIDI chain", false, { "container.midichain", "container.chain" }, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Even the "top of network" rows put the nodes in this plain chain. The midi and specs
        // nodes are siblings, so both must give the same answer.
        auto inner = makeNode ("container.chain", "inner");
        inner.appendChild (juce::ValueTree (Keys::Nodes), nullptr);
        inner.getChildWithName (Keys::Nodes).appendChild (makeNode ("control.midi", "m"), nullptr);
        inner.getChildWithName (Keys::Nodes).appendChild (makeNode ("analyse.specs", "s"), nullptr);

        // Wraps from the inside out, hence the reverse walk over a list that starts with the
        // outermost. For no_midi then midichain, the first pass wraps the chain in midichain as
        // "c0" and the second wraps that in no_midi as "c1".
        for (auto it = row.containers.rbegin(); it != row.containers.rend(); ++it)
        {
            auto c = makeNode (*it, juce::String ("c") + juce::String ((int) (it - row.containers.rbegin())));
            c.appendChild (juce::ValueTree (Keys::Nodes), nullptr);
            c.getChildWithName (Keys::Nodes).appendChild (inner, nullptr);
            inner = c;
        }

        auto* n = build ({ inner }, row.poly);
        auto* m = n->getNodeWithId ("m");
        ASSERT_NE (m, nullptr);

        EXPECT_EQ (isInsideMidiContext (*m), row.reached);
        EXPECT_EQ (dynamic_cast<analyse::SpecNode*> (n->getNodeWithId ("s"))->getSnapshot().midi, row.reached);
        // Only the end of the message is compared, so text in front of it doesn't matter. A
        // reached node may have an empty message, which also fails endsWith as required.
        EXPECT_EQ (n->getErrorHandler().getErrorMessage (m).endsWith ("Can't find suitable parent node"), ! row.reached)
            << n->getErrorHandler().getErrorMessage (m);

        // The throwing form of the rule must agree with the boolean one above for the same node.
        if (row.reached)
            EXPECT_NO_THROW (checkInsideMidiChain (m));
        else
            EXPECT_THROW (checkInsideMidiChain (m), Error);
    }

    // A null node is accepted without an error, so callers that have no node can still make the
    // check.
    EXPECT_NO_THROW (checkInsideMidiChain (nullptr));
}
} // namespace
} // namespace patchgraph::test
