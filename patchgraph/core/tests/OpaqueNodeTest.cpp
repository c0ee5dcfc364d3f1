/*
 * Checks that OpaqueNode can hold an object of a type unknown to its callers and reach it through
 * plain calls, and that ParameterSpec sorts, names and stores parameters. Sized writes its
 * construction and destruction to the shared lifeLog, so a test can read which objects came and
 * went after clearing it. Gain supplies one simple behaviour for the calls to hit: a factor that
 * its parameter callback changes and that the later block, frame and modulation checks then depend
 * on.
 */
#include "patchgraph/core/OpaqueNode.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace patchgraph;

namespace
{
std::vector<std::string> lifeLog;

template <size_t Size>
struct Sized
{
    Sized() { lifeLog.push_back ("make" + std::to_string (Size)); }
    ~Sized() { lifeLog.push_back ("drop" + std::to_string (Size)); }
    // The array is the sole member and chars have alignment 1, so sizeof is exactly Size. The
    // 16-byte alignment checked below therefore comes from the node's storage and not from this
    // type.
    unsigned char bytes[Size - 0] {};
};

struct Gain
{
    static constexpr bool isPolyphonic = true;
    static juce::String getDescription() { return "A gain"; }

    void prepare (ProcessSpecs s) { sampleRate = s.sampleRate; }
    void reset() { ++resets; }

    void process (BlockData& d)
    {
        for (int c = 0; c < d.numChannels; ++c)
            for (int i = 0; i < d.numSamples; ++i)
                d.getChannel (c)[i] *= (float) gain;
    }

    void processFrame (FrameData& f)
    {
        for (auto& s : f)
            s *= (float) gain;
    }

    bool handleModulation (double& v)
    {
        v = gain;
        return true;
    }

    void setGain (double g) { gain = g; }

    // Adds "Mode" with index 1 before "Gain" with index 0, so finding "Gain" at parameters[0]
    // shows that the node sorts by index rather than by order of adding.
    void createParameters (ParameterSpecList& list)
    {
        ParameterSpec mode ("Mode", {});
        mode.index = 1;
        mode.setValueNames ({ "a", "b", "c", "d", "e" });
        list.add (mode);

        ParameterSpec g ("Gain", ParameterRange (0, 2));
        g.index = 0;
        g.defaultValue = 1.0f;
        // Binds the setter to this very object, so the Gain has to stay at its address for as long
        // as the callback may be called.
        g.setCallback<Gain, &Gain::setGain> (*this);
        list.add (g);
    }

    double gain = 1.0;
    double sampleRate = 0.0;
    int resets = 0;
};
} // namespace

TEST (OpaqueNode, SmallObjectsInlineLargeOnesOnTheHeapStorageReused)
{
    OpaqueNode empty;
    EXPECT_EQ (empty.numChannels, -1);
    EXPECT_TRUE (empty.hasTail);
    EXPECT_TRUE (empty.parameters.isEmpty());
    EXPECT_FALSE (empty.holdsObject());

    OpaqueNode n;
    n.create<Sized<128>>();
    EXPECT_TRUE (n.isStoredInline());
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (n.getObjectPtr()) % 16, 0u);

    // 128 bytes still fit inside the node; one byte more moves the object to the heap.
    n.create<Sized<129>>();
    EXPECT_FALSE (n.isStoredInline());
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (n.getObjectPtr()) % 16, 0u);
    const auto* heapObject = n.getObjectPtr();

    // A different type of the same 129 bytes, so the heap block already held is large enough to be
    // used again.
    struct Other : Sized<129>
    {
    };

    lifeLog.clear();
    // Room reserved up front keeps the log's own growth out of the allocation count below; clear()
    // alone would not guarantee enough capacity for the "drop129" and "make129" entries.
    lifeLog.reserve (8);
    EXPECT_EQ (norvo::test::countAllocations ([&] { n.create<Other>(); }), 0);
    EXPECT_EQ (n.getObjectPtr(), heapObject);

    lifeLog.clear();
    n.create<Gain>();
    // Gain logs nothing, so the single entry proves that replacing Other destroyed it exactly
    // once, through its base's destructor.
    EXPECT_EQ (lifeLog, (std::vector<std::string> { "drop129" }));
}

TEST (OpaqueNode, TableReachesTheObjectAndCarriesItsDescription)
{
    OpaqueNode n;
    n.create<Gain>();
    auto& gain = *static_cast<Gain*> (n.getObjectPtr());

    EXPECT_TRUE (n.isPolyphonic);
    EXPECT_FALSE (n.isProcessingNorvoEvent);
    EXPECT_EQ (n.description, "A gain");
    ASSERT_EQ (n.numParameters, 2);
    EXPECT_EQ (n.parameters[0].getId(), "Gain");
    EXPECT_EQ (n.parameters[1].getId(), "Mode");

    // Sets the factor to 0.5 by way of the stored callback. The results below follow from it: 8
    // becomes 4 in the block, and 0.5 is exact in binary, so floats can be compared for equality.
    n.parameters[0].callbackFunction (n.parameters[0].callbackObject, 0.5);
    n.prepare ({ 48000.0, 512, 2, nullptr });
    n.reset();
    EXPECT_EQ (gain.sampleRate, 48000.0);
    EXPECT_EQ (gain.resets, 1);

    float left[2] = { 1.0f, 2.0f }, right[2] = { 4.0f, 8.0f };
    float* channels[2] = { left, right };
    BlockData block { channels, nullptr, 2, 0, 2 };
    n.process (block);
    EXPECT_EQ (right[1], 4.0f);

    float frame[2] = { 2.0f, 6.0f };
    n.processStereoFrame (frame);
    // Starts at the second sample, which the stereo call has already halved: 6 becomes 3, then
    // 1.5, while the first stays at 1.
    n.processMonoFrame (frame + 1);
    EXPECT_EQ (frame[0], 1.0f);
    EXPECT_EQ (frame[1], 1.5f);

    double modValue = 0.0;
    EXPECT_TRUE (n.handleModulation (modValue));
    EXPECT_EQ (modValue, 0.5);

    norvo::NorvoEvent e;
    // Gain declares neither handleEvent nor initialise, so these calls must be accepted for a type
    // that lacks them.
    n.handleEvent (e);
    n.initialise (nullptr);
    EXPECT_EQ (n.getRuntimeTargetNode().connectToRuntimeTarget, nullptr);

    // Sized has no parameters, description or modulation, so nothing of the Gain may be left in
    // the node after the change.
    n.create<Sized<16>>();
    double untouched = 3.0;
    EXPECT_FALSE (n.handleModulation (untouched));
    EXPECT_EQ (untouched, 3.0);
    EXPECT_TRUE (n.parameters.isEmpty());
    EXPECT_EQ (n.description, "");
    EXPECT_FALSE (n.isPolyphonic);
}

TEST (ParameterSpec, SortingValueNamesAndTrees)
{
    ParameterSpecList list;
    // Two specs share index 0 and "z" is added before "a", yet "a" must come out first: a tie is
    // not left in the order of adding.
    for (auto [index, id] : std::vector<std::pair<int, const char*>> { { 2, "c" }, { 0, "z" }, { 1, "b" }, { 0, "a" } })
    {
        ParameterSpec s (id, {});
        s.index = index;
        list.add (s);
    }

    OpaqueNode n;
    n.setParameterSpecs (list);
    juce::StringArray order;
    for (const auto& s : n.parameters)
        order.add (s.getId());
    EXPECT_EQ (order.joinIntoString (","), "a,z,b,c");

    ParameterSpec toggle ("On", ParameterRange (0, 10, 0.5, 2));
    // Value names replace the range: two names give 0 to 1 in steps of 1 with skew 1, whatever
    // stood there before. A single name still leaves max at 1, since 0 to 0 would have no width.
    toggle.setValueNames ({ "Off", "On" });
    EXPECT_EQ (toggle.toRange(), ParameterRange (0, 1, 1, 1));
    toggle.setValueNames ({ "Only" });
    EXPECT_EQ (toggle.max, 1.0f);

    ParameterSpec freq ("Frequency", ParameterRange (20, 20000, 0, 0.2299));
    freq.defaultValue = 1000.0f;
    const auto tree = freq.createValueTree();
    EXPECT_EQ (tree.getType(), NetworkKeys::Parameter);
    EXPECT_EQ ((double) tree[NetworkKeys::MinValue], 20.0);
    // The expected skew goes through float because 0.2299 has no exact binary form and differs
    // between float and double.
    EXPECT_EQ ((double) tree[NetworkKeys::SkewFactor], (double) 0.2299f);
    EXPECT_EQ (tree[NetworkKeys::ID].toString(), "Frequency");
    EXPECT_EQ ((double) tree[NetworkKeys::Value], 1000.0);
    EXPECT_EQ ((double) tree[NetworkKeys::DefaultValue], 1000.0);

    freq.inverted = true;
    // Inversion is stored by swapping the bounds, so the lower one, 20, appears as MaxValue.
    EXPECT_EQ ((double) freq.createValueTree()[NetworkKeys::MaxValue], 20.0);
}

TEST (ParameterSpec, IdsAreMeasuredInBytes)
{
    const juce::String exact = juce::String::repeatedString ("a", 31);
    // Each character takes two bytes, so 16 of them make 32, one more than the 31 that still fit.
    // The id is then left empty, while the error message keeps the full name and its byte count.
    const auto umlauts = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xbc"), 16);

    EXPECT_EQ (ParameterSpec (exact, {}).getId(), exact);
    EXPECT_FALSE (ParameterSpec (exact, {}).hasOverlongId());

    ParameterSpec tooLong (umlauts, {});
    EXPECT_TRUE (tooLong.named);
    EXPECT_EQ (tooLong.getId(), "");
    ASSERT_TRUE (tooLong.hasOverlongId());
    EXPECT_TRUE (tooLong.getIdErrorMessage().contains (umlauts));
    EXPECT_TRUE (tooLong.getIdErrorMessage().contains ("(32)"));
}
