/*
 * Checks control nodes that read a table or slider pack, or that write and size a pack. Each
 * network is built from value trees; a test then fetches the node object, sets its input and
 * compares what was sent, through the fixture's recorder or through connected filters. Several
 * tests keep an edit or resize running on a second thread and expect complete old or new data, so
 * the inputs inside a held-edit block must stay inside it. Tests with external packs install the
 * holder first and then point node slots at it.
 */
#include "patchgraph/nodes/control/DataNodes.h"
#include "engine/data/tests/HeldPackEdit.h"
#include "patchgraph/nodes/tests/ControlTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace patchgraph::test
{
namespace
{
/** The slider packs of the module that hosts the network. */
struct HostPacks : public plexo::ExternalDataHolder
{
    int getNumDataObjects (DataType t) const override { return t == DataType::SliderPack ? packs.size() : 0; }
    norvo::Table* getTable (int) override { return nullptr; }
    // An index outside the array gives a null pointer, because the array's subscript checks its
    // range; a slot index of -1 therefore finds no pack.
    norvo::SliderPackData* getSliderPack (int i) override { return packs[i].get(); }
    norvo::MultiChannelAudioBuffer* getAudioFile (int) override { return nullptr; }
    norvo::FilterDataObject* getFilterData (int) override { return nullptr; }
    norvo::SimpleRingBuffer* getDisplayBuffer (int) override { return nullptr; }

    norvo::SliderPackData& add (int numSliders)
    {
        auto* p = packs.add (new norvo::SliderPackData());
        p->setNumSliders (numSliders);
        return *p;
    }

    juce::ReferenceCountedArray<norvo::SliderPackData> packs;
};

class DataNodesTest : public ControlNetworkTest
{
protected:
    /** Points the node's slot at the host's pack of that index. */
    static void usePack (NodeBase& node, int index)
    {
        // The slot's tree must already exist, since setting a property on an invalid tree changes
        // nothing. The first slot is the one redirected.
        node.getValueTree().getChildWithName (Keys::ComplexData).getChildWithName ("SliderPacks").getChild (0).setProperty (Keys::Index, index, nullptr);
    }

    static void fill (norvo::SliderPackData& p, std::initializer_list<float> values)
    {
        p.setNumSliders ((int) values.size());
        int i = 0;

        for (auto v : values)
            p.setValue (i++, v, juce::dontSendNotification);
    }

    /** A slider bank "bank" whose three outputs drive the gains of test filters "f0" to "f2". */
    DspNetwork* buildBankOfThree()
    {
        auto bank = makeNode ("control.sliderbank", "bank");
        juce::ValueTree targets (Keys::SwitchTargets);

        // Target order decides the output index, so f0 hangs on output 0 and f2 on output 2.
        for (const auto* id : { "f0", "f1", "f2" })
        {
            juce::ValueTree c (Keys::Connection);
            c.setProperty (Keys::NodeId, id, nullptr);
            c.setProperty (Keys::ParameterId, "Gain", nullptr);
            juce::ValueTree connections (Keys::Connections);
            connections.appendChild (c, nullptr);
            juce::ValueTree t (Keys::SwitchTarget);
            t.appendChild (connections, nullptr);
            targets.appendChild (t, nullptr);
        }

        bank.appendChild (targets, nullptr);
        return build ({ bank, makeNode ("core.test_filter", "f0"), makeNode ("core.test_filter", "f1"), makeNode ("core.test_filter", "f2") }, false);
    }

    HostPacks host;
};

// The input is scaled by the 512 points, not by the 511 gaps between them: 0.5 gives position 256,
// whose value is 256 / 511 = 0.500978. At 1.0 the position is 512, past the last point, so the
// last value holds.
TEST_F (DataNodesTest, TheTableNodeInterpolatesItsPointsAndHoldsTheEndsOutside)
{
    auto* n = build ({ makeNode ("control.cable_table", "t") }, false);
    auto& node = object<control::cable_table> (*n, "t");
    auto* values = dynamic_cast<norvo::SampleLookupTable*> (node.getSlot().getCurrentData())->getWritePointer();

    for (int k = 0; k < 512; ++k)
        values[k] = (float) (k / 511.0);

    attach (*n, "t");

    // Worked out apart from the node, in the node's float steps.
    const struct
    {
        double x, expected;
    } rows[] = { { 0.5, 0.5009784698486328 },
                 { 0.25, 0.2504892349243164 },
                 { 1.0, 1.0 },
                 { 1.5, 1.0 },
                 // Within a step below 0 the index truncates to the first point and the line
                 // through the first two points goes on; from a whole step below, the first point holds.
                 { -0.001, (double) (float) ((double) (float) (1.0 / 511.0) * (double) (float) (512.0 * -0.001)) },
                 { -1.0 / 512.0, 0.0 },
                 { -0.5, 0.0 } };

    for (const auto& r : rows)
    {
        node.setValue (r.x);
        EXPECT_EQ (recorder.take(), std::vector<double> { r.expected }) << r.x;
    }

    // The points change behind the node, which reads the table anew on the next input: position
    // 100.25 lies a quarter of the way from 0.2 to 0.4, giving 0.25.
    values[100] = 0.2f;
    values[101] = 0.4f;
    node.setValue ((100.0 + 0.25) / 512.0);
    EXPECT_NEAR (recorder.take().at (0), 0.25, 1.0e-7);
}

// An input set while another thread is inside an edit of the table, half written, sends the
// lookup in the whole curve from before, not nothing and not half the new curve.
TEST_F (DataNodesTest, TheTableNodeMeetingAnEditOnAnotherThreadSendsTheCurveFromBefore)
{
    auto* n = build ({ makeNode ("control.cable_table", "t") }, false);
    auto& node = object<control::cable_table> (*n, "t");
    auto* table = dynamic_cast<norvo::SampleLookupTable*> (node.getSlot().getCurrentData());
    ASSERT_NE (table, nullptr);
    attach (*n, "t");

    const auto before = control::cable_table::lookup (*table, 0.25);
    recorder.take();

    {
        // hold() is called while the write scope is still open, so the edit stays unfinished for
        // as long as this block lasts.
        brindle::test::HeldElsewhere edit ([table] (const brindle::test::HeldElsewhere::Hold& hold) {
            const norvo::Table::ValueWriteScope scope (*table);
            // The first 256 points include 128 and 129, where an input of 0.25 is looked up. A
            // reader that ignored the open scope would send 0.9.
            std::fill_n (table->getWritePointer(), 256, 0.9f);
            hold();
        });

        node.setValue (0.25);
    }

    EXPECT_EQ (recorder.take(), std::vector<double> { before });
    node.setValue (0.25);
    EXPECT_EQ (recorder.take(), std::vector<double> { (double) 0.9f }) << "the edit's curve once it is done";
}

// The slider is the truncated product of input and size, limited to the pack: with eight sliders
// 0.124 gives 0.992 and slider 0, 0.125 gives slider 1, and 1.0 gives 8, which is held at 7.
TEST_F (DataNodesTest, ThePackNodePicksOneSliderPerEqualShareOfTheInput)
{
    auto* n = build ({ makeNode ("control.cable_pack", "p") }, false);
    auto& node = object<control::cable_pack> (*n, "p");
    auto& pack = *node.getSlot().getSliderPack (0);
    fill (pack, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f });
    attach (*n, "p");

    const struct
    {
        double x;
        int slider;
    } rows[] = { { 0.0, 0 }, { 0.5, 4 }, { 0.999, 7 }, { 1.0, 7 }, { 1.5, 7 }, { -0.2, 0 }, { 0.124, 0 }, { 0.125, 1 } };

    for (const auto& r : rows)
    {
        node.setValue (r.x);
        EXPECT_EQ (recorder.take(), std::vector<double> { (double) (0.1f * (float) (r.slider + 1)) }) << r.x;
        EXPECT_EQ (pack.getDisplayedIndex(), r.slider) << r.x;
    }
}

// One thread keeps asking for the last slider while this one switches between four and eight. A
// value other than the two possible last sliders means that the reader combined a size with values
// from another state.
TEST_F (DataNodesTest, APackResizedWhileAnotherThreadReadsItIsNeverReadStale)
{
    auto* n = build ({ makeNode ("control.cable_pack", "p") }, false);
    auto& node = object<control::cable_pack> (*n, "p");
    auto& pack = *node.getSlot().getSliderPack (0);

    // The last slider tells the size: 0.4 of four sliders, the default 0.8 of eight.
    pack.setDefaultValue (0.8f);
    fill (pack, { 0.1f, 0.2f, 0.3f, 0.4f });

    struct Check
    {
        // Runs on the reader thread as well as on this one, hence the atomics. The float constants
        // are widened as the output is, so exact comparison works.
        static void take (void* o, double v)
        {
            auto& c = *static_cast<Check*> (o);
            c.last = v;

            if (v != (double) 0.4f && v != (double) 0.8f)
                ++c.wrong;
        }

        std::atomic<int> wrong { 0 };
        std::atomic<double> last { 0.0 };
    } check;

    // 0.99 picks the last slider at both sizes: 3.96 truncates to 3 and 7.92 to 7.
    node.setValue (0.99);
    source (*n, "p").getOutputHolder()->setParameter (nullptr, new parameter::dynamic_base (&check, Check::take));

    std::atomic<bool> done { false };
    std::thread reader ([&] {
        while (! done.load())
            node.setValue (0.99);
    });

    // The last pass has i = 299 and leaves four sliders, so the resize after the join is a real
    // one. Growing again gives sliders 4 to 7 the default value.
    for (int i = 0; i < 300; ++i)
        pack.setNumSliders (i % 2 == 0 ? 8 : 4);

    done = true;
    reader.join();

    pack.setNumSliders (8);
    node.setValue (0.99);
    EXPECT_EQ (check.wrong.load(), 0);
    EXPECT_EQ (check.last.load(), (double) 0.8f);
}

// The pack node and the slider bank, given an input while another thread holds an edit of their
// pack open (half written, or the pack shrunk or grown), send the sliders from before, not
// nothing, without a lock waited for or an allocation; the next input sends the edited sliders.
TEST_F (DataNodesTest, PackReadersMeetingAnEditOnAnotherThreadSendTheSlidersFromBefore)
{
    using norvo::test::HeldPackEdit;

    for (const auto kind : HeldPackEdit::allKinds)
    {
        SCOPED_TRACE (HeldPackEdit::nameOf (kind));
        auto* n = build ({ makeNode ("control.cable_pack", "p") }, false);
        auto& node = object<control::cable_pack> (*n, "p");
        auto& pack = *node.getSlot().getSliderPack (0);
        fill (pack, { 0.1f, 0.2f, 0.3f, 0.4f });
        attach (*n, "p");
        // Room for the recorded values is made here, because a growing vector would be counted as
        // an allocation made during the input.
        recorder.values.reserve (8);

        const auto before = HeldPackEdit::valuesOf (pack);
        const auto after = HeldPackEdit::after (kind, before, 0.9f);
        int locks = 0, allocations = 0;

        {
            HeldPackEdit edit (pack, kind, 0.9f);
            locks = norvo::test::countLocks ([&] {
                allocations = norvo::test::countAllocations ([&] {
                    node.setValue (0.0);
                    node.setValue (0.99);
                });
            });
        }

        EXPECT_LE (locks, 0);
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (recorder.take(), (std::vector<double> { (double) before.front(), (double) before.back() }));
        node.setValue (0.0);
        node.setValue (0.99);
        EXPECT_EQ (recorder.take(), (std::vector<double> { (double) after.front(), (double) after.back() })) << "the edited pack once the edit is done";
    }

    for (const auto kind : HeldPackEdit::allKinds)
    {
        SCOPED_TRACE (juce::String ("sliderbank, ") + HeldPackEdit::nameOf (kind));
        auto* n = buildBankOfThree();
        auto& bank = object<control::sliderbank> (*n, "bank");
        auto* pack = bank.getSlot().getSliderPack (0);
        ASSERT_EQ (pack->getNumSliders(), 3);

        // 0.25, 0.5 and 0.75 are exact in binary, so the products below can be compared without a
        // tolerance.
        for (int i = 0; i < 3; ++i)
            pack->setValue (i, 0.25f * (float) (i + 1), juce::dontSendNotification);

        const auto sent = [&bank] { return std::vector<double> { bank.getParameter().getLastValue (0), bank.getParameter().getLastValue (1), bank.getParameter().getLastValue (2) }; };
        const auto before = HeldPackEdit::valuesOf (*pack);
        const auto after = HeldPackEdit::after (kind, before, 0.9f);
        int locks = 0, allocations = 0;
        // Puts every output at 0, so the values found after the edit must come from the input of
        // 0.5.
        bank.setValue (0.0);

        {
            HeldPackEdit edit (*pack, kind, 0.9f);
            locks = norvo::test::countLocks ([&] { allocations = norvo::test::countAllocations ([&] { bank.setValue (0.5); }); });
        }

        EXPECT_LE (locks, 0);
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (sent(), (std::vector<double> { 0.5 * before[0], 0.5 * before[1], 0.5 * before[2] }));

        // A shrunk pack has no sliders for the last outputs, which keep their values.
        bank.setValue (0.25);
        const auto last = sent();

        // Should the edit leave two sliders, output 2 still reads 0.5 * 0.75 = 0.375 from the
        // input before.
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ (last[k], k < after.size() ? 0.25 * after[k] : 0.5 * before[k]) << k;
    }
}

TEST_F (DataNodesTest, TheSliderBankScalesEachSliderAndSizesItsPackToItsOutputs)
{
    auto* n = buildBankOfThree();
    auto& node = object<control::sliderbank> (*n, "bank");
    auto& pack = *node.getSlot().getSliderPack (0);
    EXPECT_EQ (pack.getNumSliders(), 3);

    for (int i = 0; i < 3; ++i)
        pack.setValue (i, std::pow (0.5f, (float) i), juce::dontSendNotification);

    setParameter (*n, "bank", "Value", 0.8);

    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ (nodeObject<TestFilter> (*n, "f" + juce::String (i)).gain, 0.8 * std::pow (0.5, i)) << i;

    // Set before growing, since the added slider takes the default in force at the time of the
    // resize.
    pack.setDefaultValue (0.75f);
    n->getNodeWithId ("bank")->setNodeProperty (Keys::NumParameters, 4);
    EXPECT_EQ (pack.getNumSliders(), 4);
    EXPECT_EQ (pack.getValue (3), 0.75f);

    n->getNodeWithId ("bank")->setNodeProperty (Keys::NumParameters, 0);
    EXPECT_EQ (pack.getNumSliders(), 4);
}

TEST_F (DataNodesTest, AWriterGrowsAnExternalPackAndWritesNotANumberAsZero)
{
    auto* n = build ({ makeNode ("control.pack8_writer", "w") }, false);
    n->setExternalDataHolder (&host);
    auto& external = host.add (2);
    external.setDefaultValue (0.5f);
    fill (external, { 0.25f, 0.75f });

    // Connecting is enough to grow the pack from two to eight; no value has been written yet.
    usePack (*n->getNodeWithId ("w"), 0);
    ASSERT_EQ (external.getNumSliders(), 8);
    EXPECT_EQ (external.getValue (1), 0.75f);
    EXPECT_EQ (external.getValue (7), 0.5f);

    // Parameter names count from 1 and slider indices from 0, so Value8 writes slider 7.
    setParameter (*n, "w", "Value8", 0.3);
    EXPECT_EQ (external.getValue (7), 0.3f);
    // Slider 2 stood at the default of 0.5, so reading 0 afterwards proves that a write took
    // place.
    object<control::pack_writer<8>> (*n, "w").setSlider<2> (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (external.getValue (2), 0.0f);
}

// Rounding comes before the limits of 1 and 128: 0.4 becomes 0 and then 1. Not a number also ends
// at 1.
TEST_F (DataNodesTest, TheResizerRoundsHalvesToEvenAndLimitsTheCount)
{
    const struct
    {
        double value;
        int sliders;
    } rows[] = { { 2.5, 2 }, { 3.5, 4 }, { 0.0, 1 }, { 0.4, 1 }, { -3.0, 1 }, { 1.0, 1 }, { 200.0, 128 }, { 128.0, 128 }, { 1000.0, 128 }, { std::numeric_limits<double>::quiet_NaN(), 1 } };

    for (const auto& r : rows)
        EXPECT_EQ (control::pack_resizer::numSlidersOf (r.value), r.sliders) << r.value;

    auto* n = build ({ makeNode ("control.pack_resizer", "r") }, false);
    auto& pack = *object<control::pack_resizer> (*n, "r").getSlot().getSliderPack (0);

    // Off the message thread the resize waits for it.
    std::thread audio ([&] { object<control::pack_resizer> (*n, "r").setNumSliders (5.0); });
    // Joining runs no message loop, so the request has been made but the pack still has its old
    // size.
    audio.join();
    EXPECT_NE (pack.getNumSliders(), 5);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return pack.getNumSliders() == 5; }));
}

// Writers outrank the resizer. The shared pack starts with 16 sliders, more than either writer
// needs, and still shrinks to the larger claim of 6.
TEST_F (DataNodesTest, WritersAndAResizerOnOnePackSettleAtTheLargestWriter)
{
    auto* n = build ({ makeNode ("control.pack3_writer", "w3"), makeNode ("control.pack_resizer", "r"), makeNode ("control.pack6_writer", "w6") }, false);
    n->setExternalDataHolder (&host);
    auto& shared = host.add (16);

    for (const auto* id : { "w3", "r", "w6" })
        usePack (*n->getNodeWithId (id), 0);

    EXPECT_EQ (shared.getNumSliders(), 6);

    object<control::pack_resizer> (*n, "r").setNumSliders (2.0);
    EXPECT_EQ (shared.getNumSliders(), 6);

    // The larger writer goes: the other one's size holds from its next hand-over on.
    n->getNodeWithId ("w6")->getValueTree().getChildWithName (Keys::ComplexData).getChildWithName ("SliderPacks").getChild (0).setProperty (Keys::Index, -1, nullptr);
    // 9 is more than the remaining writer needs, yet the pack goes to 3: the request brings the
    // remaining claim into force.
    object<control::pack_resizer> (*n, "r").setNumSliders (9.0);
    EXPECT_EQ (shared.getNumSliders(), 3);
}

TEST (PackSizeClaim, AClaimOnAPackLetGoOfOnAnotherThreadLeavesTheOtherPacksClaimsAlone)
{
    // A writer's claim outlives the last other hold of its pack while the writer goes on a
    // network's rebuild: between its view letting go and its claim ending, the message thread
    // claims other packs.
    control::pack_size_claim gone (2), second (3), third (5);
    norvo::SliderPackData::Ptr held = new norvo::SliderPackData();
    norvo::SliderPackData::Ptr other = new norvo::SliderPackData();
    gone.claim (held.get());

    std::atomic<bool> letGo { false };
    // Drops this test's own reference on another thread, which leaves the claim named gone as the
    // one thing here that may still refer to the pack.
    std::thread builder ([&] {
        held = nullptr;
        letGo.store (true, std::memory_order_relaxed);
    });

    // Runs at least once, so both claims on the other pack exist even if the builder finishes
    // first.
    do
    {
        second.claim (other.get());
        third.claim (other.get());
    } while (! letGo.load (std::memory_order_relaxed));

    builder.join();
    EXPECT_EQ (other->getNumSliders(), 5);
    // Ends the claim of 5; second then claims again and the size falls to its 3.
    third.claim (nullptr);
    second.claim (other.get());
    EXPECT_EQ (other->getNumSliders(), 3);
}
} // namespace
} // namespace patchgraph::test
