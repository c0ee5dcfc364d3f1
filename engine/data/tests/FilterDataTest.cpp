/*
 * Tests how a filter data object collects curves from its broadcasters and how a filter graph
 * shows them. Stub filters answer with coefficients set by the test, and a synchronous refresh
 * makes the object ask them again. The first tests cover the list itself, its text form and the
 * way to an attached graph. Three more run refreshes beside another thread that changes or reads
 * the list. The last two use a graph without a data object and check its axis, grid, response and
 * tooltips.
 */
#include "engine/data/FilterGraph.h"
#include "engine/data/tests/DataEventRecorder.h"
#include "tests/support/HeldListenerCall.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <thread>

namespace norvo
{
using EventType = ComplexDataUIUpdaterBase::EventType;
using CoefficientData = FilterDataObject::CoefficientData;

namespace
{
struct TestFilter : public FilterDataObject::Broadcaster
{
    CoefficientData getCoefficientData() override { return data; }
    CoefficientData data;
};

// Copies the JUCE coefficients into the start of the array. numSections tells how often that one
// section counts: the same peak reads 6.0 dB with one section and 12.0 dB with two.
CoefficientData makeData (const juce::IIRCoefficients& c, int numSections = 1)
{
    CoefficientData d;
    std::copy (std::begin (c.coefficients), std::end (c.coefficients), d.coefficients.begin());
    d.numSections = numSections;
    return d;
}

// The event is sent synchronously, so the filters have been asked and their answers stored when
// this returns, and a test can read the coefficients on the next line.
void refresh (FilterDataObject& f)
{
    f.sendComplexDataEvent (EventType::DisplayPosition, 0.0, juce::sendNotificationSync);
}
} // namespace

TEST (FilterDataObject, BroadcastersAreListedOnceAndRemovedByMovingTheLast)
{
    FilterDataObject::Ptr f = new FilterDataObject();
    TestFilter a, b, c;
    // The section counts serve as name tags: after a removal they show which filter sits at which
    // index.
    a.data.numSections = 1;
    b.data.numSections = 2;
    c.data.numSections = 3;

    EXPECT_TRUE (f->addBroadcaster (&a));
    // Adding a filter twice still reports success but makes no second entry, so the four calls
    // leave three.
    EXPECT_TRUE (f->addBroadcaster (&a));
    f->addBroadcaster (&b);
    f->addBroadcaster (&c);
    EXPECT_EQ (f->getNumCoefficients(), 3);

    f->removeBroadcaster (&a);
    // Removing a from index 0 moves the last entry, c, into its place while b stays at 1, so the
    // counts read 3, 2. The refresh brings the stored coefficients in line with the new order
    // before they are read.
    refresh (*f);
    ASSERT_EQ (f->getNumCoefficients(), 2);
    EXPECT_EQ (f->getCoefficients (0).numSections, 3);
    EXPECT_EQ (f->getCoefficients (1).numSections, 2);
    // An index past the end gives coefficients with no sections.
    EXPECT_EQ (f->getCoefficients (2).numSections, 0);
}

TEST (FilterDataObject, TextFormIsEmptyAndOtherTextIsRefused)
{
    FilterDataObject::Ptr f = new FilterDataObject();
    TestFilter a;
    f->addBroadcaster (&a);

    EXPECT_TRUE (f->exportContentAsString().isEmpty());
    EXPECT_TRUE (f->restoreContentFromString (f->exportContentAsString()));
    EXPECT_FALSE (f->restoreContentFromString ("12.AAAAAAAAAAAAAAAA"));
    // The refused text leaves the list of broadcasters as it was.
    EXPECT_EQ (f->getNumCoefficients(), 1);
}

TEST (FilterDataObject, RateChangesAndNewBandsReachTheGraphAfterARefresh)
{
    PooledUIUpdater updater;
    FilterDataObject::Ptr f = new FilterDataObject();
    f->setGlobalUIUpdater (&updater);

    FilterGraph graph;
    graph.setEditedObject (f.get());
    test::DataEventRecorder r;
    f->addEventListener (&r);

    TestFilter lowPass, silent;
    lowPass.data = makeData (juce::IIRCoefficients::makeLowPass (48000.0, 1000.0));
    f->addBroadcaster (&lowPass);
    // silent keeps its default data, so it gets a band of its own in the graph, but a disabled
    // one.
    f->addBroadcaster (&silent);
    f->setSampleRate (48000.0);

    // Nothing has reached the graph for certain until the message loop has run, so the band checks
    // wait for the first event.
    ASSERT_TRUE (r.waitForEvents());
    EXPECT_EQ (f->getSampleRate(), 48000.0);
    ASSERT_EQ (graph.getNumBands(), 2);
    EXPECT_TRUE (graph.getBand (0)->enabled);
    EXPECT_EQ (graph.getBand (0)->sampleRate, 48000.0);
    EXPECT_FALSE (graph.getBand (1)->enabled);
    EXPECT_EQ (graph.getSampleRate(), 48000.0);

    // r is destroyed before f, so it leaves the listener list first.
    f->removeEventListener (&r);
}

TEST (FilterDataObject, RefreshWhileBandsChangeOnAnotherThread)
{
    FilterDataObject::Ptr f = new FilterDataObject();
    std::vector<std::unique_ptr<TestFilter>> filters;

    for (int i = 0; i < 16; ++i)
        filters.push_back (std::make_unique<TestFilter>());

    std::atomic<bool> done { false };
    std::thread changer ([&] {
        for (int n = 0; n < 2000; ++n)
        {
            // Adds and removals run out of step: n = 1 adds filter 1 and removes filter 7, which
            // is not listed yet. Since 7 and 16 share no factor, both indices pass through all 16
            // filters, so repeated adds and removals of unlisted filters occur too.
            auto* b = filters[(size_t) (n % 16)].get();
            f->addBroadcaster (b);
            f->removeBroadcaster (filters[(size_t) ((n * 7) % 16)].get());
        }

        done = true;
    });

    while (! done)
        refresh (*f);

    // The changer uses the filters and the done flag by reference, so it has to end before they
    // go. The final count depends on no timing: 16 distinct filters, each listed once at most.
    changer.join();
    EXPECT_LE (f->getNumCoefficients(), 16);
}

// A refresh asks every filter for its curve while the audio thread asks for its own entry to post
// a change: the refresh holds the list only to store what the filters answered, so the audio
// thread finds its entry however long a filter takes to answer.
TEST (FilterDataObject, AFilterAnsweringSlowlyLeavesTheListReadableFromTheAudioThread)
{
    struct SlowFilter : public TestFilter
    {
        CoefficientData getCoefficientData() override
        {
            entered.signal();
            // The time limit lets the refresh end even if the test never signals.
            release.wait (30000);
            return data;
        }

        juce::WaitableEvent entered, release;
    };

    FilterDataObject::Ptr f = new FilterDataObject();
    TestFilter quick;
    SlowFilter slow;
    quick.data.numSections = 1;
    slow.data.numSections = 2;
    f->addBroadcaster (&quick);
    f->addBroadcaster (&slow);

    std::thread refresher ([&] { refresh (*f); });
    ASSERT_TRUE (slow.entered.wait (30000));
    // The refresher is still inside slow's answer here, so a list held across that call would keep
    // these lookups from finding their entries.
    EXPECT_EQ (f->tryGetIndexOf (&quick), 0);
    EXPECT_EQ (f->tryGetIndexOf (&slow), 1);

    slow.release.signal();
    refresher.join();
    EXPECT_EQ (f->getCoefficients (0).numSections, 1);
    EXPECT_EQ (f->getCoefficients (1).numSections, 2);
}

// A filter goes on another thread while a refresh asks it for its curve; it leaves the list as it
// goes, as the node-graph filters do. Its going waits until the refresh has its answer, so the
// refresh never reads a filter that is gone.
TEST (FilterDataObject, AFilterGoingWhileARefreshAsksItWaitsForTheAnswer)
{
    struct LeavingFilter : public TestFilter
    {
        LeavingFilter (FilterDataObject& f, brindle::test::HeldListenerCall* h) : owner (f), held (h) { owner.addBroadcaster (this); }
        // The filter has to leave here and not in a base class: while this body runs, a refresh
        // still reaches this class's override and intact members. Once it ends, they are gone.
        ~LeavingFilter() override { owner.removeBroadcaster (this); }

        CoefficientData getCoefficientData() override
        {
            if (held != nullptr)
                held->holdHere();

            return data;
        }

        FilterDataObject& owner;
        brindle::test::HeldListenerCall* held;
    };

    using Removal = brindle::test::HeldListenerCall::Removal;

    for (const bool asked : { true, false })
    {
        SCOPED_TRACE (asked ? "asked while it goes" : "gone before the refresh");
        FilterDataObject::Ptr f = new FilterDataObject();
        brindle::test::HeldListenerCall held;
        auto filter = std::make_unique<LeavingFilter> (*f, asked ? &held : nullptr);
        filter->data.numSections = 3;

        if (asked)
        {
            // The first callback refreshes and is held inside the filter's answer; the second
            // destroys the filter, whose destructor must wait for that answer.
            EXPECT_EQ (held.removeWhileAWalkIsInside ([&] { refresh (*f); }, [&] { filter.reset(); }), Removal::waitedForTheCall);
        }
        else
        {
            filter.reset();
            refresh (*f);
        }

        EXPECT_EQ (f->getNumCoefficients(), 0);
    }
}

TEST (FilterGraph, AxisAndGridLines)
{
    FilterGraph graph;
    graph.setSize (505, 300);
    // The axis keeps 2.5 pixels free on both sides: of 505 pixels, 500 carry the range from 20 Hz
    // at 2.5 to 20000 Hz at 502.5.
    EXPECT_NEAR (graph.freqToX (20.0f), 2.5f, 1e-3f);
    EXPECT_NEAR (graph.freqToX (20000.0f), 502.5f, 1e-2f);
    EXPECT_NEAR (graph.xToFreq (502.5f), 20000.0f, 0.5f);

    // 7 horizontal lines, then 30..90, 100..900, 1000..9000 and 10000 Hz.
    juce::PathFlatteningIterator it (graph.rebuildGridPath());
    int numLines = 0;
    float lastX = 0.0f;

    while (it.next())
    {
        ++numLines;
        // The lines are straight, so each gives one segment. The last one is the vertical line of
        // the highest frequency.
        lastX = it.x1;
    }

    EXPECT_EQ (numLines, 7 + 7 + 9 + 9 + 1);
    EXPECT_NEAR (lastX, graph.freqToX (10000.0f), 1e-3f);
}

TEST (FilterGraph, ResponseAndTooltips)
{
    FilterGraph graph;
    graph.setSize (505, 300);

    // Without bands or bypassed: the flat line.
    EXPECT_EQ (graph.rebuildResponsePath().getBounds().getHeight(), 0.0f);
    EXPECT_TRUE (graph.getTooltipTextAt (100.0f).isEmpty());

    graph.addBand();
    // A gain factor of 2 is 20 * log10 (2) = 6.02 dB at the centre frequency, which the tooltip
    // rounds to 6.0.
    const auto peak = makeData (juce::IIRCoefficients::makePeakFilter (44100.0, 1000.0, 1.0, 2.0f));
    graph.setCoefficients (0, 44100.0, peak);
    const float x = graph.freqToX (1000.0f);
    EXPECT_TRUE (graph.getTooltipTextAt (x).endsWith (" Hz, 6.0 dB")) << graph.getTooltipTextAt (x);

    const auto curve = graph.rebuildResponsePath().getBounds();
    // The y axis points down, so a boost reaches negative values.
    EXPECT_LT (curve.getY(), 0.0f);
    graph.setBypassed (true);
    EXPECT_EQ (graph.rebuildResponsePath().getBounds().getHeight(), 0.0f);
    graph.setBypassed (false);

    // Two sections double the gain in dB but not the phase.
    // Unchanged coefficients are skipped, so the second graph starts from a fresh band.
    FilterGraph twoSections;
    twoSections.setSize (505, 300);
    twoSections.addBand();
    twoSections.setCoefficients (0, 44100.0, makeData (juce::IIRCoefficients::makePeakFilter (44100.0, 1000.0, 1.0, 2.0f), 2));
    EXPECT_TRUE (twoSections.getTooltipTextAt (x).endsWith (" Hz, 12.0 dB")) << twoSections.getTooltipTextAt (x);

    // An all-zero band counts in the tooltip as the floor, never as -inf.
    graph.addBand();
    CoefficientData zero;
    zero.numSections = 1;
    // The response is zero, whose logarithm is minus infinity. Band 0 still boosts by 6 dB here,
    // yet the tooltip must read -100.0 and not -94.0. Disabling band 1 afterwards does not take it
    // out of the tooltip.
    graph.setCoefficients (1, 44100.0, zero);
    graph.enableBand (1, false);
    EXPECT_TRUE (graph.getTooltipTextAt (x).endsWith (" Hz, -100.0 dB")) << graph.getTooltipTextAt (x);
    EXPECT_TRUE (graph.rebuildResponsePath().getBounds().isFinite());

    graph.setDisplayType (FilterGraph::DisplayType::Phase);
    EXPECT_TRUE (graph.getTooltipTextAt (x).endsWith ("rad")) << graph.getTooltipTextAt (x);

    juce::Image image (juce::Image::ARGB, 505, 300, true);
    juce::Graphics g (image);
    // No pixel is compared; this runs the drawing code in phase mode with one enabled and one
    // disabled band.
    graph.paint (g);
}
} // namespace norvo
