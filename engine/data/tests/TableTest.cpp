#include "engine/data/Table.h"
#include "engine/data/tests/DataEventRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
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

// Points a stored table or a script's added point holds, however far outside the unit square,
// give a curve of values from 0 to 1.
TEST (Table, PointsFromOutsideGiveACurveWithinTheUnitSquare)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    const std::function<void (Table&, float)> entries[] = {
        [] (Table& t, float v) {
            juce::MemoryOutputStream out;

            for (float f : { 0.0f, v, 0.5f, 0.5f, -v, v, v, 0.5f, -v, 1.0f, v, 0.5f })
                out.writeFloat (f);

            EXPECT_TRUE (t.restoreFromBase64 (out.getMemoryBlock().toBase64Encoding()));
        },
        [] (Table& t, float v) {
            t.addTablePoint (0.5f, v);
            t.addTablePoint (v, -v);
        },
        [] (Table& t, float v) {
            t.addTablePoint (0.5f, 0.5f);
            t.setTablePoint (1, v, v, v);
            t.setTablePoint (0, v, -v, -v);
        },
        // A script's whole list of points.
        [] (Table& t, float v) {
            using P = Table::GraphPoint;
            const juce::Array<P> points { P { 0.0f, v, 0.5f }, P { v, -v, v }, P { 1.0f, 0.5f, -v } };
            t.setGraphPoints (points, points.size(), true);
        },
    };

    for (const auto& enter : entries)
    {
        for (const auto v : { 1e30f, -1e30f, 7.0f, nan, inf })
        {
            SampleLookupTable::Ptr t = new SampleLookupTable();
            enter (*t, v);
            const float* values = t->getReadPointer();

            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (values[i] >= 0.0f && values[i] <= 1.0f) << v << " gives " << values[i] << " at " << i;

            for (const auto& p : t->getGraphPoints())
                EXPECT_TRUE (p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f && p.curve >= 0.0f && p.curve <= 1.0f) << v;
        }
    }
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

    // Stops the copy of a flat curve at 0.2 after entry 383, inside the scope a copy writes in.
    std::thread writer ([&] {
        const Table::ValueWriteScope sl (*t);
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

// Two audio threads read one table at once, each at its own input, while the message thread
// switches the curve back and forth: neither waits for the other, and each gets a value of a whole
// curve at its own input, never the other reader's value or a mix of the two curves.
TEST (Table, TwoReadersAtOnceEachGetAWholeCurveAtTheirOwnInput)
{
    SampleLookupTable::Ptr t = new SampleLookupTable();
    using P = Table::GraphPoint;
    const juce::Array<P> curves[] = { juce::Array<P> { P { 0.0f, 0.0f, 0.5f }, P { 1.0f, 1.0f, 0.5f } },
                                      juce::Array<P> { P { 0.0f, 0.0f, 0.5f }, P { 1.0f, 0.5f, 0.5f } } };
    const double inputs[] = { 0.25, 0.75 };

    // What each reader may get: its input on either curve.
    float expected[2][2] {};

    for (int c = 0; c < 2; ++c)
    {
        t->setGraphPoints (curves[c], -1, true);

        for (int r = 0; r < 2; ++r)
            expected[r][c] = t->getInterpolatedValue (inputs[r]);
    }

    // A single read a sample, a pair of entries read on its own, or a block's take and a read a
    // sample from what it took.
    struct Form
    {
        const char* name;
        std::function<float (TableBlockReader&, double)> read;
    };

    const Form forms[] = {
        { "single reads", [&t] (TableBlockReader&, double x) { return t->getInterpolatedValue (x); } },
        { "entry pairs",
          [&t] (TableBlockReader&, double x) {
              const auto index = x * (double) t->getTableSize();
              const auto i = (int) index;
              const auto f = (float) (index - (double) i);
              float a = 0.0f, b = 0.0f;
              t->readEntryPair (i, i + 1, a, b);
              return a * (1.0f - f) + b * f;
          } },
        { "block reads",
          [&t] (TableBlockReader& reader, double x) { return reader.take (*t) ? reader.getInterpolatedValue (x) : -2.0f; } },
    };

    for (const auto& form : forms)
    {
        std::atomic<bool> go { false }, written { false };
        float wrong[2] { -1.0f, -1.0f };

        const auto read = [&] (int r) {
            TableBlockReader reader;

            while (! go)
                std::this_thread::yield();

            // Reads on until the writer is done, and a number of times at least.
            for (int n = 0; ! written || n < 20000; ++n)
            {
                const auto v = form.read (reader, inputs[r]);

                if (std::abs (v - expected[r][0]) > 1e-5f && std::abs (v - expected[r][1]) > 1e-5f)
                {
                    wrong[r] = v;
                    return;
                }
            }
        };

        std::thread readers[] = { std::thread (read, 0), std::thread (read, 1) };
        go = true;

        for (int i = 0; i < 2000; ++i)
            t->setGraphPoints (curves[i % 2], -1, true);

        written = true;

        for (auto& r : readers)
            r.join();

        for (int r = 0; r < 2; ++r)
            EXPECT_EQ (wrong[r], -1.0f) << form.name << ": reader " << r << " at " << inputs[r] << " got " << wrong[r] << ", not "
                                        << expected[r][0] << " or " << expected[r][1];
    }
}

// A block reader takes a new curve at the next block after an edit, and the curve of the table it
// is given: another table, or one that took the place of the first at its address.
TEST (Table, ABlockReaderTakesTheCurveOfTheTableItIsGivenAsItStandsAtTheBlock)
{
    SampleLookupTable::Ptr a = new SampleLookupTable(), b = new SampleLookupTable();
    b->addTablePoint (0.5f, 1.0f);
    TableBlockReader reader;

    ASSERT_TRUE (reader.take (*a));
    EXPECT_FLOAT_EQ (reader.getInterpolatedValue (0.3), a->getInterpolatedValue (0.3));

    a->setGraphPoints ({ Table::GraphPoint { 0.0f, 0.5f, 0.5f }, Table::GraphPoint { 1.0f, 0.5f, 0.5f } }, -1, true);
    ASSERT_TRUE (reader.take (*a));
    EXPECT_FLOAT_EQ (reader.getInterpolatedValue (0.3), 0.5f);

    ASSERT_TRUE (reader.take (*b));
    EXPECT_FLOAT_EQ (reader.getInterpolatedValue (0.3), b->getInterpolatedValue (0.3));

    // A fresh table in the same place, with the same count of edits behind it.
    a = nullptr;
    auto* place = b.get();
    b = nullptr;
    SampleLookupTable::Ptr c = new SampleLookupTable();
    c->addTablePoint (0.5f, 0.2f);

    if (c.get() == place)
    {
        ASSERT_TRUE (reader.take (*c));
        EXPECT_FLOAT_EQ (reader.getInterpolatedValue (0.3), c->getInterpolatedValue (0.3));
    }
}
} // namespace norvo
