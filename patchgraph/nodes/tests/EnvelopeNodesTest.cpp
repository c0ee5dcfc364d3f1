/*
 * Checks the envelope nodes at two levels: as bare templates whose output parameter is a recorder,
 * and inside built networks where they drive gains or are measured in the rendered audio. The bare
 * tests prepare a node, set its times, open a gate, render a block of constant input and compare
 * the samples and the recorded sends. The recorder's log is emptied on reading, so what an
 * expectation sees depends on where the previous read stood. The network tests go through voices
 * and node parameters instead, and the last one does so while a second thread keeps writing those
 * parameters.
 */
#include "patchgraph/core/DynamicList.h"
#include "patchgraph/nodes/envelope/Ahdsr.h"
#include "patchgraph/nodes/envelope/EnvelopeFactory.h"
#include "patchgraph/nodes/envelope/SimpleAr.h"
#include "patchgraph/nodes/core/Oscillator.h"
#include "patchgraph/nodes/tests/ControlTestSupport.h"

#include <cmath>
#include <optional>
#include <thread>
#include <vector>

namespace patchgraph::test
{
namespace
{
using Event = norvo::NorvoEvent;
using Type = Event::Type;

// Stands in for the output list: keeps every send as (output, value).
struct RecordedOutputs : public juce::ReferenceCountedObject
{
    // The direct test passes nullptr for the node, so the argument must stay unused here.
    void initialise (NodeBase*) {}
    void setFixedNumOutputs (int n) { numOutputs = n; }
    void sendTo (int index, double v) { sent.push_back ({ index, v }); }

    // Returns the log and leaves an empty one behind, so each call yields just the sends since the
    // one before. Calling it without using the result discards what came from preparing or from an
    // earlier block.
    std::vector<std::pair<int, double>> take() { return std::exchange (sent, {}); }

    // Starts at 0 so that a later 2 proves the node set the number itself.
    int numOutputs = 0;
    std::vector<std::pair<int, double>> sent;
};

using Sends = std::vector<std::pair<int, double>>;
// Positions of the two outputs. The order of the switch targets built in wired() has to match
// them.
constexpr int CV = 0, GT = 1;

// The handler stays null for the single-voice nodes; the 256-voice test passes its own.
ProcessSpecs specs (double rate, int blockSize = 512, plexo::Types::PolyHandler* h = nullptr)
{
    return { rate, blockSize, 2, h };
}

// Number and value are cut to eight bits, so they have to stay within 0 to 255. The note-off
// events keep the default value of 100 too, as the tests don't depend on it.
Event event (Type t, int number = 60, int value = 100)
{
    return Event (t, (juce::uint8) number, (juce::uint8) value);
}

// Controller 64 is the MIDI sustain pedal. The gate cases put its switching point between 64,
// which counts as up, and 65, which counts as down.
Event pedal (int value)
{
    return event (Type::Controller, 64, value);
}

// Fills the channels with a constant, renders one block in place and returns a copy, since the
// block itself ends with this function. The envelopes multiply their input, so with the default of
// 1 the returned samples are the envelope's own values. Another value, such as 0.5, tells a
// multiplied channel from one left alone.
template <typename Node>
juce::AudioBuffer<float> run (Node& node, int numChannels, int numSamples, float value = 1.0f)
{
    TestBlock b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (b.buffer.getWritePointer (c), value, numSamples);

    auto d = b.data();
    node.process (d);
    return b.buffer;
}

//==============================================================================
TEST (EnvelopeGateTest, CountsHeldNotesWithThePedalInTheMonophonicFormOnly)
{
    // An empty optional means the event leaves the gate as it is. It does not compare equal to
    // false, which closes the gate.
    const auto none = std::optional<bool>();

    struct Step
    {
        // One event and the decision expected for it. Steps build on each other, because held
        // notes and the pedal are remembered between them.
        Event e;
        std::optional<bool> gate;
    };

    struct Case
    {
        const char* name;
        bool polyphonic, retrigger;
        std::vector<Step> steps;
    };

    // In "pedal 127 holds" the note-off gives no decision because the pedal is down; raising it
    // with no note left is what closes the gate. In "all notes off" the last note-on opens the
    // gate without retrigger, which it could not do if the two earlier notes were still counted.
    // The polyphonic case has no such counting: a second note-on opens again and a single note-off
    // closes.
    const Case cases[] = {
        { "two notes, one off", false, false, { { event (Type::NoteOn), true }, { event (Type::NoteOn), none }, { event (Type::NoteOff), none }, { event (Type::NoteOff), false } } },
        { "retrigger", false, true, { { event (Type::NoteOn), true }, { event (Type::NoteOn), true } } },
        { "pedal 127 holds", false, false, { { pedal (127), none }, { event (Type::NoteOn), true }, { event (Type::NoteOff), none }, { pedal (0), false } } },
        { "pedal 65 is down", false, false, { { pedal (65), none }, { event (Type::NoteOn), true }, { event (Type::NoteOff), none }, { pedal (64), false } } },
        { "pedal 64 is up", false, false, { { pedal (64), none }, { event (Type::NoteOn), true }, { event (Type::NoteOff), false } } },
        { "note-off without a note", false, false, { { event (Type::NoteOff), false } } },
        { "all notes off", false, false, { { event (Type::NoteOn), true }, { event (Type::NoteOn), none }, { event (Type::AllNotesOff), false }, { event (Type::NoteOn), true } } },
        { "poly ignores the pedal", true, false, { { pedal (127), none }, { event (Type::NoteOn), true }, { event (Type::NoteOn), true }, { event (Type::NoteOff), false }, { event (Type::AllNotesOff), none } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new object for each case, so no held note or pedal carries over from the one before.
        envelope::pimpl::envelope_base<RecordedOutputs> base (envelope::NodeIds::simple_ar);
        int index = 0;

        for (const auto& s : c.steps)
            EXPECT_EQ (base.decideGate (s.e, c.polyphonic, c.retrigger), s.gate) << "step " << index++;
    }
}

TEST (EnvelopeGateTest, AStartingVoiceSendsItsGateAndThenItsValueWithoutADip)
{
    envelope::simple_ar<1, RecordedOutputs> env;
    auto& out = env.getParameter();
    env.initialise (nullptr);
    EXPECT_EQ (out.numOutputs, 2);

    env.prepare (specs (48000.0));
    env.setAttack (10.0);
    // Nothing was taken before this point, so the pair covers all sends since construction: the
    // gate closes first, then the value goes to 0.
    EXPECT_EQ (out.take(), (Sends { { GT, 0.0 }, { CV, 0.0 } }));

    auto on = event (Type::NoteOn);
    env.handleEvent (on);
    run (env, 1, 64);
    const auto first = out.take();
    // An assertion that ends the test, as the lines below index into the vector.
    ASSERT_EQ (first.size(), 2u);
    EXPECT_EQ (first[0], (std::pair<int, double> { GT, 1.0 }));
    EXPECT_EQ (first[1].first, CV);
    // After 64 of 480 attack samples the curve stands at 1 - 0.01^(64 / 480), about 0.46. The
    // bound of 0.1 leaves ample room and still fails if the voice first sent a 0.
    EXPECT_GT (first[1].second, 0.1);

    run (env, 1, 64);
    const auto second = out.take();
    // The gate has not changed, so the second block sends the value alone.
    ASSERT_EQ (second.size(), 1u);
    EXPECT_GT (second[0].second, first[1].second);

    // A voice that ends inside a block closes both outputs once.
    env.setRelease (0.0);
    // With a release of 0 the voice is over within the next block. The block after that must stay
    // silent on both outputs, as the closing pair has already gone out.
    auto off = event (Type::NoteOff);
    env.handleEvent (off);
    run (env, 1, 64);
    EXPECT_EQ (out.take(), (Sends { { GT, 0.0 }, { CV, 0.0 } }));
    run (env, 1, 64);
    EXPECT_TRUE (out.take().empty());
}

//==============================================================================
TEST (SimpleArTest, FollowsItsOnePoleCurveItsLineAndSettlesOnTheTarget)
{
    // Curve 0 at 10 ms and 48 kHz: 1 - 0.01^(n / 480), so 0.99 after 480 samples.
    envelope::simple_ar<1, RecordedOutputs> env;
    env.prepare (specs (48000.0));
    env.setAttack (10.0);
    env.setGate (1.0);
    const auto curve = run (env, 1, 480);
    EXPECT_NEAR (curve.getSample (0, 479), 0.99, 1e-6);
    // Index i holds the curve after i + 1 samples, so index 239 is n = 240: 1 - 0.01^0.5 = 0.9.
    EXPECT_NEAR (curve.getSample (0, 239), 0.9, 1e-6);

    // Curve 0.5 is the line: 1 / 480 a sample up, 0.9 / 4800 a sample down at 100 ms.
    envelope::simple_ar<1, RecordedOutputs> line;
    line.prepare (specs (48000.0));
    line.setCurve (0.5);
    line.setAttack (10.0);
    line.setRelease (100.0);
    line.setGate (1.0);
    const auto up = run (line, 1, 480);

    for (int i : { 0, 99, 479 })
        EXPECT_NEAR (up.getSample (0, i), (i + 1) / 480.0, 1e-6) << i;

    // The rise took exactly 480 samples, so the fall starts from 1. Ten samples of it lose 10 *
    // 0.9 / 4800 = 0.001875, which leaves 0.998125.
    line.setGate (0.0);
    const auto down = run (line, 1, 10);
    EXPECT_NEAR (down.getSample (0, 9), 1.0 - 10 * 0.9 / 4800.0, 1e-6);

    // Held in two channels, a block after the rise reaches exactly 1 on "CV" and the audio.
    envelope::simple_ar<1, RecordedOutputs> stereo;
    stereo.prepare (specs (48000.0));
    // 1 ms is 48 samples at 48 kHz, so the 512 samples rendered next are more than ten attack
    // times.
    stereo.setAttack (1.0);
    stereo.setGate (1.0);
    run (stereo, 2, 512);
    // Drops the gate and value sent during the rise, so that the comparison below sees the settled
    // block alone.
    stereo.getParameter().take();
    const auto settled = run (stereo, 2, 64);
    // Lowest and highest sample both equal 1, so the whole block does. The comparison is exact on
    // purpose: a curve that merely comes close to its target would fail.
    EXPECT_EQ (settled.findMinMax (0, 0, 64), juce::Range<float> (1.0f, 1.0f));
    EXPECT_EQ (settled.findMinMax (1, 0, 64), juce::Range<float> (1.0f, 1.0f));
    EXPECT_EQ (stereo.getParameter().take(), (Sends { { CV, 1.0 } }));

    // Settings outside 0 to 1 are clamped to the nearer end, read here from the voice's own state.
    stereo.setCurve (-1.0);
    EXPECT_EQ (stereo.getState (0).curve.load(), 0.0f);
    stereo.setCurve (2.0);
    EXPECT_EQ (stereo.getState (0).curve.load(), 1.0f);
}

TEST (SimpleArTest, DrawsTheCurveOfItsSettingsIntoItsDisplay)
{
    envelope::simple_ar<1, RecordedOutputs> env;
    // The node is never prepared in this test: the picture has its own rate and must not need an
    // audio one.
    env.setAttack (100.0);
    env.setRelease (100.0);
    env.setCurve (0.5);

    // 1024 points at 512 / 0.3 s: the line rises 1 / 170.67 a point, holds, then falls.
    std::vector<float> picture (1024);
    env.fillDisplay (picture.data(), 1024);
    const auto rate = 512.0 / 0.3;
    // One tenth of a second is 170.67 points, so the first point is already one step up, about
    // 0.00586, and not 0.
    EXPECT_NEAR (picture[0], 1.0 / (0.1 * rate), 1e-5);
    EXPECT_EQ (*std::max_element (picture.begin(), picture.end()), 1.0f);
    EXPECT_EQ (picture[1023], 0.0f);
}

TEST (SimpleArTest, GivesItsDisplayBufferTheCurveObject)
{
    nodes::installFactories();
    envelope::simple_ar<1, RecordedOutputs> env;
    env.setAttack (10.0);
    norvo::SimpleRingBuffer::Ptr rb (new norvo::SimpleRingBuffer());
    env.setExternalData (plexo::ExternalData (rb.get()), 0);
    // Ends the test on a null pointer, because the lines below call through it.
    ASSERT_NE (rb->getPropertyObject(), nullptr);
    EXPECT_EQ (rb->getPropertyObject()->getClassIndex(), 2001);

    // Both values are wrong on purpose. validateInt takes them by reference, corrects them and
    // returns false to report the change: 64 becomes 1024 and 3 becomes 1.
    int length = 64, channels = 3;
    EXPECT_FALSE (rb->getPropertyObject()->validateInt (norvo::RingBufferKeys::BufferLength, length));
    EXPECT_FALSE (rb->getPropertyObject()->validateInt (norvo::RingBufferKeys::NumChannels, channels));
    EXPECT_EQ (length, 1024);
    EXPECT_EQ (channels, 1);
}

//==============================================================================
struct AhdsrCase
{
    // The interval counts blocks between two posts. 44100 / 512 is about 86 blocks a second, and a
    // thirtieth of that is 2.87, hence 3; 48000 / 64 / 30 is exactly 25. At 8000 Hz with blocks of
    // 4096 fewer than two blocks pass in a second, so the interval rests at its lower bound of 1.
    double rate;
    int blockSize, interval;
};

TEST (AhdsrTest, PostsItsPositionAboutThirtyTimesASecond)
{
    for (const auto& c : { AhdsrCase { 44100.0, 512, 3 }, AhdsrCase { 48000.0, 64, 25 }, AhdsrCase { 8000.0, 4096, 1 } })
    {
        envelope::ahdsr<1, RecordedOutputs> env;
        env.prepare (specs (c.rate, c.blockSize));
        EXPECT_EQ (env.getDisplayInterval(), c.interval) << c.rate << " " << c.blockSize;
    }
}

TEST (AhdsrTest, GoesIdleAfterADecayToASustainOfZeroAndClosesTheGate)
{
    envelope::ahdsr<1, RecordedOutputs> env;
    env.prepare (specs (44100.0));
    env.setAttack (0.0);
    env.setHold (0.0);
    env.setDecay (100.0);
    env.setSustain (0.0);
    env.getParameter().take();

    auto on = event (Type::NoteOn);
    env.handleEvent (on);
    const auto first = run (env, 1, 512);
    // Without attack and hold the first sample is already at the peak and the second one is part
    // of the decay.
    EXPECT_EQ (first.getSample (0, 0), 1.0f);
    EXPECT_LT (first.getSample (0, 1), 1.0f);

    auto sends = env.getParameter().take();
    ASSERT_FALSE (sends.empty());
    EXPECT_EQ (sends.front(), (std::pair<int, double> { GT, 1.0 }));

    // Together with the first block this renders 5632 samples, about 128 ms, which outlasts the
    // 100 ms decay. No note-off is sent, so the voice has to go idle by itself.
    for (int block = 0; block < 10; ++block)
    {
        run (env, 1, 512);
        const auto s = env.getParameter().take();
        sends.insert (sends.end(), s.begin(), s.end());
    }

    EXPECT_EQ (env.getVoice (0).state->state, envelope::pimpl::ahdsr_base::Idle);
    // Guards the index below, as size() - 2 would wrap around on a shorter list.
    ASSERT_GE (sends.size(), 2u);
    EXPECT_EQ (sends[sends.size() - 2], (std::pair<int, double> { GT, 0.0 }));
    EXPECT_EQ (sends.back(), (std::pair<int, double> { CV, 0.0 }));
    // The input is 1, so a magnitude of 0 shows that an idle voice mutes the audio and does not
    // pass it through.
    EXPECT_EQ (run (env, 1, 16).getMagnitude (0, 16), 0.0f);
}

TEST (AhdsrTest, MultipliesTwoOfThreeChannelsAndRetriggersAPolyphonicVoice)
{
    envelope::ahdsr<256, RecordedOutputs> env;
    plexo::Types::PolyHandler handler (true);
    env.prepare (specs (44100.0, 512, &handler));
    env.setAttack (0.0);
    // Peak and sustain are both 0.5, so the decay has no distance to cover and the voice is in its
    // sustain within eight samples. An input of 0.5 comes out as 0.25 where the envelope applies,
    // while the third channel keeps its 0.5.
    env.setAttackLevel (0.5);
    env.setSustain (0.5);

    // The handler's index selects the voice that the following calls act on, so it is set before
    // the event and the block. Voice 4 is checked below to show that its neighbour's note did not
    // start it.
    handler.setVoiceIndex (3);
    auto on = event (Type::NoteOn);
    env.handleEvent (on);
    const auto out = run (env, 3, 8, 0.5f);
    EXPECT_EQ (out.getSample (0, 4), 0.25f);
    EXPECT_EQ (out.getSample (1, 4), 0.25f);
    EXPECT_EQ (out.getSample (2, 4), 0.5f);
    EXPECT_EQ (env.getVoice (3).state->state, envelope::pimpl::ahdsr_base::Sustain);
    EXPECT_EQ (env.getVoice (4).state->state, envelope::pimpl::ahdsr_base::Idle);

    // The same note again without a note-off between: the running voice moves to its retrigger
    // state and does not start over from idle.
    env.handleEvent (on);
    EXPECT_EQ (env.getVoice (3).state->state, envelope::pimpl::ahdsr_base::Retrigger);

    // The polyphonic reset leaves the outputs where they are; the voice's next block closes
    // them, as the voice has gone idle.
    env.getParameter().take();
    // With -1 no single voice is selected. The reset still reaches voice 3, as the block rendered
    // for it further down shows.
    handler.setVoiceIndex (-1);
    env.reset();
    EXPECT_TRUE (env.getParameter().take().empty());
    handler.setVoiceIndex (3);
    run (env, 1, 8);
    EXPECT_EQ (env.getParameter().take(), (Sends { { GT, 0.0 }, { CV, 0.0 } }));
}

//==============================================================================
class EnvelopeNetworkTest : public ControlNetworkTest
{
protected:
    // The envelope's "CV" drives the gain "cv", its "GT" the gain "gt" (both 0 to 2).
    static juce::ValueTree wired (const char* path, juce::var storedOutputs = {})
    {
        // Adds one switch target per output, each holding one connection to a "Gain" parameter. A
        // void storedOutputs, the default, leaves the node's own count in place; a given value
        // overwrites it, which lets a test load a tree whose stored count disagrees with its two
        // targets.
        auto env = makeNode (path, "env");
        juce::ValueTree targets (NetworkKeys::SwitchTargets);

        for (const auto* target : { "cv", "gt" })
        {
            juce::ValueTree c (NetworkKeys::Connection);
            c.setProperty (NetworkKeys::NodeId, target, nullptr);
            c.setProperty (NetworkKeys::ParameterId, "Gain", nullptr);
            juce::ValueTree connections (NetworkKeys::Connections);
            connections.appendChild (c, nullptr);
            juce::ValueTree t (NetworkKeys::SwitchTarget);
            t.appendChild (connections, nullptr);
            targets.appendChild (t, nullptr);
        }

        env.appendChild (targets, nullptr);

        if (! storedOutputs.isVoid())
            env = withProperty (env, NetworkKeys::NumParameters, storedOutputs);

        return env;
    }

    // Reads the gain as the target received it, after scaling: an open gate of 1 arrives as 2.
    static double gainOf (DspNetwork& n, const juce::String& id) { return nodeObject<TestGain> (n, id).gain.load(); }
};

// The test nodes join the library's "core" namespace instead of replacing it: a network of
// both builds every node, and so does one built after the test namespace was installed again.
TEST_F (EnvelopeNetworkTest, TheTestNodesStandBesideTheLibrarysOwnCoreNodes)
{
    for (int round = 0; round < 2; ++round)
    {
        TestFactory::install();
        auto* n = build ({ makeNode ("core.test_gain", "gain"), makeNode ("core.oscillator", "osc"), makeNode ("core.ramp", "ramp") }, round == 1);
        EXPECT_EQ (n->getErrorHandler().getNumErrors(), 0) << round;

        // The cast gives null both for an id that was not found and for a node of another type, so
        // this covers both.
        for (const auto* id : { "gain", "osc", "ramp" })
            EXPECT_NE (dynamic_cast<WrapperNode*> (n->getNodeWithId (id)), nullptr) << id << " in round " << round;
    }
}

TEST_F (EnvelopeNetworkTest, RegistryListsBothEnvelopesInBothFormsWithTwoOutputsEach)
{
    envelope::Factory f (nullptr);
    EXPECT_EQ (f.getId(), FactoryIds::envelope);
    // The lists are compared as joined text, so the order of registration counts as well as the
    // names. voice_manager has a monophonic form alone.
    EXPECT_EQ (entryIds (f.getMonoEntries()).joinIntoString (" "), "simple_ar ahdsr voice_manager silent_killer");
    EXPECT_EQ (entryIds (f.getPolyEntries()).joinIntoString (" "), "simple_ar ahdsr silent_killer");

    for (const auto* path : { "envelope.simple_ar", "envelope.ahdsr" })
    {
        // Neither stored count fits the two outputs. The node must not drop a target for 1 or add
        // three for 5.
        for (const auto& stored : { juce::var (1), juce::var (5) })
        {
            SCOPED_TRACE (juce::String (path) + " stored with " + stored.toString());
            auto* n = build ({ wired (path, stored), makeNode ("core.test_gain", "cv"), makeNode ("core.test_gain", "gt") }, true);
            auto* env = dynamic_cast<InterpretedModNode*> (n->getNodeWithId ("env"));
            ASSERT_NE (env, nullptr);
            EXPECT_TRUE (env->isPolyphonic());
            EXPECT_EQ (env->getValueTree().getChildWithName (NetworkKeys::SwitchTargets).getNumChildren(), 2);
        }
    }

    const NodeTraitRegistry::Reference traits;

    for (const auto& trait : { NetworkKeys::IsControlNode, NetworkKeys::IsPolyphonic, NetworkKeys::IsProcessingNorvoEvent })
    {
        EXPECT_TRUE (traits->hasTrait ("ahdsr", trait)) << trait.toString();
        EXPECT_TRUE (traits->hasTrait ("simple_ar", trait)) << trait.toString();
    }
}

TEST_F (EnvelopeNetworkTest, AVoiceDrivesItsTargetsWithItsGateAndValueFromItsFirstBlock)
{
    for (const auto* path : { "envelope.simple_ar", "envelope.ahdsr" })
    {
        SCOPED_TRACE (path);
        auto* n = build ({ makeNode ("core.test_gain", "cv"), makeNode ("core.test_gain", "gt"), wired (path) }, true);
        // Both times are short enough for the rise and the fall to finish within one block each.
        setParameter (*n, "env", "Attack", 1.0);
        setParameter (*n, "env", "Release", 1.0);

        n->startVoice (7, event (Type::NoteOn));
        processBlock (*n, 7);
        EXPECT_EQ (gainOf (*n, "gt"), 2.0);
        // The gain runs from 0 to 2, so 0.9 stands for an envelope value of 0.45.
        EXPECT_GT (gainOf (*n, "cv"), 0.9);

        n->sendEventToVoice (7, event (Type::NoteOff));
        processBlock (*n, 7);
        EXPECT_EQ (gainOf (*n, "gt"), 0.0);
        // Exactly 0, not just small: the voice has ended inside the block and sent its closing
        // value.
        EXPECT_EQ (gainOf (*n, "cv"), 0.0);
    }
}

// The stage times set through the node's parameters, measured in the audio it renders: the
// attack and the hold last what they say, decay and release end within their time and scale
// with it, all at two rates.
using AhdsrNetworkTest = LibraryNetworkTest;

TEST_F (AhdsrNetworkTest, StageTimesSetThroughTheNodeAreTheTimesItRenders)
{
    struct Stages
    {
        // Sample positions, with -1 for a stage that was not found. releaseEnd counts from the
        // note-off, the others from the start of the voice. A missing decay or release ends up
        // negative and fails the checks for greater than 0.
        int attackEnd = -1, holdEnd = -1, decayEnd = -1, releaseEnd = -1;
    };

    // Renders one note through a fresh network and finds the ends of its stages in the samples.
    // The input is refilled with 1 before each block because the node writes its result over it.
    const auto measure = [this] (double rate, double decay, double release) {
        auto* n = load (makeChain ("root", { makeNode ("envelope.ahdsr", "env") }), true, rate, 1);
        setParameter (*n, "env", "Attack", 10.0);
        setParameter (*n, "env", "Hold", 20.0);
        setParameter (*n, "env", "Decay", decay);
        setParameter (*n, "env", "Sustain", 0.5);
        setParameter (*n, "env", "Release", release);

        std::vector<float> values;
        TestBlock b (1, 64);
        const auto render = [&] (int numBlocks) {
            for (int block = 0; block < numBlocks; ++block)
            {
                juce::FloatVectorOperations::fill (b.buffer.getWritePointer (0), 1.0f, 64);
                auto d = b.data();
                n->processVoice (0, d);
                values.insert (values.end(), b.buffer.getReadPointer (0), b.buffer.getReadPointer (0) + 64);
            }
        };

        n->startVoice (0, event (Type::NoteOn));
        // A number of blocks, not samples: 1.2 s at 44.1 kHz gives 826.9, rounded up to 827. That
        // outlasts the longest attack, hold and decay used here, 230 ms, so the note-off meets a
        // voice in its sustain. The same length afterwards leaves ample time for a release of 100
        // ms.
        const int noteOff = (int) std::ceil (1.2 * rate / 64.0);
        render (noteOff);
        n->sendEventToVoice (0, event (Type::NoteOff));
        render (noteOff);

        Stages s;
        const int released = noteOff * 64;

        for (int i = 0; i < (int) values.size(); ++i)
        {
            const auto v = values[(size_t) i];

            // The chain sets at most one mark per sample and takes the stages in order, so the
            // fall through 1 is not looked for before the peak. The first sample back under 1 ends
            // the hold, the first within 0.001 of the sustain ends the decay, and the release is
            // searched from the note-off on.
            if (s.attackEnd < 0 && v >= 1.0f)
                s.attackEnd = i;
            else if (s.attackEnd >= 0 && s.holdEnd < 0 && v < 1.0f)
                s.holdEnd = i;
            else if (s.holdEnd >= 0 && s.decayEnd < 0 && std::abs (v - 0.5f) < 0.001f)
                s.decayEnd = i;
            else if (i >= released && s.releaseEnd < 0 && v < 0.001f)
                s.releaseEnd = i - released;
        }

        return s;
    };

    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // Converts milliseconds to samples, so 10 ms is 441 samples at 44.1 kHz and 960 at 96 kHz.
        const auto ms = [rate] (double t) { return t * rate / 1000.0; };
        const auto s = measure (rate, 100.0, 50.0);
        const auto longer = measure (rate, 200.0, 100.0);

        EXPECT_NEAR (s.attackEnd, ms (10.0), 2.0);
        EXPECT_NEAR (s.holdEnd - s.attackEnd, ms (20.0), 2.0);

        // The curve enters the 0.001 band around its target before the set time is over, so the
        // decay is checked against an upper limit. Its exact shape stays open; what must hold is
        // that twice the time gives twice the length, within one percent.
        const auto decay = s.decayEnd - s.holdEnd, longerDecay = longer.decayEnd - longer.holdEnd;
        EXPECT_GT (decay, 0);
        EXPECT_LE (decay, ms (100.0));
        EXPECT_NEAR ((double) longerDecay / decay, 2.0, 0.02);

        EXPECT_GT (s.releaseEnd, 0);
        EXPECT_LE (s.releaseEnd, ms (50.0));
        EXPECT_NEAR ((double) longer.releaseEnd / s.releaseEnd, 2.0, 0.02);
    }
}

// A thread that keeps changing the times while voices run: the last times it set must reach
// every voice once it stops.
using VoiceThreadTest = LibraryNetworkTest;

TEST_F (VoiceThreadTest, TimesAndFrequenciesSetFromAnotherThreadReachRunningVoices)
{
    auto* n = load (makeChain ("root", { makeNode ("envelope.ahdsr", "adsr"), makeNode ("envelope.simple_ar", "ar"), makeNode ("core.oscillator", "osc") }), true);
    auto processBlock = [n] (int voice) {
        TestBlock b (2, 512);
        auto d = b.data();
        n->processVoice (voice, d);
    };

    // Voices 0 to 3 get notes 60 to 63. Voice 200, checked at the end, is never started.
    for (int v = 0; v < 4; ++v)
        n->startVoice (v, event (Type::NoteOn, 60 + v));

    std::atomic<bool> done { false };
    // Stays at -1 until the setter has finished a whole round.
    std::atomic<int> last { -1 };
    // The thread works on locals by reference, so it has to be joined before they go out of scope.
    // For that reason no assertion that could leave the test early stands before the join.
    std::thread setter ([&] {
        for (int i = 0; ! done.load(); ++i)
        {
            setAsync (*n, "adsr", "Release", 10.0 + i % 50);
            setAsync (*n, "ar", "Attack", 5.0 + i % 40);
            setAsync (*n, "osc", "Frequency", 100.0 + i % 300);
            // Stored after the three calls, so the number names a round whose values have all been
            // set. With i = 123 these are a release of 33, an attack of 8 and a frequency of 223.
            last = i;
            std::this_thread::yield();
        }
    });

    // Renders at least 100 blocks, and goes on for as long as a slow thread start has left no
    // round complete.
    for (int block = 0; block < 100 || last.load() < 0; ++block)
        processBlock (block % 4);

    // The order matters: the flag lets the setter finish its current round, the join waits for
    // that, and from then on the last round number can no longer change.
    done = true;
    setter.join();
    const auto i = last.load();

    // A voice takes what was handed over when it renders next, one that was silent meanwhile too.
    for (int v : { 0, 1, 2, 3, 200 })
        processBlock (v);

    // The template arguments have to name the exact types the polyphonic network builds, with 256
    // voices and the dynamic output list.
    auto& adsr = object<envelope::ahdsr<256, parameter::dynamic_list>> (*n, "adsr");
    auto& ar = object<envelope::simple_ar<256, parameter::dynamic_list>> (*n, "ar");
    auto& osc = object<core::oscillator<256>> (*n, "osc");

    for (int v : { 0, 3, 200 })
    {
        // The modulo terms repeat those in the setter, so a change to one has to be made in both
        // places.
        EXPECT_FLOAT_EQ (adsr.getVoice (v).state->releaseTime, (float) (10.0 + i % 50)) << v;
        EXPECT_FLOAT_EQ (ar.getState (v).attackTime.load(), (float) (5.0 + i % 40)) << v;
        // load() was given no rate in this test, so the expected increment rests on 44100. For 223
        // Hz it is 223 / 44100 * 2048, about 10.36.
        EXPECT_DOUBLE_EQ (osc.getVoice (v).increment.load(), (100.0 + i % 300) / 44100.0 * 2048.0) << v;
    }
}
} // namespace
} // namespace patchgraph::test
