/*
 * Tests how a Processor handles attributes that are declared in a constexpr table, appended from a
 * run-time source or repeated per element. Small modules keep the values in plain arrays and hand
 * their tables and sources to the base class, whose look-ups, limits, export and restore are what
 * the tests exercise. The usual path is a source module with known values, a tree exported from it
 * and a fresh module restored from that tree. TableModule also notes the order in which its
 * declared attributes are set, which makes the restore order visible.
 */
#include "engine/core/processors/Processor.h"
#include "engine/core/tests/ProcessorTestHost.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace norvo::test
{
namespace
{
// The tables below store the addresses of these identifiers. A constexpr table can only hold
// addresses of objects with static storage, so these cannot become members or plain locals.
const juce::Identifier rate ("Rate"), sync ("Sync"), depth ("Depth"), first ("First"), second ("Second");
const juce::Identifier entryType ("Control"), entryId ("id"), entryValue ("value");

// Rate is saved first but read after Sync; First and Second each wait for the other.
constexpr AttributeSpec table[] = {
    { &rate, "Rate", 0.0f, 100.0f, 3.0f, 0, StoredAs::Number, nullptr, &sync },
    { &depth, "Depth", -1.0f, 1.0f, 0.0f, 1 },
    { &sync, "Sync", 0.0f, 1.0f, 0.0f, 2, StoredAs::Switch },
    { &first, "First", 0.0f, 1.0f, 0.0f, 3, StoredAs::Number, nullptr, &second },
    { &second, "Second", 0.0f, 1.0f, 0.0f, 4, StoredAs::Number, nullptr, &first },
};

// The position in this table is the index within one element: with two elements, 0 and 1 are the
// Gain and Freq of the first, 2 and 3 those of the second.
constexpr AttributeSpec band[] = {
    { &depth, "Gain", -10.0f, 10.0f, 2.0f },
    { &rate, "Freq", 20.0f, 200.0f, 100.0f },
};

/** A run-time source of named values, as a script's controls are. */
struct Controls : public Processor::AppendedAttributes
{
    // A source answers for any index of its own space, as the script modules' sources do.
    static bool contains (int index) noexcept { return juce::isPositiveAndBelow (index, 3); }

    int getNumAppended() const override { return (int) names.size(); }
    float getAppendedValue (int index) const override { return contains (index) ? values[(size_t) index] : 0.0f; }
    juce::Identifier getAppendedId (int index) const override { return contains (index) ? names[(size_t) index] : juce::Identifier(); }

    void setAppendedValue (int index, float v) override
    {
        if (contains (index))
            values[(size_t) index] = v;
    }

    // Searches by id and returns an index in the source's own space, from 0, not the module's
    // attribute index. An unknown id gives -1.
    int findAppended (const juce::Identifier& id) const override
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == id)
                return (int) i;

        return -1;
    }

    std::array<juce::Identifier, 3> names { juce::Identifier ("a"), juce::Identifier ("b"), juce::Identifier ("c") };
    std::array<float, 3> values { 0.1f, 0.2f, 0.3f };
};

/** Declares the table, then the controls, then two bands of the repeated table; records the order
    in which attributes are set. */
class TableModule : public Processor
{
public:
    static constexpr int numDeclared = (int) std::size (table);
    static constexpr int numBands = 2;

    TableModule (ProcessorModelHost* host, bool withControls) : Processor (host, "Module")
    {
        // The table goes in before the controls, so the controls start at index 5. These calls
        // belong in the body: values, order and controls are constructed only after the base
        // class.
        addAttributes (table);
        applyDeclaredDefaults (table);

        if (withControls)
            appendAttributes (controls);

        // Drops whatever was noted during construction, so that a test sees only the attributes
        // set afterwards.
        order.clear();
    }

    juce::Identifier getType() const override { return "TableModule"; }

    float getAttribute (int index) const override
    {
        if (isAppendedIndex (index))
            return getAppendedAttribute (index);

        // An index outside both ranges, such as -1, reads as 0 instead of reaching the array.
        return juce::isPositiveAndBelow (index, numDeclared) ? values[(size_t) index] : 0.0f;
    }

    // A declared attribute ignores NaN and infinity, is limited to its range and is then noted in
    // order. Appended attributes go straight to the controls and leave no trace in order.
    void setInternalAttribute (int index, float v) override
    {
        if (isAppendedIndex (index))
            setAppendedAttribute (index, v);
        else if (std::isfinite (v) && juce::isPositiveAndBelow (index, numDeclared))
        {
            values[(size_t) index] = limitToRange (index, v);
            order.add (*table[index].id);
        }
    }

    juce::ValueTree exportAsValueTree() const override
    {
        auto v = Processor::exportAsValueTree();
        exportAttributes (v, table);
        return v;
    }

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        // Cleared before the base class restores, so order describes this one restore from its
        // start.
        order.clear();
        Processor::restoreFromValueTree (v);
        restoreAttributes (v, table);
    }

    using Processor::EntryKeys;
    using Processor::exportAppendedAttributes;
    using Processor::exportRepeatedAttributes;
    using Processor::restoreAppendedAttributes;
    using Processor::restoreRepeatedAttributes;

    Controls controls;
    std::array<float, numDeclared> values {};
    juce::Array<juce::Identifier> order;
};

/** Holds the repeated table's elements as its only attributes, as the equaliser holds bands. */
class BandModule : public Processor
{
public:
    explicit BandModule (ProcessorModelHost* host) : Processor (host, "Bands") { addAttributes (band); }

    juce::Identifier getType() const override { return "BandModule"; }
    // Four values are two bands of two attributes each.
    float getAttribute (int index) const override { return juce::isPositiveAndBelow (index, 4) ? values[(size_t) index] : 0.0f; }

    void setInternalAttribute (int index, float v) override
    {
        if (juce::isPositiveAndBelow (index, 4))
            values[(size_t) index] = v;
    }

    void exportBands (juce::ValueTree& v) const { exportRepeatedAttributes (v, band, 2, "Band"); }
    void restoreBands (const juce::ValueTree& v) { restoreRepeatedAttributes (v, band, 2, "Band"); }

    // Each value lies inside its spec's range, so limiting changes nothing in a plain round trip.
    std::array<float, 4> values { 1.0f, 50.0f, -1.0f, 150.0f };
};

class AttributeTableTest : public ::testing::Test
{
protected:
    ProcessorTestHost host;
    // In this order: the type of an entry's tree, the property that holds its id and the property
    // that holds its value.
    const TableModule::EntryKeys keys { entryType, entryId, entryValue };
};
} // namespace

TEST_F (AttributeTableTest, ARestoreReadsAnAttributeAfterTheOneItsMeaningFollowsAndEachOnce)
{
    TableModule source (&host, false);
    // Both values differ from the declared defaults, 0 for Sync and 3 for Rate, so a restore that
    // skipped one would show.
    source.setAttribute (2, 1.0f, juce::dontSendNotification);
    source.setAttribute (0, 42.0f, juce::dontSendNotification);

    TableModule fresh (&host, false);
    fresh.restoreFromValueTree (source.exportAsValueTree());

    // Traced along the table: Rate pulls Sync in front of itself, Depth follows, and Sync is
    // already done. First then pulls in Second, which cannot wait for First again, so Second comes
    // before First.
    EXPECT_EQ (fresh.order, juce::Array<juce::Identifier> ({ sync, rate, depth, second, first }))
        << "Rate waits for Sync; a pair that waits for each other restores each once";
    EXPECT_EQ (fresh.getAttribute (0), 42.0f);
    EXPECT_EQ (fresh.getAttribute (2), 1.0f);

    // The stored tree keeps the saved order, whatever the restore order.
    const auto tree = source.exportAsValueTree();
    // Starting at -1 makes a missing property fail the checks below instead of passing as position
    // 0.
    int rateIndex = -1, syncIndex = -1;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        rateIndex = tree.getPropertyName (i) == rate ? i : rateIndex;
        syncIndex = tree.getPropertyName (i) == sync ? i : syncIndex;
    }

    ASSERT_GE (rateIndex, 0);
    EXPECT_LT (rateIndex, syncIndex);
}

TEST_F (AttributeTableTest, AppendedAttributesFollowTheDeclaredOnesInEveryLookUp)
{
    TableModule m (&host, true);
    // With five declared attributes and three controls the module has indices 0 to 7: "b" is 6,
    // "c" is 7, and 8 is the first one past the end.
    const int firstAppended = TableModule::numDeclared;

    EXPECT_EQ (m.getNumParameters(), firstAppended + 3);
    EXPECT_EQ (m.getNumAttributes(), firstAppended + 3);
    EXPECT_EQ (m.getIdentifierForParameterIndex (firstAppended + 1), juce::Identifier ("b"));
    EXPECT_EQ (m.getIdentifierForParameterIndex (1), depth);
    EXPECT_EQ (m.getParameterIndexForIdentifier ("c"), firstAppended + 2);
    EXPECT_EQ (m.getParameterIndexForIdentifier (sync), 2);
    EXPECT_EQ (m.getParameterIndexForIdentifier ("missing"), -1);
    // Appended attributes have no declared spec, so code that asks for one must expect null.
    EXPECT_EQ (m.getAttributeSpec (firstAppended), nullptr);

    m.setAttribute (firstAppended + 2, 0.75f, juce::dontSendNotification);
    EXPECT_EQ (m.controls.values[2], 0.75f);
    EXPECT_EQ (m.getAttribute (firstAppended + 2), 0.75f);
    EXPECT_FLOAT_EQ (m.getAttribute (firstAppended), 0.1f);
    EXPECT_EQ (m.getAttribute (-1), 0.0f);
    EXPECT_EQ (m.getIdentifierForParameterIndex (firstAppended + 3), juce::Identifier());

    TableModule without (&host, false);
    EXPECT_EQ (without.getNumParameters(), firstAppended);
    EXPECT_EQ (without.getParameterIndexForIdentifier ("a"), -1);
}

TEST_F (AttributeTableTest, AppendedAttributesStoredAsEntriesRestoreByIdInAFreshModule)
{
    TableModule source (&host, true);
    // Unlike the values a fresh module starts with, so each restored value can be told from an
    // untouched one.
    source.controls.values = { 0.5f, 0.6f, 0.7f };

    juce::ValueTree entries ("Content");
    source.exportAppendedAttributes (entries, keys);
    ASSERT_EQ (entries.getNumChildren(), 3);
    EXPECT_EQ (entries.getChild (1)[entryId].toString(), "b");

    // An entry of an id the module does not name, and one without a value, change nothing.
    entries.removeChild (0, nullptr);
    // Entry "a" is gone, so child 0 is now "b". A ValueTree is a handle to shared data, so
    // removing the property through the returned child changes the entry itself.
    entries.getChild (0).removeProperty (entryValue, nullptr);
    juce::ValueTree stray (entryType);
    stray.setProperty (entryId, "z", nullptr).setProperty (entryValue, 9.0, nullptr);
    entries.appendChild (stray, nullptr);

    TableModule fresh (&host, true);
    fresh.restoreAppendedAttributes (entries, keys);
    EXPECT_FLOAT_EQ (fresh.controls.values[0], 0.1f) << "without an entry it keeps its value";
    EXPECT_FLOAT_EQ (fresh.controls.values[1], 0.2f) << "an entry without a value restores nothing";
    EXPECT_FLOAT_EQ (fresh.controls.values[2], 0.7f);
}

TEST_F (AttributeTableTest, ARepeatedTableStoresEachElementUnderThePrefixAndItsIndex)
{
    BandModule source (&host);
    juce::ValueTree v ("Processor");
    source.exportBands (v);

    ASSERT_EQ (v.getNumProperties(), 4);
    EXPECT_EQ (v.getPropertyName (3).toString(), "Band3");
    EXPECT_EQ ((float) v["Band2"], -1.0f);

    BandModule fresh (&host);
    // Both modules start with the same values. Without this reset the comparison would pass even
    // if the restore did nothing.
    fresh.values = {};
    fresh.restoreBands (v);
    EXPECT_EQ (fresh.values, source.values);

    // Missing reads as 0, then every value is limited by its element's spec.
    v.removeProperty ("Band1", nullptr);
    v.setProperty ("Band0", std::numeric_limits<double>::quiet_NaN(), nullptr);
    v.setProperty ("Band3", 1.0e9, nullptr);
    fresh.restoreBands (v);
    // NaN in Band0 falls back to the default gain of 2, the missing Band1 goes from 0 up to the
    // minimum of 20, Band2 stays, and Band3 comes down to the maximum of 200.
    EXPECT_EQ (fresh.values, (std::array<float, 4> { 2.0f, 20.0f, -1.0f, 200.0f }));
}

TEST_F (AttributeTableTest, ASetValueIsLimitedAsARestoreLimitsIt)
{
    TableModule m (&host, true);
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();

    // Rate's -5 becomes its minimum 0 and not its default 3, while NaN takes the default. The last
    // row is the first control: it has no spec, so 7 stays as it is.
    const struct
    {
        int index;
        float value, expected;
    } cases[] = {
        { 0, 1000.0f, 100.0f },
        { 0, -5.0f, 0.0f },
        { 1, 0.25f, 0.25f },
        { 1, nan, 0.0f },
        { 1, -2.0f, -1.0f },
        { TableModule::numDeclared, 7.0f, 7.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (m.limitToRange (c.index, c.value), c.expected) << c.index << " " << c.value;
}
} // namespace norvo::test
