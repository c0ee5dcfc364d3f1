/*
 * Runs script snippets that hand a cyclic or very deep object to storage, network, file,
 * compression and style sheet calls, and checks the error text each gives. One script processor
 * serves every case, so a case also shows that the engine still evaluates code after the error
 * before it. The cases share one target path, which has to stay absent throughout.
 */
#include "scripting/api/tests/ScriptTestSupport.h"

namespace norvo::test
{
namespace
{
class ValuesThatHoldThemselvesTest : public ScriptChainTest
{
protected:
    ValuesThatHoldThemselvesTest() { folder.getFile().createDirectory(); }
    // The directory has to be emptied here, since TemporaryFile's own cleanup deletes a plain file
    // or an empty directory, not one with contents.
    ~ValuesThatHoldThemselvesTest() override { folder.getFile().deleteRecursively(); }

    juce::File target() const { return folder.getFile().getChildFile ("value.json"); }

    juce::TemporaryFile folder;
    JavascriptMidiProcessor& script = addScript ({});
};

// "c" holds itself; "deep" nests 2000 levels.
const char* const values = "var c = {}; c.self = c; c.list = [c]; "
                           "var deep = {}; var d = deep; for (var i = 0; i < 2000; i++) { d.x = {}; d = d.x; } ";
} // namespace

// A function that copies a value or writes it as JSON, handed one that holds itself or nests too
// deep, stops the script with the reason and writes nothing.
TEST_F (ValuesThatHoldThemselvesTest, AFunctionThatCopiesOrWritesTheValueWholeStopsWithTheReason)
{
    struct Case
    {
        const char* name;
        const char* call;
        const char* reason;
    };

    // c is caught by its cycle; deep has no cycle, so only a depth limit can stop it. The style
    // sheet call refuses by type instead, hence its different reason.
    const Case cases[] = {
        { "a copy kept for another thread", "Engine.createThreadSafeStorage().storeWithCopy(c);", "refers to itself" },
        { "a deep copy kept for another thread", "Engine.createThreadSafeStorage().storeWithCopy(deep);", "nests deeper than" },
        { "a network's weights", "Engine.createNeuralNetwork(\"N\").loadWeights(c);", "refers to itself" },
        { "a network's model", "Engine.createNeuralNetwork(\"N\").loadTensorFlowModel(c);", "refers to itself" },
        { "a network's model with its weights", "Engine.createNeuralNetwork(\"N\").loadPytorchModel({ \"layers\": \"x\", \"weights\": c });",
          "refers to itself" },
        { "an object written to a file", "f.writeObject(c);", "refers to itself" },
        { "a deep object written to a file", "f.writeObject(deep);", "nests deeper than" },
        { "an object written encrypted", "f.writeEncryptedObject(c, \"key\");", "refers to itself" },
        { "an object compressed as JSON", "Engine.compressJSON(c);", "refers to itself" },
        { "a style sheet value", "Engine.createGlobalScriptLookAndFeel().setStyleSheetProperty(\"v\", c, \"\");", "not an object or an array" },
    };

    const auto file = "var f = FileSystem.fromAbsolutePath(\"" + target().getFullPathName() + "\"); ";

    for (const auto& c : cases)
    {
        // The prefix rebuilds c, deep and f for each case, so none depends on what an earlier call
        // left behind.
        const auto error = errorOf (script, values + file + c.call);
        EXPECT_TRUE (error.contains (c.reason)) << c.name << ": " << error;
        EXPECT_FALSE (target().exists()) << c.name;
        // A plain evaluation must still work after the error: the array literal has 3 elements.
        EXPECT_EQ ((int) eval (script, "[3, 1, 2].length"), 3) << c.name;
    }
}
} // namespace norvo::test
