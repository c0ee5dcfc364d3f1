#include "patchgraph/nodes/control/DataNodes.h"
#include "patchgraph/nodes/control/FileAnalyser.h"
#include "patchgraph/nodes/tests/ControlTestSupport.h"
#include "tests/support/MessageLoop.h"

namespace patchgraph::test
{
namespace
{
/** Networks built on a script's thread whose nodes post an update to the message thread while
    they are built: the data slot's write of its restored object into the tree, the file
    analyser's measurement of its restored file. */
class PostedNodeUpdatesTest : public ControlNetworkTest
{
protected:
    ~PostedNodeUpdatesTest() override { folder.deleteRecursively(); }

    // A second of a 440 Hz sine: its pitch search keeps the message thread inside the update.
    juce::String sine()
    {
        folder.createDirectory();
        const auto f = folder.getChildFile ("sine.wav");
        constexpr double rate = 44100.0;
        juce::AudioBuffer<float> audio (1, (int) rate);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), rate, 1, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return f.getFullPathName();
    }

    // A node whose first slot of the list holds the text as its embedded object.
    static juce::ValueTree withEmbedded (juce::ValueTree node, const juce::Identifier& list, const juce::Identifier& entry, const juce::String& text)
    {
        juce::ValueTree e (entry);
        e.setProperty (Keys::Index, -1, nullptr);
        e.setProperty (Keys::EmbeddedData, text, nullptr);
        node.getOrCreateChildWithName (Keys::ComplexData, nullptr).getOrCreateChildWithName (list, nullptr).appendChild (e, nullptr);
        return node;
    }

    static juce::ValueTree slotTree (DspNetwork& n, const juce::Identifier& list)
    {
        return n.getNodeWithId ("x")->getValueTree().getChildWithName (Keys::ComplexData).getChildWithName (list).getChild (0);
    }

    using Step = std::function<void (std::unique_ptr<DspNetwork>&)>;

    /** Builds a network of the node on a script's thread while the message thread waits, runs
        before there, lets the message thread go on and runs then, so that the message thread
        delivers what the build posted while then runs. */
    std::unique_ptr<DspNetwork> buildOnAScriptsThread (const juce::ValueTree& node, const Step& before, const Step& then)
    {
        std::atomic<bool> ready { false }, done { false };
        brindle::test::PostedMarker waited;
        waited.post ([&] {
            while (! ready.load())
                std::this_thread::yield();
        });

        std::unique_ptr<DspNetwork> n;
        std::thread script ([&] {
            n.reset (new DspNetwork (&monoHolder, makeNetworkTree ("root", makeChain ("root", { node.createCopy() })), false));
            before (n);
            ready = true;
            then (n);
            done = true;
        });

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return waited.hasRun() && done.load(); }, 20000));
        script.join();
        return n;
    }

    juce::File folder = juce::File::createTempFile ("posted-updates");
};
} // namespace

// Networks that go on the script's thread before their first job on the message thread ran, while
// that thread delivers the updates their nodes posted: each update finds its node whole or gone.
// The updates of a network that stays arrive.
TEST_F (PostedNodeUpdatesTest, NodesDeletedOnAScriptsThreadWhileTheirUpdatesRunAreFoundWholeOrGone)
{
    norvo::SliderPackData stored;
    stored.setNumSliders (4);
    stored.setValue (3, 0.25f, juce::dontSendNotification);

    struct Row
    {
        const char* name;
        juce::ValueTree node;
        // On the script's thread, for the network that stays.
        std::function<void (DspNetwork&)> post;
        // On the message thread: the updates of the network that stays arrived.
        std::function<bool (DspNetwork&)> arrived;
    };

    const auto pack = [] (DspNetwork& n) { return object<control::cable_pack> (n, "x").getSlot().getSliderPack (0); };

    const Row rows[] = {
        { "a slot's pack",
          withEmbedded (makeNode ("control.cable_pack", "x"), Keys::SliderPacks, Keys::SliderPack, stored.toBase64()),
          [&] (DspNetwork& n) { pack (n)->setValue (3, 0.5f, juce::sendNotificationSync); },
          [&] (DspNetwork& n) {
              return pack (n)->getNumSliders() == 4 && pack (n)->getValue (3) == 0.5f
                     && slotTree (n, Keys::SliderPacks)[Keys::EmbeddedData].toString() == pack (n)->toBase64();
          } },
        { "the analyser's file",
          withEmbedded (withProperty (makeNode ("control.file_analyser", "x"), Keys::Mode, "Pitch"), Keys::AudioFiles, Keys::AudioFile, sine()),
          [&] (DspNetwork& n) { attach (n, "x"); },
          [&] (DspNetwork&) { return recorder.values.size() == 1 && std::abs (recorder.values[0] - 440.0) < 440.0 * 0.03; } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        const Step nothing = [] (std::unique_ptr<DspNetwork>&) {};

        for (int i = 0; i < 20; ++i)
            EXPECT_EQ (buildOnAScriptsThread (row.node, nothing, [] (std::unique_ptr<DspNetwork>& n) { n.reset(); }), nullptr);

        auto stays = buildOnAScriptsThread (
            row.node, [&] (std::unique_ptr<DspNetwork>& n) { row.post (*n); }, nothing);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return row.arrived (*stays); }, 20000));
    }
}
} // namespace patchgraph::test
