/*
 * Runs the analyser nodes and the specs node on known blocks and compares what reaches their ring
 * buffers, descriptions and body text. The test signal is a ramp with a different slope per
 * channel, so a peak read back from a ring tells which channel it came from. The helpers build a
 * node in the order ring size, preparation, reset, and then hand it blocks whose memory stays with
 * the test. The factory tests go through a loaded network instead, so there the factory is
 * installed before the network is built.
 */
#include "patchgraph/nodes/analyse/AnalyseFactory.h"
#include "patchgraph/nodes/analyse/AnalyserNodes.h"
#include "patchgraph/nodes/analyse/SpecNode.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace patchgraph::test
{
namespace
{
using norvo::NorvoEvent;

// Channel c climbs by (c + 1) * 0.001 per sample, so its peak is its last sample: 0.255 for
// channel 0, 0.51 for channel 1. The copy is taken after the fill and is what a processed block is
// compared with.
template <typename T>
struct Block
{
    explicit Block (int numChannels) : buffer (numChannels, 256)
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, (float) (c + 1) * 0.001f * (float) i);

        original.makeCopyOf (buffer);
    }

    // The view points into this object's own buffer, so the Block has to outlive it and a node
    // writes straight into buffer.
    BlockData data() { return { buffer.getArrayOfWritePointers(), nullptr, 256, 0, buffer.getNumChannels() }; }

    juce::AudioBuffer<float> buffer, original;
};

template <typename T>
std::unique_ptr<analyse::analyse_base<T>> prepared (int numChannels, double rate = 44100.0)
{
    auto node = std::make_unique<analyse::analyse_base<T>>();
    // Room for four blocks is asked for. The analyser's property object may grant fewer channels,
    // one for the FFT, so callers ask the ring for its real size.
    node->getRingBuffer()->setRingBufferSize (2, 1024);
    node->prepare ({ rate, 256, numChannels, nullptr });
    node->reset();
    return node;
}

// Processes one block and checks three things: no allocation, an output equal to the input bit for
// bit, and a ring in which only the first expectedWritten channels carry the ramp.
template <typename T>
void expectWrites (int blockChannels, int expectedWritten)
{
    auto node = prepared<T> (blockChannels);
    auto* rb = node->getRingBuffer();
    ASSERT_NE (rb, nullptr);
    EXPECT_EQ (rb->getRequestedClassIndex(), T::classIndex);

    Block<T> b (blockChannels);
    auto d = b.data();
    EXPECT_EQ (norvo::test::countAllocations ([&] { node->process (d); }), 0);

    for (int c = 0; c < blockChannels; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (b.buffer.getSample (c, i), b.original.getSample (c, i));

    juce::AudioBuffer<float> read (rb->getNumChannels(), rb->getBufferLength());
    // A new AudioBuffer holds undefined samples, so it is cleared to let an unwritten channel show
    // up as exact silence.
    read.clear();
    rb->read (read);
    const auto written = juce::jmin (expectedWritten, rb->getNumChannels());

    for (int c = 0; c < rb->getNumChannels(); ++c)
    {
        const auto peak = read.getMagnitude (c, 0, read.getNumSamples());

        if (c < written)
            EXPECT_NEAR (peak, (float) (c + 1) * 0.255f, 1.0e-4f) << "channel " << c;
        else
            EXPECT_EQ (peak, 0.0f) << "channel " << c;
    }
}
} // namespace

class AnalyseFactoryTest : public NetworkTest
{
protected:
    // Installed here because each test loads its network after the fixture is constructed.
    AnalyseFactoryTest() { analyse::Factory::install(); }
};

TEST_F (AnalyseFactoryTest, TheRegistryListsTheThreeAnalysersInOneForm)
{
    auto* n = load (makeChain ("net", { makeNode ("analyse.fft", "fft1"), makeNode ("analyse.oscilloscope", "osc1"),
                                        makeNode ("analyse.goniometer", "gon1") }));
    const NodeFactory* factory = nullptr;

    for (const auto& f : n->getFactories())
        if (f->getId() == FactoryIds::analyse)
            factory = f.get();

    ASSERT_NE (factory, nullptr);
    EXPECT_EQ (factory->getNodePaths(), juce::StringArray ({ "analyse.fft", "analyse.oscilloscope", "analyse.goniometer", "analyse.specs" }));
    ASSERT_EQ (factory->getPolyEntries().size(), 1);
    EXPECT_EQ (factory->getPolyEntries()[0].id.toString(), "specs");

    const std::pair<const char*, const char*> nodes[] = { { "fft1", "A FFT analyser" },
                                                          { "osc1", "an oscilloscope with optional MIDI input sync" },
                                                          { "gon1", "A goniometer (stereo correlation display)." } };

    for (const auto& [id, description] : nodes)
    {
        auto* node = n->getNodeWithId (id);
        ASSERT_NE (node, nullptr) << id;
        EXPECT_EQ (node->getDescriptionText(), description);
        // Of the three nodes only the oscilloscope takes events, as it needs the notes for its
        // sync.
        EXPECT_EQ (node->isProcessingNorvoEvent(), juce::String (id) == "osc1");
        EXPECT_EQ (node->getNumParameters(), 0);
    }
}

TEST_F (AnalyseFactoryTest, TheSpecsNodeShowsWhatReachesIt)
{
    auto midi = makeChain ("mc", { makeNode ("analyse.specs", "inner") });
    midi.setProperty (Keys::FactoryPath, "container.midichain", nullptr);
    auto* n = load (makeChain ("net", { makeNode ("analyse.specs", "specs1"), midi }), false);
    auto* node = dynamic_cast<analyse::SpecNode*> (n->getNodeWithId ("specs1"));
    ASSERT_NE (node, nullptr);

    EXPECT_EQ (node->getBodyText(), "Channel Amount: 0\nSamplerate: 0 | Block Size: 0\nMIDI: false |Polyphony: false\nValues: [  ]\n");

    n->setNumChannels (2);
    // The fraction shows that the text gives the rate as a whole number, 44100.
    n->prepareToPlay (44100.4, 512.0);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    // The two samples differ in sign and size: the value kept is the one of largest magnitude with
    // its sign, -0.8, and not the maximum, 0.5.
    buffer.setSample (0, 3, -0.8f);
    buffer.setSample (0, 4, 0.5f);
    BlockData d { buffer.getArrayOfWritePointers(), nullptr, 512, 0, 2 };
    node->process (d);

    EXPECT_EQ (node->getBodyText(), "Channel Amount: 2\nSamplerate: 44100 | Block Size: 512\nMIDI: false |Polyphony: false\nValues: [ -0.8f, 0.f ]\n");
    EXPECT_TRUE (dynamic_cast<analyse::SpecNode*> (n->getNodeWithId ("inner"))->getSnapshot().midi);

    node->reset();
    EXPECT_EQ (node->getSnapshot().values[0], 0.0f);

    // More than 16 channels: the table holds 16 and the text lists 16.
    juce::AudioBuffer<float> wide (20, 64);
    wide.clear();
    // The 20-channel block arrives while the node is still prepared for 2, so the node must limit
    // the count by itself.
    BlockData w { wide.getArrayOfWritePointers(), nullptr, 64, 0, 20 };
    node->process (w);
    node->prepare ({ 44100.0, 64, 20, nullptr });
    // Sixteen values are joined by 15 commas, which split into 16 tokens.
    EXPECT_EQ (juce::StringArray::fromTokens (node->getBodyText().fromFirstOccurrenceOf ("[", false, false), ",", "").size(), 16);

    // Whole numbers keep a bare point, as in -1.f, while a text with an exponent gets no point
    // added.
    EXPECT_EQ (analyse::SpecNode::toFloatText (0.5f), "0.5f");
    EXPECT_EQ (analyse::SpecNode::toFloatText (-1.0f), "-1.f");
    EXPECT_EQ (analyse::SpecNode::toFloatText (-0.25f), "-0.25f");
    EXPECT_EQ (analyse::SpecNode::toFloatText (1e20f), juce::String ("1e+20f"));
    EXPECT_EQ (analyse::SpecNode::toFloatText (1.5e-10f), juce::String ("1.5e-10f"));
}

TEST (AnalyserNodes, OutputEqualsInputAndOnlyTheBlocksChannelsAreWritten)
{
    using namespace analyse::Helpers;
    expectWrites<FFT> (2, 1);
    expectWrites<Oscilloscope> (1, 1);
    // Four channels meet a ring of two, so the surplus channels are dropped; a mono block leaves
    // the second ring channel silent.
    expectWrites<Oscilloscope> (4, 2);
    expectWrites<GonioMeter> (2, 2);
    expectWrites<GonioMeter> (1, 1);
}

TEST (AnalyserNodes, AnInactiveBufferKeepsItsContent)
{
    auto node = prepared<analyse::Helpers::Oscilloscope> (2);
    auto* rb = node->getRingBuffer();
    Block<analyse::Helpers::Oscilloscope> b (2);
    auto d = b.data();
    node->process (d);
    // The index is taken after an active block, so it has to stay where that block left it.
    const auto index = rb->getWriteIndex();
    rb->setActive (false);
    node->process (d);
    EXPECT_EQ (rb->getWriteIndex(), index);
}

TEST (AnalyserNodes, NoteOnsLockTheOscilloscopeToTheNotesPeriod)
{
    struct Case
    {
        int note, transpose, semitones, cents;
        double rate, expected;
    };

    // The expected length is the rate divided by the note's frequency, after all shifts: note 60
    // transposed by 9 is 69, so 440 Hz, and 100 cents raise 440 Hz by one semitone.
    const Case cases[] = {
        { 69, 0, 0, 0, 44100.0, 44100.0 / 440.0 },
        { 57, 0, 0, 0, 48000.0, 48000.0 / 220.0 },
        { 69, 0, 12, 0, 44100.0, 44100.0 / 880.0 },
        { 69, 0, 0, 100, 44100.0, 44100.0 / (440.0 * std::pow (2.0, 1.0 / 12.0)) },
        { 60, 9, 0, 0, 44100.0, 44100.0 / 440.0 },
    };

    for (const auto& c : cases)
    {
        auto node = prepared<analyse::Helpers::Oscilloscope> (2, c.rate);
        NorvoEvent on (NorvoEvent::Type::NoteOn, (juce::uint8) c.note, 100);
        on.setTransposeAmount (c.transpose);
        on.setCoarseDetune (c.semitones);
        on.setFineDetune (c.cents);
        node->handleEvent (on);
        EXPECT_NEAR (node->getRingBuffer()->getFixedReadLength(), c.expected, 1.0e-9) << c.note;

        // A note-off, here of a different note, leaves the period of the last note-on in place.
        NorvoEvent off (NorvoEvent::Type::NoteOff, 40, 0);
        node->handleEvent (off);
        EXPECT_NEAR (node->getRingBuffer()->getFixedReadLength(), c.expected, 1.0e-9);
    }

    EXPECT_NEAR (44100.0 / 440.0, 100.2272727, 1.0e-6);
}
} // namespace patchgraph::test
