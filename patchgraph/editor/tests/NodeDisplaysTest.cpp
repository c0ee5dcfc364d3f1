#include "patchgraph/core/tests/TestModuleData.h"
#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/displays/AnalyserDisplays.h"
#include "patchgraph/editor/displays/EnvelopeDisplays.h"
#include "patchgraph/editor/displays/FxDisplays.h"
#include "patchgraph/editor/displays/MapEditor.h"
#include "patchgraph/editor/displays/SpecNodeComponent.h"
#include "patchgraph/editor/displays/UpDownEditor.h"
#include "patchgraph/editor/displays/VoiceManagerEditor.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "patchgraph/nodes/analyse/AnalyserNodes.h"
#include "engine/data/EditorRegistry.h"
#include "patchgraph/editor/DataEditors.h"
#include "ui/toolkit/displays/AhdsrGraph.h"

#include <atomic>
#include <set>
#include <thread>

namespace patchgraph::test
{
namespace
{
std::vector<juce::Point<float>> pointsOf (const juce::Path& p)
{
    std::vector<juce::Point<float>> points;

    for (juce::Path::Iterator it (p); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });

    return points;
}

// Pixels tinted by a green curve, partly covered ones too; the grey background and a grey curve
// have none.
int countGreenPixels (const juce::Image& image)
{
    int n = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto p = image.getPixelAt (x, y); (int) p.getGreen() - (int) p.getRed() > 30)
                ++n;

    return n;
}

// A resetter whose voice list, like a module's, belongs to its audio thread: the thread reads
// the plain count every block, after taking up a pending reset, and publishes it.
struct AudioThreadResetter : public plexo::Types::VoiceResetter
{
    explicit AudioThreadResetter (int initialVoices) : numVoices (initialVoices), published (initialVoices) {}

    ~AudioThreadResetter() override { stopAudio(); }

    void onVoiceReset (bool allVoices, int voiceIndex) override
    {
        resets.push_back ({ allVoices, voiceIndex });
        resetThread = std::this_thread::get_id();
        numVoices = 0;
    }

    int getNumActiveVoices() const override { return published.load(); }
    bool needsTail() const override { return false; }

    void startAudio()
    {
        audio = std::thread ([this] {
            while (! stop.load())
            {
                applyPendingVoiceReset();
                published.store (numVoices);
                std::this_thread::yield();
            }
        });
    }

    void stopAudio()
    {
        stop.store (true);

        if (audio.joinable())
            audio.join();
    }

    int numVoices;
    std::atomic<int> published;
    std::vector<std::pair<bool, int>> resets;
    std::thread::id resetThread;
    std::atomic<bool> stop { false };
    std::thread audio;
};

// A buffer no display type corrects: whatever length it is given.
struct AnyLength : public norvo::SimpleRingBuffer::PropertyObject
{
    AnyLength() = default;
    bool validateInt (const juce::Identifier&, int&) const override { return true; }
};

// Holds the buffer's lock from another thread, as a resize on the audio thread would, until it
// is destroyed.
struct ForeignWriter
{
    explicit ForeignWriter (norvo::SimpleRingBuffer& rb)
        : thread ([this, &rb] {
              norvo::SpinReadWriteLock::WriteScope scope (rb.getDataLock());
              holding = true;

              while (! release)
                  std::this_thread::yield();
          })
    {
        while (! holding)
            std::this_thread::yield();
    }

    ~ForeignWriter()
    {
        release = true;
        thread.join();
    }

    std::atomic<bool> holding { false }, release { false };
    std::thread thread;
};

class NodeDisplaysTest : public EditorTest
{
protected:
    NodeDisplaysTest()
    {
        nodes::installFactories();
        norvo::registerDataEditors();
        registerNodeEditors();
    }

    // Every pooled tick in the component and below it, as the updater would run them.
    void tickAll (juce::Component& c)
    {
        if (auto* t = dynamic_cast<norvo::PooledUIUpdater::SimpleTimer*> (&c))
            t->timerCallback();

        for (auto* child : c.getChildren())
            tickAll (*child);
    }

    // The node's component as the canvas gets it, with the display the table made for it.
    std::unique_ptr<DefaultParameterNodeComponent> componentOf (NodeBase* n)
    {
        std::unique_ptr<juce::Component> c (n->createEditorComponent());
        auto* typed = dynamic_cast<DefaultParameterNodeComponent*> (c.get());

        if (typed == nullptr)
            return {};

        c.release();
        typed->setBounds (n->getBoundsInCanvas ({}));
        return std::unique_ptr<DefaultParameterNodeComponent> (typed);
    }

    template <typename T>
    static T* displayOf (DefaultParameterNodeComponent& c)
    {
        return dynamic_cast<T*> (c.getExtraComponent());
    }

    static void setParameter (NodeBase* n, int index, double v) { n->getParameterFromIndex (index)->setValueSync (v); }

    static void process (DspNetwork* n, float value, int numSamples = 512, std::vector<norvo::NorvoEvent> events = {})
    {
        juce::AudioSampleBuffer b (2, numSamples);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, numSamples);

        processBuffer (n, b, std::move (events));
    }

    // A 1 kHz sine, left and right in opposite phase, continuing from block to block.
    void processSine (DspNetwork* n, int numBlocks)
    {
        juce::AudioSampleBuffer b (2, 512);

        for (int block = 0; block < numBlocks; ++block)
        {
            for (int i = 0; i < 512; ++i, ++sinePosition)
            {
                const auto v = 0.8f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * sinePosition / 44100.0);
                b.setSample (0, i, v);
                b.setSample (1, i, -v);
            }

            processBuffer (n, b, {});
        }
    }

    static void processBuffer (DspNetwork* n, juce::AudioSampleBuffer& b, std::vector<norvo::NorvoEvent> events)
    {
        const auto numSamples = b.getNumSamples();
        BlockData d;
        d.channels = b.getArrayOfWritePointers();
        d.numChannels = 2;
        d.numSamples = numSamples;
        d.events = events.data();
        d.numEvents = (int) events.size();
        n->process (d);
    }

    int sinePosition = 0;
};
} // namespace

// Every node path of these displays hands out its display through the table, and effect and
// map displays draw in the node's colour.
TEST_F (NodeDisplaysTest, LibraryNodesHandOutTheirDisplaysDrawnInTheNodeColour)
{
    struct Case
    {
        const char* path;
        std::function<bool (juce::Component*)> isExpected;
        bool drawsInNodeColour;
    };

    const Case cases[] = {
        { "fx.phase_delay", [] (juce::Component* c) { return dynamic_cast<fx::phase_delay_editor*> (c) != nullptr; }, true },
        { "fx.reverb", [] (juce::Component* c) { return dynamic_cast<fx::reverb_editor*> (c) != nullptr; }, true },
        { "fx.bitcrush", [] (juce::Component* c) { return dynamic_cast<fx::bitcrush_editor*> (c) != nullptr; }, true },
        { "fx.sampleandhold", [] (juce::Component* c) { return dynamic_cast<fx::sampleandhold_editor*> (c) != nullptr; }, true },
        { "math.map", [] (juce::Component* c) { return dynamic_cast<math::map_editor*> (c) != nullptr; }, true },
        { "dynamics.updown_comp", [] (juce::Component* c) { return dynamic_cast<dynamics::updown_editor*> (c) != nullptr; }, false },
        { "envelope.simple_ar", [] (juce::Component* c) { return dynamic_cast<envelope::dynamic::env_display*> (c) != nullptr; }, false },
        { "envelope.ahdsr", [] (juce::Component* c) { return dynamic_cast<envelope::dynamic::ahdsr_display*> (c) != nullptr; }, false },
        { "envelope.voice_manager", [] (juce::Component* c) { return dynamic_cast<envelope::voice_manager_editor*> (c) != nullptr; }, false },
        { "envelope.silent_killer", [] (juce::Component* c) { return dynamic_cast<envelope::voice_manager_editor*> (c) != nullptr; }, false },
    };

    const juce::Colour nodeColour (0xff30c060);

    for (const auto& c : cases)
    {
        auto node = makeNode (c.path, "n");
        node.setProperty (Keys::NodeColour, (juce::int64) nodeColour.getARGB(), nullptr);
        auto* n = load (makeChain ("root", { node }));
        auto component = componentOf (n->getNodeWithId ("n"));
        ASSERT_NE (component, nullptr) << c.path;
        auto* display = component->getExtraComponent();
        ASSERT_TRUE (c.isExpected (display)) << c.path;

        if (c.drawsInNodeColour)
        {
            auto* v = dynamic_cast<simple_visualiser*> (display);
            v->timerCallback();
            const auto image = paint (*v);
            EXPECT_GT (countGreenPixels (image), 50) << c.path;
        }
    }
}

// At 20 Hz the shifted sine runs half a cycle from the reference; towards 20 kHz it moves by up
// to 49 of its 100 steps more.
TEST_F (NodeDisplaysTest, ThePhaseDelayCurveIsShiftedByTheFrequency)
{
    auto* n = load (makeChain ("root", { makeNode ("fx.phase_delay", "pd") }));
    auto component = componentOf (n->getNodeWithId ("pd"));
    auto* display = displayOf<fx::phase_delay_editor> (*component);
    ASSERT_NE (display, nullptr);

    const std::pair<double, int> cases[] = { { 20.0, 50 }, { 20000.0, 99 }, { 500.0, 50 + juce::roundToInt (std::pow (480.0 / 19980.0, 0.185895085224213) * 49.0) } };

    for (const auto& [frequency, shift] : cases)
    {
        setParameter (n->getNodeWithId ("pd"), 0, frequency);
        display->dashedPath.clear();
        juce::Path main;
        display->rebuildPath (main);

        const auto curve = pointsOf (main);
        const auto reference = pointsOf (display->dashedPath);
        ASSERT_EQ (curve.size(), 100u);
        ASSERT_EQ (reference.size(), 100u);

        for (int i = 0; i < 100; ++i)
        {
            EXPECT_NEAR (reference[(size_t) i].y, 1.0 - std::sin (juce::MathConstants<double>::twoPi * i / 100.0), 1.0e-5);
            EXPECT_NEAR (curve[(size_t) i].y, 1.0 - std::sin (juce::MathConstants<double>::twoPi * ((i + shift) % 100) / 100.0), 1.0e-5)
                << frequency << " Hz at " << i;
        }
    }
}

// The staircase's levels follow the bit depth; the held sine its counter; the map's lines its
// ranges; the reverb's rectangles its damping.
TEST_F (NodeDisplaysTest, EffectAndMapDisplaysDrawTheirNodesSettings)
{
    auto* n = load (makeChain ("root", { makeNode ("fx.bitcrush", "bc"), makeNode ("fx.sampleandhold", "sh"), makeNode ("math.map", "map"),
                                         makeNode ("fx.reverb", "rv") }));

    const auto curveOf = [&] (const char* id) {
        auto component = componentOf (n->getNodeWithId (id));
        auto* v = dynamic_cast<simple_visualiser*> (component->getExtraComponent());
        v->dashedPath.clear();
        juce::Path p;
        v->rebuildPath (p);
        return std::make_pair (pointsOf (p), pointsOf (v->dashedPath));
    };

    for (const auto& [bits, levels] : { std::pair<double, size_t> { 16.0, 85 }, { 10.0, 17 }, { 4.0, 4 } })
    {
        setParameter (n->getNodeWithId ("bc"), 0, bits);
        std::set<float> distinct;

        for (const auto& pt : curveOf ("bc").first)
            distinct.insert (pt.y);

        EXPECT_EQ (distinct.size(), levels) << bits << " bits";
    }

    for (const auto& [counter, zeros, run] : { std::tuple<double, int, int> { 5.0, 0, 1 }, { 64.0, 6, 7 }, { 20.0, 2, 3 } })
    {
        setParameter (n->getNodeWithId ("sh"), 0, counter);
        const auto pts = curveOf ("sh").first;
        ASSERT_EQ (pts.size(), 100u);

        for (int i = 0; i < zeros; ++i)
            EXPECT_FLOAT_EQ (pts[(size_t) i].y, 1.0f) << counter;

        for (int i = zeros; i < 100; ++i)
        {
            const auto taken = zeros + ((i - zeros) / run) * run;
            EXPECT_FLOAT_EQ (pts[(size_t) i].y, 1.0f - std::sin ((float) taken * 6.2831855f / 100.0f)) << counter << " at " << i;
        }
    }

    for (const auto& [index, v] : { std::pair<int, double> { 0, 0.2 }, { 1, 0.6 }, { 2, 0.5 }, { 3, 0.9 } })
        setParameter (n->getNodeWithId ("map"), index, v);

    const auto [mapLines, mapCentre] = curveOf ("map");
    const std::vector<juce::Point<float>> expectedLines = { { 0, 0 }, { 1, 1 }, { 0, 0.8f }, { 1, 0.5f }, { 0, 0.4f }, { 1, 0.1f } };
    const std::vector<juce::Point<float>> expectedCentre = { { 0, 0 }, { 1, 1 }, { 0, 0.6f }, { 1, 0.3f } };
    ASSERT_EQ (mapLines.size(), expectedLines.size());
    ASSERT_EQ (mapCentre.size(), expectedCentre.size());

    for (size_t i = 0; i < expectedLines.size(); ++i)
        EXPECT_LT (mapLines[i].getDistanceFrom (expectedLines[i]), 1.0e-5f) << i;

    for (size_t i = 0; i < expectedCentre.size(); ++i)
        EXPECT_LT (mapCentre[i].getDistanceFrom (expectedCentre[i]), 1.0e-5f) << i;

    // Damping 0 spaces the rectangles linearly, 1 by the square; width 0 leaves lines.
    for (const auto& [damping, width] : { std::pair<double, double> { 0.0, 0.5 }, { 1.0, 0.5 }, { 0.0, 0.0 } })
    {
        setParameter (n->getNodeWithId ("rv"), 0, damping);
        setParameter (n->getNodeWithId ("rv"), 1, width);
        setParameter (n->getNodeWithId ("rv"), 2, 1.0);
        const auto pts = curveOf ("rv").first;
        ASSERT_EQ (pts.size(), 2u + 8u * 4u) << "two bound points, then four corners a rectangle";

        for (int k = 0; k < 8; ++k)
        {
            const auto first = pts.begin() + 2 + 4 * k;
            const auto t = std::pow (k / 8.0, damping + 1.0);
            const auto top = std::min_element (first, first + 4, [] (auto a, auto b) { return a.y < b.y; })->y;
            const auto left = std::min_element (first, first + 4, [] (auto a, auto b) { return a.x < b.x; })->x;
            EXPECT_NEAR (top, 0.5 - t / 2.0, 1.0e-5) << damping << " rectangle " << k;
            EXPECT_NEAR (left, 0.5 - width * t, 1.0e-5) << damping << " rectangle " << k;
        }
    }
}

// A value past what the node takes (a script sets any finite number) is previewed as the value
// the node makes of it; the last rows, inside the range, are the control.
TEST_F (NodeDisplaysTest, EffectPreviewsShowWhatTheNodeMakesOfAValuePastItsRange)
{
    struct Case
    {
        const char* path;
        int index;
        double value, asTheNodeTakesIt;
    };

    const Case cases[] = {
        { "fx.sampleandhold", 0, 1.0e300, 44100.0 },
        { "fx.sampleandhold", 0, -1.0e300, 1.0 },
        { "fx.sampleandhold", 0, 1.0e11, 44100.0 },
        { "fx.bitcrush", 0, 1.0e300, 16.0 },
        { "fx.bitcrush", 0, -1.0e300, 1.0 },
        { "fx.bitcrush", 0, 40.0, 16.0 },
        { "fx.reverb", 0, -1.0e300, 0.0 },
        { "fx.reverb", 1, 1.0e300, 1.0 },
        { "fx.reverb", 2, 1.0e39, 1.0 },
        { "fx.phase_delay", 0, 1.0e300, 20000.0 },
        { "fx.sampleandhold", 0, 2.5, 2.0 },
        { "fx.bitcrush", 0, 8.0, 8.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.path) + " " + juce::String (c.index) + " = " + juce::String (c.value));
        auto* n = load (makeChain ("root", { makeNode (c.path, "n") }));
        auto* node = n->getNodeWithId ("n");
        auto component = componentOf (node);
        auto* v = dynamic_cast<simple_visualiser*> (component->getExtraComponent());
        ASSERT_NE (v, nullptr);

        const auto curveAt = [&] (double value) {
            setParameter (node, c.index, value);
            v->dashedPath.clear();
            juce::Path p;
            v->rebuildPath (p);
            return pointsOf (p);
        };

        const auto expected = curveAt (c.asTheNodeTakesIt);
        const auto shown = curveAt (c.value);
        ASSERT_EQ (shown.size(), expected.size());

        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ (shown[i], expected[i]) << i;
    }
}

// The meter takes the largest gain the node wrote, falls by 3 % a tick, reads a short buffer
// only to its end, and keeps its level through a frame in which another thread holds the buffer.
TEST_F (NodeDisplaysTest, TheUpDownEditorMetersTheGainTheNodeWrote)
{
    auto* n = load (makeChain ("root", { makeNode ("dynamics.updown_comp", "ud") }));
    auto* node = n->getNodeWithId ("ud");
    setParameter (node, 2, -20.0);
    setParameter (node, 3, 4.0);
    // Past the whole ring, so the scanned start holds the settled gain.
    for (int i = 0; i < 140; ++i)
        process (n, 1.0f);

    EXPECT_EQ (dynamic_cast<WrapperNode*> (node)->getExtraComponentBounds(), juce::Rectangle<int> (0, 0, 358, 340));
    auto component = componentOf (node);
    auto* editor = displayOf<dynamics::updown_editor> (*component);
    ASSERT_NE (editor, nullptr);
    editor->setSize (358, 330);
    EXPECT_EQ (editor->getDragHandle().getBounds(), juce::Rectangle<int> (0, 302, 358, 28));
    EXPECT_EQ (editor->getCurve().getBounds(), juce::Rectangle<int> (38, 10, 282, 282));

    auto* rb = dynamic_cast<norvo::SimpleRingBuffer*> (editor->getObject()->getCurrentData());
    ASSERT_NE (rb, nullptr);
    const auto range = juce::FloatVectorOperations::findMinAndMax (rb->getChannelPointers()[0], dynamics::updown_editor::numScannedValues);
    ASSERT_GT (range.getEnd(), 0.05f);
    ASSERT_LT (range.getEnd(), 0.95f) << "the high threshold compresses a full-scale signal";

    editor->timerCallback();
    const auto level = editor->getDisplayedLevel();
    EXPECT_FLOAT_EQ (level, range.getEnd());

    rb->write (0.0, rb->getBufferLength());
    editor->timerCallback();
    EXPECT_FLOAT_EQ (editor->getDisplayedLevel(), level * 0.97f);

    {
        ForeignWriter writer (*rb);
        editor->timerCallback();
        EXPECT_FLOAT_EQ (editor->getDisplayedLevel(), level * 0.97f) << "the frame is skipped";
    }

    // The bar fills its share of the meter from the top.
    const auto image = paint (*editor);
    const auto curve = editor->getCurve().getBounds();
    const auto meterX = curve.getRight() - 18 + 20 + 9;
    const auto barEnd = curve.getY() + (int) (level * 0.97f * (float) curve.getHeight());
    EXPECT_EQ (image.getPixelAt (meterX, curve.getY() + 1), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (meterX, barEnd + 2), juce::Colours::black);

    // A buffer shorter than the scan is read to its end and no further.
    const auto shortBuffer = juce::ReferenceCountedObjectPtr<norvo::SimpleRingBuffer> (new norvo::SimpleRingBuffer());
    shortBuffer->setPropertyObject (new AnyLength());
    shortBuffer->setRingBufferSize (1, 16);
    ASSERT_EQ (shortBuffer->getBufferLength(), 16);
    shortBuffer->write (0.75, 16);
    EXPECT_EQ (dynamics::updown_editor::scanPeak (*shortBuffer), 0.75f);
}

// A clear asked for while no block writes shows silence at once, as every read of the ring does;
// the next write carries the clear out and only what it wrote shows.
TEST_F (NodeDisplaysTest, TheUpDownEditorScansSilenceFromAClearedBufferUntilItIsWrittenAgain)
{
    const auto rb = juce::ReferenceCountedObjectPtr<norvo::SimpleRingBuffer> (new norvo::SimpleRingBuffer());
    rb->setPropertyObject (new AnyLength());
    rb->setRingBufferSize (1, 16);
    rb->write (0.75, 16);
    ASSERT_EQ (dynamics::updown_editor::scanPeak (*rb), 0.75f);

    rb->clear();
    EXPECT_EQ (dynamics::updown_editor::scanPeak (*rb), 0.0f) << "the clear is pending";

    rb->write (0.25, 4);
    EXPECT_EQ (dynamics::updown_editor::scanPeak (*rb), 0.25f) << "the write cleared the ring first";
}

// The audio thread writes the ring while the editor's tick scans it: the scan reads whole samples
// beside the writes, and once the writes end it finds the last level written.
TEST_F (NodeDisplaysTest, TheUpDownEditorScansTheRingWhileTheAudioThreadWritesIt)
{
    const auto rb = juce::ReferenceCountedObjectPtr<norvo::SimpleRingBuffer> (new norvo::SimpleRingBuffer());
    rb->setPropertyObject (new AnyLength());
    rb->setRingBufferSize (1, 64);
    std::atomic<bool> done { false };

    std::thread audio ([&] {
        for (int i = 0; i < 2000; ++i)
            rb->write ((double) (i % 10) * 0.05, 64);

        rb->write (0.5, 64);
        done = true;
    });

    while (! done.load())
        dynamics::updown_editor::scanPeak (*rb);

    audio.join();
    EXPECT_EQ (dynamics::updown_editor::scanPeak (*rb), 0.5f);
}

// The panic button asks a live resetter to reset every voice: the request reaches the audio
// thread that owns the voice list, which resets them at its next block. Without a resetter it
// sends nothing and the editor says what to add.
TEST_F (NodeDisplaysTest, ThePanicButtonResetsAllVoicesOnTheAudioThread)
{
    auto* n = load (makeChain ("root", { makeNode ("envelope.voice_manager", "vm") }));
    AudioThreadResetter resetter (2);
    auto component = componentOf (n->getNodeWithId ("vm"));
    auto* editor = displayOf<envelope::voice_manager_editor> (*component);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 256, 42));
    EXPECT_EQ (editor->getPanicButton().getBounds(), juce::Rectangle<int> (4, 4, 24, 24));

    editor->timerCallback();
    EXPECT_EQ (editor->getText(), "    Add a PatchgraphVoiceKillerEnvelope.");
    editor->getPanicButton().triggerClick();
    deliver();
    EXPECT_TRUE (resetter.resets.empty());

    n->getPolyHandler()->setVoiceResetter (&resetter);

    for (const auto& [voices, text] : { std::pair<int, const char*> { 0, "0 active voices" }, { 1, "1 active voice" }, { 2, "2 active voices" } })
    {
        resetter.published.store (voices);
        editor->timerCallback();
        EXPECT_EQ (editor->getText(), text);
    }

    resetter.startAudio();
    editor->getPanicButton().triggerClick();
    deliver();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&resetter] { return resetter.published.load() == 0; }));
    const auto audioThread = resetter.audio.get_id();
    resetter.stopAudio();
    n->getPolyHandler()->setVoiceResetter (nullptr);

    ASSERT_EQ (resetter.resets.size(), 1u);
    EXPECT_EQ (resetter.resets[0], std::make_pair (true, -1));
    EXPECT_EQ (resetter.resetThread, audioThread) << "the voice list is the audio thread's";
}

// The attack-release display draws the curve of the settings, a marker at the envelope's level
// once it sends one, and keeps its picture while another thread holds the buffer.
TEST_F (NodeDisplaysTest, TheEnvelopeDisplayDrawsTheCurveAndTheEnvelopesLevel)
{
    auto* n = load (makeChain ("root", { makeNode ("envelope.simple_ar", "env"), makeNode ("math.mul", "mul") }));
    auto* node = n->getNodeWithId ("env");
    auto component = componentOf (node);
    auto* display = displayOf<envelope::dynamic::env_display> (*component);
    ASSERT_NE (display, nullptr);

    display->setSize (300, 84);
    EXPECT_EQ (display->display.getBounds(), juce::Rectangle<int> (0, 0, 200, 74));
    EXPECT_EQ (display->cvHandle.getBounds(), juce::Rectangle<int> (210, 0, 90, 32));
    EXPECT_EQ (display->gtHandle.getBounds(), juce::Rectangle<int> (210, 42, 90, 32));
    EXPECT_EQ (display->cvHandle.getHandleText(), "CV");
    EXPECT_EQ (display->gtHandle.getHandleText(), "GT");

    setParameter (node, 0, 20.0);
    setParameter (node, 1, 100.0);
    deliver();

    const auto curveOf = [&] {
        juce::Path p;
        display->display.rebuildPath (p);
        return pointsOf (p);
    };

    // At rest: the start and 1024 values, no marker.
    const auto rest = curveOf();
    ASSERT_EQ (rest.size(), 1u + 1024u);

    setParameter (node, 2, 1.0);
    deliver();

    for (int i = 0; i < 20; ++i)
        process (n, 1.0f);

    const auto held = curveOf();
    ASSERT_EQ (held.size(), 1u + 1024u + 2u);
    const auto marker = held[held.size() - 2];
    EXPECT_NEAR (marker.y, 0.0f, 0.01f) << "the held envelope sends 1";
    EXPECT_EQ (held.back().x, marker.x);
    EXPECT_FLOAT_EQ (held.back().y, 1.0f);

    // The marker stands where the curve stops rising.
    int top = 0;

    for (int i = 1; i < 1024; ++i)
        if (held[(size_t) i + 1].y < held[(size_t) i].y)
            top = i;

    EXPECT_EQ ((int) marker.x, top);

    // New settings have reached the buffer while another thread holds it: the picture stays
    // until the buffer is free again.
    display->display.stop();
    display->display.timerCallback();
    const auto before = display->display.mainPath.toString();
    const auto rb = display->getRingBuffer();
    ASSERT_NE (rb, nullptr);
    const auto sampleBefore = rb->getReadBuffer().getSample (0, 10);
    setParameter (node, 0, 200.0);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return rb->getReadBuffer().getSample (0, 10) != sampleBefore; }));

    {
        ForeignWriter writer (*rb);
        display->display.timerCallback();
        EXPECT_TRUE (display->display.mainPath.toString() == before);
    }

    display->display.timerCallback();
    EXPECT_FALSE (display->display.mainPath.toString() == before);

    // Wherever the data editors show such a buffer, it is the same curve, without a marker.
    auto shown = norvo::EditorRegistry::createEditor (rb.get());
    auto* curve = dynamic_cast<envelope::dynamic::ar_buffer_display*> (shown.get());
    ASSERT_NE (curve, nullptr);
    curve->stop();
    juce::Path fromRegistry;
    curve->rebuildPath (fromRegistry);
    const auto registryPoints = pointsOf (fromRegistry);
    ASSERT_EQ (registryPoints.size(), 1u + 1024u);
    EXPECT_EQ (registryPoints[100], curveOf()[100]);

    // The "GT" handle's drag connects the second output to a knob.
    const auto description = display->gtHandle.createDragDescription();
    EXPECT_EQ (description[Keys::ID].toString(), "env");
    auto* gain = n->getNodeWithId ("mul")->getParameterFromIndex (0);
    Parameter::addConnectionFrom (gain, description);
    const auto connections = node->getValueTree().getChildWithName (Keys::SwitchTargets).getChild (1).getChildWithName (Keys::Connections);
    ASSERT_EQ (connections.getNumChildren(), 1);
    EXPECT_EQ (connections.getChild (0)[Keys::NodeId].toString(), "mul");

    // The network view draws that output's cable from this handle, not the other.
    const MultiOutputDragSource& gt = display->gtHandle;
    const MultiOutputDragSource& cv = display->cvHandle;
    EXPECT_EQ (gt.getNode(), node);
    EXPECT_EQ (gt.getNumOutputs(), 2);
    EXPECT_TRUE (gt.isConnectedTo (gain));
    EXPECT_FALSE (cv.isConnectedTo (gain));
}

// The AHDSR display shows the graph the data editors give for its buffer beside the handles;
// a module's buffer is marked "#1" at the top right of the graph, clear of the graph's labels.
TEST_F (NodeDisplaysTest, TheAhdsrDisplayShowsTheGraphOfItsBuffer)
{
    TestModuleData module;
    auto* n = load (makeChain ("root", { makeNode ("envelope.ahdsr", "env") }));
    n->setExternalDataHolder (&module);
    auto component = componentOf (n->getNodeWithId ("env"));
    auto* display = displayOf<envelope::dynamic::ahdsr_display> (*component);
    ASSERT_NE (display, nullptr);
    display->setSize (200, 100);

    // The graph is the data component of the slot's editor, whose button switches the buffer.
    auto* slotEditor = display->getSlotEditor();
    ASSERT_NE (slotEditor, nullptr);
    EXPECT_EQ (slotEditor->getBounds(), juce::Rectangle<int> (0, 0, 90, 90));
    EXPECT_TRUE (slotEditor->getExternalButton().isVisible());
    EXPECT_GT (slotEditor->createMenu().getNumItems(), 0);
    auto* graph = dynamic_cast<norvo::AhdsrGraph*> (display->getGraph());
    ASSERT_NE (graph, nullptr);
    EXPECT_EQ (graph->getRingBuffer(), display->getRingBuffer());

    // The graph fills the editor but for the button's 28-pixel corner column.
    EXPECT_EQ (graph->getBounds(), juce::Rectangle<int> (0, 0, 62, 90));
    EXPECT_EQ (slotEditor->getExternalButton().getBounds(), juce::Rectangle<int> (65, 65, 22, 22));
    EXPECT_EQ (display->cvHandle.getBounds(), juce::Rectangle<int> (100, 0, 100, 32));
    EXPECT_EQ (display->gtHandle.getBounds(), juce::Rectangle<int> (100, 58, 100, 32));

    auto numberPixels = [slotEditor] {
        const auto inner = slotEditor->getEditorComponent()->getBounds().reduced (5);
        return whitePixels (paint (*slotEditor), inner.withLeft (inner.getRight() - 20).withHeight (14));
    };

    EXPECT_EQ (numberPixels(), 0);
    slotEditor->handleMenuResult (2);
    deliver();
    EXPECT_GT (numberPixels(), 10) << "#1";
}

// The specs node's body lists what reaches it, labels and values in their own styles.
TEST_F (NodeDisplaysTest, TheSpecsNodeShowsItsSpecsAsText)
{
    auto* n = load (makeChain ("root", { makeNode ("analyse.specs", "specs") }));
    std::unique_ptr<juce::Component> c (n->getNodeWithId ("specs")->createEditorComponent());
    auto* body = dynamic_cast<analyse::SpecNodeComponent*> (c.get());
    ASSERT_NE (body, nullptr);
    body->setSize (256, 200);

    const auto text = body->createText();
    EXPECT_EQ (text.getText(), "Channel Amount: 2\nSamplerate: 44100 | Block Size: 512\nMIDI: false |Polyphony: false\nValues: [ 0.f, 0.f ]\n");
    ASSERT_EQ (text.getNumAttributes(), 12);
    EXPECT_EQ (text.getAttribute (0).colour, juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    EXPECT_EQ (text.getAttribute (1).colour, juce::Colours::white.withAlpha ((juce::uint8) 0xe6));

    const auto box = body->getTextBox();
    EXPECT_EQ (box.getX(), 10);
    EXPECT_EQ (box.getRight(), 246);
    EXPECT_EQ (box.getBottom(), 190);
    const auto image = paint (*body);
    EXPECT_EQ (image.getPixelAt (box.getRight() - 3, box.getBottom() - 3), juce::Colour (0xff262626));
    EXPECT_EQ (image.getPixelAt (box.getX(), box.getBottom() - 3), juce::Colour (0xff060609));
}

template <typename T>
norvo::SimpleRingBuffer* bufferOfAnalyser (void* object)
{
    return dynamic_cast<norvo::SimpleRingBuffer*> (static_cast<analyse::analyse_base<T>*> (object)->getSlot().getCurrentData());
}

// The analyser nodes' displays draw the buffers the nodes filled in their own sizes and look; the
// spectrum's frame stands without a buffer, and a goniometer skips its dots while another thread
// holds the buffer.
TEST_F (NodeDisplaysTest, AnalyserDisplaysDrawTheBuffersTheNodesFilled)
{
    auto* n = load (makeChain ("root", { makeNode ("analyse.fft", "fft"), makeNode ("analyse.oscilloscope", "osc"), makeNode ("analyse.goniometer", "gon") }));
    processSine (n, 40);
    deliver();

    // Each node's object is read as its own kind of analyser.
    const auto bufferOf = [&] (const juce::String& id) -> norvo::SimpleRingBuffer* {
        auto* object = dynamic_cast<WrapperNode*> (n->getNodeWithId (id))->getWrappedObject();

        if (id == "fft")
            return bufferOfAnalyser<analyse::Helpers::FFT> (object);

        if (id == "osc")
            return bufferOfAnalyser<analyse::Helpers::Oscilloscope> (object);

        return bufferOfAnalyser<analyse::Helpers::GonioMeter> (object);
    };

    struct Case
    {
        const char* id;
        juce::Rectangle<int> bounds;
        std::function<bool (norvo::RingBufferComponentBase*)> isExpected;
    };

    const Case cases[] = {
        { "fft", { 0, 0, 512, 256 }, [] (auto* d) { return dynamic_cast<analyse::ui::simple_fft_display*> (d) != nullptr; } },
        { "osc", { 0, 0, 512, 200 }, [] (auto* d) { return dynamic_cast<analyse::ui::simple_osc_display*> (d) != nullptr; } },
        { "gon", { 0, 0, 256, 256 }, [] (auto* d) { return dynamic_cast<analyse::ui::simple_gon_display*> (d) != nullptr; } },
    };

    for (const auto& c : cases)
    {
        auto* rb = bufferOf (c.id);
        ASSERT_NE (rb, nullptr) << c.id;
        rb->onComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::ContentEdited, {});
        auto display = analyse::ui::createDisplayFor (rb);
        ASSERT_TRUE (c.isExpected (display.get())) << c.id;
        EXPECT_EQ (display->getRingBuffer(), rb);
        auto* component = display->getComponent();
        EXPECT_EQ (component->getBounds(), c.bounds) << c.id;

        for (const auto& [id, colour] : { std::pair<int, juce::uint32> { 12, 0xff333333 }, { 13, 0xb2ffffff }, { 14, 0xffffffff }, { 0, 0 } })
            EXPECT_EQ (display->getColourForAnalyserBase (id), juce::Colour (colour)) << c.id << " " << id;

        // With the own-colours flag only the goniometer takes the colours set on its component.
        component->setColour (norvo::RingBufferComponentBase::backgroundColour, juce::Colour (0xff102030));
        display->setUseOwnColours (true);
        const auto ownColours = juce::String (c.id) == "gon";
        EXPECT_EQ (display->getColourForAnalyserBase (norvo::RingBufferComponentBase::backgroundColour),
                   juce::Colour (ownColours ? 0xff102030 : 0xff333333))
            << c.id;
        display->setUseOwnColours (false);
        component->removeColour (norvo::RingBufferComponentBase::backgroundColour);

        // White traces over the dark grey.
        int bright = 0;
        const auto image = paint (*component);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                    ++bright;

        EXPECT_GT (bright, 100) << c.id;
    }

    EXPECT_EQ (analyse::ui::createDisplayFor (nullptr), nullptr);

    // Inside their nodes, the slot editors show these same displays.
    for (const auto& c : cases)
    {
        auto component = componentOf (n->getNodeWithId (c.id));
        ASSERT_NE (component, nullptr) << c.id;
        tickAll (*component);

        norvo::RingBufferComponentBase* shown = nullptr;
        std::function<void (juce::Component&)> find = [&] (juce::Component& parent) {
            for (auto* child : parent.getChildren())
            {
                if (auto* d = dynamic_cast<norvo::RingBufferComponentBase*> (child); d != nullptr && shown == nullptr)
                    shown = d;

                find (*child);
            }
        };

        find (*component);
        EXPECT_TRUE (c.isExpected (shown)) << c.id;
    }

    // The spectrum without a buffer: its rate and frame still stand.
    analyse::ui::simple_fft_display empty;
    EXPECT_EQ (empty.getSampleRate(), 44100.0);
    const auto frame = paint (empty);
    EXPECT_EQ (frame.getPixelAt (0, 128), juce::Colour (0xff717171));
    EXPECT_EQ (frame.getPixelAt (511, 128), juce::Colour (0xff717171));

    bufferOf ("fft")->setSamplerate (48000.0);
    auto spectrum = analyse::ui::createDisplayFor (bufferOf ("fft"));
    EXPECT_EQ (dynamic_cast<analyse::ui::simple_fft_display*> (spectrum.get())->getSampleRate(), 48000.0);

    // Another thread holds the goniometer's buffer: only the background is painted.
    auto gon = analyse::ui::createDisplayFor (bufferOf ("gon"));
    {
        ForeignWriter writer (*bufferOf ("gon"));
        const auto image = paint (*gon->getComponent());

        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                ASSERT_EQ (image.getPixelAt (x, y), juce::Colour (0xff333333)) << x << ", " << y;
    }
}

// A node deleted while its display lives leaves the display ticking and painting without it.
TEST_F (NodeDisplaysTest, DisplaysOfADeletedNodeTickAndPaintWithoutIt)
{
    auto* n = load (makeChain ("root", {}));

    for (const auto* path : { "fx.bitcrush", "math.map", "dynamics.updown_comp", "envelope.simple_ar", "envelope.ahdsr", "envelope.voice_manager" })
    {
        auto* node = dynamic_cast<NodeBase*> (n->createNode (path, "gone").getObject());
        ASSERT_NE (node, nullptr) << path;
        auto component = componentOf (node);
        ASSERT_NE (component, nullptr) << path;
        auto* display = component->getExtraComponent();
        ASSERT_NE (display, nullptr) << path;
        tickAll (*display);

        n->deleteDetachedNode ("gone");
        ASSERT_EQ (component->getNode(), nullptr) << path;
        tickAll (*display);
        paint (*display);

        if (auto* v = dynamic_cast<simple_visualiser*> (display))
        {
            EXPECT_EQ (v->getNodeFromParent(), nullptr) << path;
        }

        if (auto* e = dynamic_cast<envelope::dynamic::env_display*> (display))
        {
            EXPECT_TRUE (e->display.mainPath.isEmpty());
        }

        if (auto* e = dynamic_cast<envelope::dynamic::envelope_display_base*> (display))
        {
            EXPECT_EQ (e->getRingBuffer(), nullptr) << path;
        }

        if (auto* vm = dynamic_cast<envelope::voice_manager_editor*> (display))
        {
            EXPECT_EQ (vm->getText(), "    Add a PatchgraphVoiceKillerEnvelope.");
        }
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A script's variable is the last hold of a node (or of its first parameter) once the network
// went, and the script lets go of it on its thread while the message thread paints and ticks the
// node's component, its knobs and its display. They read the node and the parameters through weak
// references between messages: each must find them whole or gone, and gone once the message
// thread ran the end the script's thread handed it; a parameter held past its node names no node.
TEST_F (NodeDisplaysTest, ANodeOrItsParameterHeldByAScriptPastTheNetworkGoesOnTheScriptsThreadWhileItsViewsPaintAndTick)
{
    for (const auto holdsParameter : { false, true })
    {
        for (const auto* path : { "fx.bitcrush", "math.map", "envelope.ahdsr", "dynamics.updown_comp" })
        {
            SCOPED_TRACE (juce::String (path) + (holdsParameter ? ", its parameter held" : ""));
            auto* n = load (makeChain ("root", { makeNode (path, "shown") }));
            auto* node = n->getNodeWithId ("shown");
            ASSERT_NE (node, nullptr);
            ASSERT_GT (node->getNumParameters(), 0);
            auto component = componentOf (node);
            ASSERT_NE (component, nullptr);
            component->setSize (400, 300);
            deliver();

            juce::var scriptVariable (holdsParameter ? juce::var (node->getParameterFromIndex (0)) : juce::var (node));

            // The network goes first, then the variable.
            clearNetworksOnAScriptsThread (
                [&] {
                    if (auto* p = dynamic_cast<Parameter*> (scriptVariable.getObject()))
                    {
                        EXPECT_EQ (p->getParentNode(), nullptr);
                    }

                    scriptVariable = juce::var();
                },
                [&] {
                    tickAll (*component);
                    paint (*component);
                });

            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return component->getNode() == nullptr; }));
            tickAll (*component);
            paint (*component);
        }
    }
}
} // namespace patchgraph::test
