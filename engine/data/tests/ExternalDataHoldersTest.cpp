#include "engine/core/controller/LockHelpers.h"
#include "engine/core/processors/ControlledObject.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/data/SimpleRingBuffer.h"

#include <gtest/gtest.h>

#include <limits>

namespace norvo
{
TEST (ExternalDataHolders, StaticHoldersCreateTheirObjectsByTypeAndIndex)
{
    ControlledObject owner (nullptr);
    ProcessorWithStaticExternalData holder (owner, 1, 2, 0, 1);

    EXPECT_EQ (holder.getNumDataObjects (ComplexDataType::Table), 1);
    EXPECT_EQ (holder.getNumDataObjects (ComplexDataType::SliderPack), 2);
    EXPECT_EQ (holder.getNumDataObjects (ComplexDataType::Filter), 0);
    EXPECT_NE (holder.getTable (0), nullptr);
    EXPECT_NE (holder.getSliderPack (1), nullptr);
    EXPECT_NE (holder.getDisplayBuffer (0), nullptr);
    EXPECT_EQ (holder.getTable (1), nullptr);
    EXPECT_EQ (holder.getSliderPack (-1), nullptr);
}

TEST (ExternalDataHolders, DynamicHoldersCreateOnDemandAndStoreAtTheAskedIndex)
{
    ControlledObject owner (nullptr);
    ProcessorWithDynamicExternalData holder (owner);

    EXPECT_NE (holder.getTable (0), nullptr);
    EXPECT_EQ (holder.getNumDataObjects (ComplexDataType::Table), 1);

    // Registered past the end, the object is found at its index afterwards.
    SliderPackData::Ptr pack = new SliderPackData();
    holder.registerExternalObject (ComplexDataType::SliderPack, 3, pack.get());
    holder.registerExternalObject (ComplexDataType::SliderPack, -1, new SliderPackData());
    EXPECT_EQ (holder.getSliderPack (3), pack.get());
    EXPECT_EQ (holder.getNumDataObjects (ComplexDataType::SliderPack), 4);

    juce::ValueTree v ("Processor");
    holder.saveComplexDataTypeAmounts (v);
    EXPECT_EQ ((int) v.getProperty ("NumTables"), 1);
    EXPECT_EQ ((int) v.getProperty ("NumSliderPacks"), 4);
    EXPECT_FALSE (v.hasProperty ("NumAudioFiles"));

    ProcessorWithDynamicExternalData restored (owner);
    restored.restoreComplexDataTypes (v);
    EXPECT_EQ (restored.getNumDataObjects (ComplexDataType::SliderPack), 4);
}

// A holder that moves its table from one lender to the other and back is listed by the one it
// borrows from now, once, and by no other.
TEST (ExternalDataHolders, ALenderListsOnlyItsCurrentBorrowers)
{
    ControlledObject owner (nullptr);
    ProcessorWithStaticExternalData a (owner, 1, 0, 0, 0), b (owner, 1, 0, 0, 0), c (owner, 1, 0, 0, 0);
    using Borrowers = juce::Array<ProcessorWithExternalData*>;

    for (int i = 0; i < 4; ++i)
        b.linkTo (ComplexDataType::Table, i % 2 == 0 ? a : c, 0, 0);

    EXPECT_EQ (b.getTable (0), c.getTable (0));
    EXPECT_EQ (c.getBorrowers (ComplexDataType::Table, 0), Borrowers { &b });
    EXPECT_EQ (a.getBorrowers (ComplexDataType::Table, 0), Borrowers {});

    b.linkTo (ComplexDataType::Table, c, 0, 0);
    EXPECT_EQ (c.getBorrowers (ComplexDataType::Table, 0), Borrowers { &b });
}

namespace
{
// Keeps a pointer to its own table and slider pack, as modulators do, and notes what it finds
// when a link makes it take another.
struct CachingHolder : public ProcessorWithStaticExternalData
{
    CachingHolder (ControlledObject& o, const MainController& c) : ProcessorWithStaticExternalData (o, 1, 1, 0, 0), mc (c)
    {
        for (auto t : { ComplexDataType::Table, ComplexDataType::SliderPack })
            cached[(size_t) t] = getDataObject (t, 0);
    }

    void linkedDataChanged (ComplexDataType t, int) override
    {
        replacedWasAlive = cached[(size_t) t] != nullptr;
        tookItUnderTheAudioLock = LockHelpers::isLockedBySameThread (mc, LockHelpers::Type::AudioLock);
        cached[(size_t) t] = getDataObject (t, 0);
    }

    const MainController& mc;
    std::array<juce::WeakReference<ComplexDataUIBase>, 2> cached;
    bool replacedWasAlive = false, tookItUnderTheAudioLock = false;
};
} // namespace

// A block that read the old pointer just before the link still finds its object: the module
// takes the new one while no block renders, and the replaced one goes only after that.
TEST (ExternalDataHolders, ALinkedModuleTakesTheNewObjectBeforeItsOldOneGoes)
{
    test::TestController mc;
    ControlledObject owner (&mc);

    for (auto t : { ComplexDataType::Table, ComplexDataType::SliderPack })
    {
        SCOPED_TRACE ((int) t);
        CachingHolder lender (owner, mc), borrower (owner, mc);
        borrower.linkTo (t, lender, 0, 0);

        EXPECT_TRUE (borrower.replacedWasAlive);
        EXPECT_TRUE (borrower.tookItUnderTheAudioLock);
        EXPECT_EQ (borrower.cached[(size_t) t].get(), lender.getDataObject (t, 0));
    }
}

TEST (TableReads, InterpolateBetweenEntriesAndStayInsideTheLookup)
{
    SampleLookupTable t;
    const auto* v = t.getReadPointer();

    struct Case
    {
        double input;
        float expected;
    };

    const Case cases[] = { { 0.0, v[0] },
                           { 0.5, v[256] },
                           { 1.0, v[511] },
                           { 2.0, v[511] },
                           { -3.0, v[0] },
                           { std::numeric_limits<double>::quiet_NaN(), v[511] },
                           { 10.5 / 512.0, 0.5f * (v[10] + v[11]) } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (t.getInterpolatedValue (c.input), c.expected) << c.input;

    t.setIndexScale (0.5);
    EXPECT_FLOAT_EQ (t.getInterpolatedValue (1.0), v[256]);
}
} // namespace norvo
