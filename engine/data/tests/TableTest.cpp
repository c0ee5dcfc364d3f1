#include "engine/data/Table.h"
#include "engine/data/tests/DataEventRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace norvo
{
using EventType = ComplexDataUIUpdaterBase::EventType;

TEST (Table, DefaultCurveIsIdentityAndStoresAsEmptyText)
{
    SampleLookupTable::Ptr t = new SampleLookupTable();
    const float* v = t->getReadPointer();

    for (int i = 0; i < 512; ++i)
        EXPECT_NEAR (v[i], (float) i / 511.0f, 1e-5f) << i;

    EXPECT_EQ (v[511], 1.0f);
    EXPECT_TRUE (t->exportAsBase64().isEmpty());

    // The first point's curve has no effect and isn't stored.
    t->setTablePoint (0, 0.0f, 0.0f, 0.2f);
    EXPECT_TRUE (t->exportAsBase64().isEmpty());
    EXPECT_EQ (floatToPercentText (0.5f), "50%");
}

TEST (Table, TextFormRoundTripsPointsWithCurves)
{
    SampleLookupTable::Ptr t = new SampleLookupTable();
    t->addTablePoint (0.5f, 0.8f);
    t->setTablePoint (1, 0.5f, 0.8f, 0.1f);

    const auto text = t->exportContentAsString();
    EXPECT_TRUE (text.startsWith ("36."));
    EXPECT_EQ (text.length(), 3 + 48);

    SampleLookupTable::Ptr restored = new SampleLookupTable();
    EXPECT_TRUE (restored->restoreContentFromString (text));

    const auto points = restored->getGraphPoints();
    ASSERT_EQ (points.size(), 3);
    EXPECT_EQ (points[1].x, 0.5f);
    EXPECT_EQ (points[1].y, 0.8f);
    EXPECT_FLOAT_EQ (points[1].curve, 0.1f);

    for (int i = 0; i < 512; ++i)
        EXPECT_EQ (restored->getReadPointer()[i], t->getReadPointer()[i]);

    EXPECT_TRUE (restored->restoreContentFromString ({}));
    EXPECT_EQ (restored->getNumGraphPoints(), 2);
}

TEST (Table, UndecodableTextIsRefusedAndChangesNothing)
{
    SampleLookupTable::Ptr t = new SampleLookupTable();
    t->addTablePoint (0.25f, 0.75f);
    const auto before = t->exportAsBase64();

    for (auto bad : { "garbage", "-12.AAAA", "12.AA", "8.AAAAAAAAAAA", "36.!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!" })
    {
        EXPECT_FALSE (t->restoreContentFromString (bad)) << bad;
        EXPECT_EQ (t->exportAsBase64(), before);
    }

    // 25 bytes: two whole points, the last byte is ignored.
    juce::MemoryOutputStream out;
    for (float f : { 0.0f, 0.3f, 0.5f, 1.0f, 0.6f, 0.5f })
        out.writeFloat (f);
    out.writeByte (7);

    EXPECT_TRUE (t->restoreFromBase64 (out.getMemoryBlock().toBase64Encoding()));
    EXPECT_EQ (t->getNumGraphPoints(), 2);
    EXPECT_NEAR (t->getReadPointer()[0], 0.3f, 1e-6f);
}

TEST (Table, CurvesBendTheLookupTowardsTheCorners)
{
    SampleLookupTable::Ptr t = new SampleLookupTable();
    juce::Array<Table::GraphPoint> points;
    points.add ({ 0.0f, 0.0f, 0.5f });
    points.add ({ 1.0f, 1.0f, 0.0f });
    t->setGraphPoints (points, -1, true);

    // Curve 0 pulls towards (x1, y0): the quadratic with control point (1, 0) is y = x^2 here,
    // parameterised by t: x = 2t - t^2, y = t^2.
    auto expected = [] (float x) {
        const float tt = 1.0f - std::sqrt (1.0f - x);
        return tt * tt;
    };

    for (int i = 0; i < 512; i += 7)
        EXPECT_NEAR (t->getReadPointer()[i], expected ((float) i / 511.0f), 0.001f) << i;

    points.getReference (1).curve = 1.0f;
    t->setGraphPoints (points, -1, true);
    EXPECT_GT (t->getReadPointer()[128], 0.25f + 0.2f);
    EXPECT_EQ (t->getReadPointer()[511], 1.0f);
}

TEST (Table, PointEditsAndTheirEvents)
{
    PooledUIUpdater updater;
    SampleLookupTable::Ptr t = new SampleLookupTable();
    t->setGlobalUIUpdater (&updater);
    test::DataEventRecorder r;
    t->addEventListener (&r);

    // The end points keep their x.
    t->setTablePoint (0, 0.3f, 0.2f, 0.5f);
    EXPECT_EQ (t->getGraphPoints()[0].x, 0.0f);
    EXPECT_EQ (t->getGraphPoints()[0].y, 0.2f);
    ASSERT_EQ (r.events.size(), 2u);
    EXPECT_EQ (r.events[0].first, EventType::ContentEdited);
    EXPECT_EQ ((int) r.events[0].second, 0);
    EXPECT_EQ (r.events[1].first, EventType::DisplayPosition);

    r.events.clear();
    t->addTablePoint (0.5f, 0.8f);
    EXPECT_TRUE (r.events.empty());
    ASSERT_TRUE (r.waitForEvents());
    EXPECT_EQ (r.events[0].first, EventType::ContentEdited);
    EXPECT_EQ ((int) r.events[0].second, 2);

    const auto points = t->getGraphPoints();
    ASSERT_EQ (points.size(), 3);
    EXPECT_EQ (points[1].x, 0.5f);

    t->removeEventListener (&r);
}

TEST (Table, AxisTextsSetOnTwoThreadsWhileAThirdReadsGiveOnlyTextsThatWereSet)
{
    SampleLookupTable t;
    const Table::ValueTextConverter semitones = [] (float x) { return juce::String (x * 24.0f) + " st"; };
    const Table::ValueTextConverter steps = [] (float x) { return juce::String (juce::roundToInt (x * 127.0f)); };

    // Both writers end with the semitone text, so that is the one that must stay.
    auto writer = [&] {
        for (int i = 0; i < 400; ++i)
            t.setXTextConverter (i % 2 == 0 ? steps : semitones);
    };

    std::thread first (writer), second (writer);
    int unexpected = 0;

    for (int i = 0; i < 400; ++i)
    {
        const auto text = t.getXTextConverter() (0.5f);

        if (text != "12 st" && text != "64" && text != "50%")
            ++unexpected;
    }

    first.join();
    second.join();
    EXPECT_EQ (unexpected, 0);
    EXPECT_EQ (t.getXTextConverter() (0.5f), "12 st");
}

// A block that reads the lookup while another thread copies a new curve into it gets the value it
// read before, never a value mixed from the old curve and the half-copied new one.
TEST (Table, AReadThatMeetsAWriterGivesTheValueFromBeforeNotHalfANewCurve)
{
    SampleLookupTable::Ptr t = new SampleLookupTable();
    const double between = 383.5 / 512.0; // halfway between entries 383 and 384
    const auto before = t->getInterpolatedValue (between);
    std::atomic<bool> halfCopied { false }, readDone { false };

    // Stops the copy of a flat curve at 0.2 after entry 383, the data lock held as a copy holds it.
    std::thread writer ([&] {
        const SpinReadWriteLock::WriteScope sl (t->getDataLock());
        std::fill_n (t->getWritePointer(), 384, 0.2f);
        halfCopied = true;

        while (! readDone)
            std::this_thread::yield();
    });

    while (! halfCopied)
        std::this_thread::yield();

    const auto during = t->getInterpolatedValue (between);
    readDone = true;
    writer.join();

    EXPECT_FLOAT_EQ (during, before);
    EXPECT_FLOAT_EQ (t->getInterpolatedValue (between), 0.5f * (0.2f + t->getReadPointer()[384]));
}
} // namespace norvo
