/*
 * Checks script-facing helpers by comparing their results with values worked out independently:
 * value trees turned into compressed base64 text and back, script arrays sorted in place by a
 * comparing function, the list of filter mode constants, and the deprecated zoom and disk
 * settings. The tree tests call the codec directly, while the others run snippets in a hosted
 * script and then read its variables, the controller's state or the console. Table rows share one
 * script, so its counter has to be reset before each row.
 */
#include "scripting/api/tests/HostedScriptSupport.h"

#include "codec/helpers/ValueTreeHelpers.h"
#include "tests/support/Mutator.h"

#include <zlib.h>

namespace norvo::test
{
namespace
{
// Empty on purpose: it gives these tests their suite name, and googletest builds a new fixture for
// each test, so no script or setting carries over between them.
class EngineHelpersTest : public HostedScriptTest
{
};

// Expects JUCE's own base64 form, a byte count, a point and then the characters. A text that
// doesn't decode fails the test without ending it, so callers that index into the result must
// check its size first.
juce::MemoryBlock bytesOfText (const juce::String& text)
{
    juce::MemoryBlock data;
    EXPECT_TRUE (data.fromBase64Encoding (text)) << text;
    return data;
}

// Mixes text, floating-point and integer properties over three levels, plus a child with neither
// properties nor children, so the round trip covers each of these. The 80 repeating characters
// give the compressor something to shorten.
juce::ValueTree nestedTree()
{
    juce::ValueTree root ("Root");
    root.setProperty ("name", "value", nullptr).setProperty ("gain", -6.5, nullptr);

    juce::ValueTree child ("Child");
    child.setProperty ("index", 3, nullptr);
    child.appendChild (juce::ValueTree ("Grandchild").setProperty ("text", juce::String::repeatedString ("ab", 40), nullptr), nullptr);
    root.appendChild (child, nullptr);
    root.appendChild (juce::ValueTree ("Empty"), nullptr);
    return root;
}

TEST_F (EngineHelpersTest, AnInvalidTreeIsTheZlibStreamOfThreeZeroBytesAtTheHighestLevel)
{
    // An invalid tree still has a binary form in JUCE: an empty type name, no properties and no
    // children, one zero byte each.
    const auto text = valueTreeToBase64 (juce::ValueTree());
    EXPECT_EQ (text, "11.3o8XfAF...v..D.");

    const juce::uint8 expected[] = { 0x78, 0xda, 0x63, 0x60, 0x60, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01 };
    EXPECT_EQ (bytesOfText (text), juce::MemoryBlock (expected, sizeof (expected)));
}

// The system's zlib reads the bytes back into the tree's binary form, and the number before the
// point counts the compressed bytes.
TEST_F (EngineHelpersTest, ANestedTreeIsItsCompressedBinaryFormAndComesBackEqual)
{
    const auto tree = nestedTree();
    const auto text = valueTreeToBase64 (tree);
    const auto compressed = bytesOfText (text);

    // Has to stop the test on failure, as the header checks below index the first two bytes.
    ASSERT_GT (compressed.getSize(), 2u);
    EXPECT_EQ (text.upToFirstOccurrenceOf (".", false, false).getIntValue(), (int) compressed.getSize());
    EXPECT_EQ ((juce::uint8) compressed[0], 0x78);
    EXPECT_EQ ((juce::uint8) compressed[1], 0xda);

    juce::MemoryOutputStream plain;
    tree.writeToStream (plain);
    // The 64 spare bytes let a stream slightly longer than expected inflate fully, so it shows up
    // as a difference in the comparison and not as a full buffer.
    std::vector<Bytef> inflated (plain.getDataSize() + 64);
    // Passed in as the room available and overwritten by zlib with the size really written, which
    // the comparison below relies on.
    auto inflatedSize = (uLongf) inflated.size();
    ASSERT_EQ (uncompress (inflated.data(), &inflatedSize, static_cast<const Bytef*> (compressed.getData()), (uLong) compressed.getSize()), Z_OK);
    EXPECT_EQ (juce::MemoryBlock (inflated.data(), inflatedSize), plain.getMemoryBlock());

    // Compares types, properties and children by content; the decoded tree is a separate object,
    // so == would be false even for a perfect copy.
    EXPECT_TRUE (valueTreeFromBase64 (text).isEquivalentTo (tree));
}

// Outside texts: a mutated one gives an invalid tree or some tree, never a crash or a hang.
TEST_F (EngineHelpersTest, MutatedTreeTextsGiveATreeOrNone)
{
    const auto text = valueTreeToBase64 (nestedTree());
    const auto compressed = bytesOfText (text);
    brindle::test::Mutator mutator (69);
    const auto n = brindle::test::fuzzIterations (1500);
    int invalid = 0;

    for (int i = 0; i < n; ++i)
    {
        // Even rounds damage the text itself, its count and point included. Odd rounds damage the
        // compressed bytes and encode them again, so the base64 is well formed and the damage
        // reaches the decompression.
        const auto mutated = i % 2 == 0 ? mutator.mutate (text).toString() : mutator.mutate (compressed).toBase64Encoding();
        const auto tree = valueTreeFromBase64 (mutated);

        if (! tree.isValid())
            ++invalid;
    }

    // Guards against a loop that proves nothing: if no mutation ever broke a tree, the inputs
    // weren't really damaged.
    EXPECT_GT (invalid, 0);
}

struct SortCase
{
    const char* values;
    const char* function;
    bool result;
    const char* sorted;
    // Exact number of counted calls, or -1 for "at least one", since how many pairs get compared
    // depends on the sort algorithm.
    int calls;
};

// Orders are worked out by hand from the sign of each function's result; a function that never
// gives a negative one leaves the order, whatever pairs the sort compares.
TEST_F (EngineHelpersTest, SortWithFunctionOrdersBySignAndRefusesWhatItCannotSort)
{
    // inlineCompare doesn't touch the counter, which is why its row expects 0 calls although the
    // array does get sorted.
    auto& p = addScript ("var calls = 0;\n"
                         "inline function inlineCompare(a, b) { return a - b; }\n"
                         "const var bc = Engine.createBroadcaster({id: \"bc\", args: [\"x\", \"y\"]});\n");

    // The fractional rows catch a result cut to an integer: 0.2 - 0.5 is -0.3, which would become
    // 0 and leave [0.5, 0.2] as it was. The "a < b" row gives just true or false, so nothing is
    // negative and the order stays.
    const SortCase cases[] = {
        { "[3, 1, 2]", "function(a, b) { calls++; return a - b; }", true, "[1, 2, 3]", -1 },
        { "[0.5, 0.2]", "function(a, b) { calls++; return a - b; }", true, "[0.2, 0.5]", -1 },
        { "[0.25, -0.5, 0.125]", "function(a, b) { calls++; return a - b; }", true, "[-0.5, 0.125, 0.25]", -1 },
        { "[3, 1, 2]", "function(a, b) { calls++; return a < b ? \"-1\" : \"1\"; }", true, "[1, 2, 3]", -1 },
        { "[3, 1, 2]", "function(a, b) { calls++; return a < b ? \"-0.5\" : \"0.5\"; }", true, "[1, 2, 3]", -1 },
        { "[3, 1, 2]", "function(a, b) { calls++; return a < b; }", true, "[3, 1, 2]", -1 },
        { "[3, 1, 2]", "function(a, b) { calls++; return \"none\"; }", true, "[3, 1, 2]", -1 },
        { "[3, 1, 2]", "inlineCompare", true, "[1, 2, 3]", 0 },
        { "[3, 1, 2]", "bc", true, "[3, 1, 2]", 0 },
        { "[3, 1, 2]", "5", false, "[3, 1, 2]", 0 },
        { "[3, 1, 2]", "\"text\"", false, "[3, 1, 2]", 0 },
        { "[]", "function(a, b) { calls++; return a - b; }", true, "[]", 0 },
        { "[7]", "function(a, b) { calls++; return a - b; }", true, "[7]", 0 },
        { "5", "function(a, b) { calls++; return a - b; }", false, "5", 0 },
    };

    for (const auto& c : cases)
    {
        // y is taken before the sort and refers to the same array as x, so checking y proves the
        // sort works in place and not on a copy.
        run (p, juce::String ("calls = 0; var x = ") + c.values + "; var y = x; var r = Engine.sortWithFunction(x, " + c.function + ");");
        const auto label = juce::String (c.values) + " / " + c.function;

        EXPECT_EQ ((bool) eval (p, "r"), c.result) << label;
        EXPECT_EQ (juce::JSON::toString (eval (p, "y"), true), c.sorted) << label << ": every holder of the array sees its order";

        if (c.calls < 0)
            EXPECT_GT ((int) eval (p, "calls"), 0) << label;
        else
            EXPECT_EQ ((int) eval (p, "calls"), c.calls) << label;
    }
}

TEST_F (EngineHelpersTest, SortWithFunctionSortsStablyWithTheArrayAsThis)
{
    auto& p = addScript ("var seen = 0;\nvar calls = 0;\n");

    run (p, "var x = [[2, \"a\"], [1, \"b\"], [2, \"c\"], [1, \"d\"], [0, \"e\"]];\n"
            "Engine.sortWithFunction(x, function(a, b) { if (this == x) seen = 1; return a[0] - b[0]; });");

    // The letters reveal ties: "b" stays before "d" among the ones, and "a" before "c" among the
    // twos.
    EXPECT_EQ (juce::JSON::toString (eval (p, "x"), true), "[[0, \"e\"], [1, \"b\"], [1, \"d\"], [2, \"a\"], [2, \"c\"]]");
    EXPECT_EQ ((int) eval (p, "seen"), 1);

    // An error inside the function ends the call and reaches the script.
    const auto error = ScriptChainTest::errorOf (p, "Engine.sortWithFunction([2, 1], function(a, b) { calls++; return Engine.createNeuralNetwork(\"\"); }); calls = 10;");
    EXPECT_TRUE (error.contains ("A neural network needs an id")) << error;
    // One call shows the sort stopped at the error; 10 would mean the statement after it still
    // ran.
    EXPECT_EQ ((int) eval (p, "calls"), 1) << error;
}

TEST_F (EngineHelpersTest, TheFilterModesAreNamedInTheirNumbersOrder)
{
    auto& p = addScript ("const var modes = Engine.getFilterModeList();\n");

    // The position is the expected number, from LowPass at 0 to RingMod at 17, so the order here
    // must not change.
    const char* const names[] = { "LowPass", "HighPass", "LowShelf", "HighShelf", "Peak",
                                  "ResoLow", "StateVariableLP", "StateVariableHP", "MoogLP", "OnePoleLowPass",
                                  "OnePoleHighPass", "StateVariablePeak", "StateVariableNotch",
                                  "StateVariableBandPass", "Allpass", "LadderFourPoleLP", "LadderFourPoleHP", "RingMod" };

    for (int i = 0; i < (int) std::size (names); ++i)
        EXPECT_EQ ((int) eval (p, juce::String ("modes.") + names[i]), i) << names[i];

    // The script's modes constant keeps this object alive, so the raw pointer stays valid and a
    // second object can't reuse its address in the comparison below.
    auto* first = dynamic_cast<ApiClass*> (eval (p, "modes").getObject());
    ASSERT_NE (first, nullptr);
    // Catches an extra constant, which the loop over known names would miss.
    EXPECT_EQ (first->getNumConstants(), (int) std::size (names));
    EXPECT_EQ (first->getObjectName().toString(), "FilterModes");

    const auto second = eval (p, "Engine.getFilterModeList()");
    EXPECT_NE (second.getObject(), first) << "each call makes a new object";
    EXPECT_EQ ((int) eval (p, "Engine.getFilterModeList().RingMod"), 17);
}

TEST_F (EngineHelpersTest, TheOldEngineSettingsStillWorkAndSayWhereTheyWent)
{
    auto& p = addScript();

    run (p, "Engine.setZoomLevel(3);");
    // 3 is limited to 2.0 here, and 0.1 is raised to 0.25 below, so both ends of the zoom range
    // are covered.
    EXPECT_EQ (mc.getGlobalScaleFactor(), 2.0);
    EXPECT_TRUE (consoleHas ("Engine.setZoomLevel() is deprecated. Use Settings.setZoomLevel() instead."));

    run (p, "Engine.setZoomLevel(0.1);");
    // This read also writes the getter's deprecation message, so it must come before the console
    // check that follows.
    EXPECT_EQ ((double) eval (p, "Engine.getZoomLevel()"), 0.25);
    EXPECT_TRUE (consoleHas ("Engine.getZoomLevel() is deprecated. Use Settings.getZoomLevel() instead."));

    run (p, "Engine.setDiskMode(1);");
    EXPECT_EQ (mc.getDiskMode(), 1);
    EXPECT_TRUE (consoleHas ("Engine.setDiskMode() is deprecated. Use Settings.setDiskMode() instead."));
}
} // namespace
} // namespace norvo::test
