/*
 * Checks that a node finishes its set-up for a newly loaded file while another thread still holds
 * the audio lock. Each node type is wrapped in a NodeCase of three readers, so one test body
 * serves them all. The test loads a first file normally, lets a thread take the lock, then loads a
 * second file of twice the length and watches which length the node reports.
 */
#include "patchgraph/nodes/control/FileAnalyser.h"
#include "patchgraph/nodes/filters/ConvolutionNode.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace patchgraph::test
{
namespace
{
/** Nodes whose set-up for a new file grows with the file: it must be done before the slot waits
    for the audio lock, so a block holding that lock does not wait for it, nor it for the block. */
class HandOverBeforeTheAudioLockTest : public LibraryNetworkTest
{
protected:
    ~HandOverBeforeTheAudioLockTest() override { folder.deleteRecursively(); }

    juce::File writeWav (int numSamples)
    {
        folder.createDirectory();
        auto f = folder.getChildFile ("file" + juce::String (numSamples) + ".wav");
        juce::AudioBuffer<float> audio (1, numSamples);

        for (int i = 0; i < numSamples; ++i)
            audio.setSample (0, i, 0.5f * (float) std::sin (0.03 * i) * (float) std::exp (-4.0 * i / numSamples));

        juce::WavAudioFormat wav;
        // On success the writer owns the stream, and it completes the file when it is destroyed on
        // return, so the caller receives a finished file.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), 44100.0, 1, 32, {}, 0));
        EXPECT_NE (writer, nullptr);

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, numSamples);

        return f;
    }

    juce::File folder = juce::File::createTempFile ("handover");
};

struct NodeCase
{
    const char* type;
    // The length of the file the node has set itself up for, readable from any thread.
    std::function<int (DspNetwork&)> setUpFor;
    std::function<norvo::ComplexDataUIBase*(DspNetwork&)> file;
    std::function<int (DspNetwork&)> boundLength;
};

template <typename T>
NodeCase nodeCase (const char* type, int (T::*setUpFor)() const noexcept)
{
    // The static_cast is unchecked: T must be the class that the given type path creates.
    auto node = [] (DspNetwork& n) -> T& { return *static_cast<T*> (dynamic_cast<WrapperNode*> (n.getNodeWithId ("a"))->getWrappedObject()); };
    return { type, [node, setUpFor] (DspNetwork& n) { return (node (n).*setUpFor)(); },
             [node] (DspNetwork& n) { return node (n).getSlot().getCurrentData(); },
             [node] (DspNetwork& n) { return node (n).externalData.numSamples; } };
}

TEST_F (HandOverBeforeTheAudioLockTest, ANewFileIsSetUpForBeforeTheHandOverWaitsForTheAudioLock)
{
    const NodeCase cases[] = {
        nodeCase<control::file_analyser> ("control.file_analyser", &control::file_analyser::getCopiedLength),
        nodeCase<filters::convolution> ("filters.convolution", &filters::convolution::getBuiltImpulseLength),
    };

    const auto first = writeWav (4410), second = writeWav (8820);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto* n = load (makeChain ("root", { makeNode (c.type, "a") }), false);
        auto* file = c.file (*n);
        ASSERT_NE (file, nullptr);
        file->restoreContentFromString (first.getFullPathName());
        ASSERT_EQ (c.setUpFor (*n), 4410);

        std::atomic<bool> holding { false }, setUpWhileHeld { false };

        std::thread block ([&] {
            const norvo::ScopedModelLock audio (mc, norvo::ProcessorModelHost::LockType::AudioLock, true);
            holding = true;

            // Polls for about ten seconds at most. If the set-up waited for the lock, the loop
            // would run out, free the lock and fail the test instead of hanging.
            for (int i = 0; i < 10000 && c.setUpFor (*n) != 8820; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            setUpWhileHeld = c.setUpFor (*n) == 8820;
        });

        // The second load may start only once the lock is held; otherwise it could finish
        // beforehand and prove nothing.
        while (! holding.load())
            std::this_thread::yield();

        // Called on the test's own thread, this returns after the hand-over, so the bound length
        // can be read once the block thread has joined.
        file->restoreContentFromString (second.getFullPathName());
        block.join();

        EXPECT_TRUE (setUpWhileHeld.load());
        EXPECT_EQ (c.boundLength (*n), 8820) << "the new file is handed over after the lock is freed";
    }
}
} // namespace
} // namespace patchgraph::test
