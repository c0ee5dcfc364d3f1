#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/UserPresetFileKeys.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

class UserPresetValuesTest : public ContentTest
{
protected:
    JavascriptMidiProcessor& addInterface (const juce::String& id)
    {
        auto& p = addScript ({ { CB::onInit, "Content.makeFrontInterface(600, 50);\nContent.addKnob(\"Knob\");\n"
                                             "Content.addKnob(\"Other\");\nGlobals.log = \"\";\n" },
                               { CB::onControl, "function onControl(number, value)\n{\n\tGlobals.log += number.getName() + \"=\" + value + \" \";\n}\n" } });
        p.setId (id);
        return p;
    }

    brindle::test::ScratchHome home;
    UserPresetHandler handler { mc, *mc.chain, "1.0.1" };
};
} // namespace

// A preset saved from a script interface holds its saved controls under the script's id and
// sets them again, with their callbacks, when it is loaded from the file.
TEST_F (UserPresetValuesTest, ScriptInterfaceValuesRoundTripThroughAPresetFile)
{
    auto& p = addInterface ("Interface");
    p.setAttribute (0, 0.25f, juce::sendNotificationAsync);
    p.setAttribute (1, 0.5f, juce::sendNotificationAsync);

    const auto file = getUserPresetDirectory().getChildFile ("A" + UserPresetFileKeys::fileExtension);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (handler.saveUserPresetFile (file, true).wasOk());

    const auto saved = juce::ValueTree::fromXml (file.loadFileAsString());
    const auto content = saved.getChild (0);
    EXPECT_EQ (content[UserPresetFileKeys::Processor].toString(), "Interface");
    EXPECT_EQ ((double) content.getChildWithProperty ("id", "Knob")["value"], 0.25);

    p.setAttribute (0, 0.75f, juce::sendNotificationAsync);
    p.setAttribute (1, 0.9f, juce::sendNotificationAsync);
    mc.getGlobalVariableObject()->setProperty ("log", "");

    ASSERT_TRUE (handler.loadUserPresetFile (file).wasOk());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").toString().contains ("Other"); }));
    EXPECT_FLOAT_EQ (p.getAttribute (0), 0.25f);
    EXPECT_FLOAT_EQ (p.getAttribute (1), 0.5f);
    EXPECT_TRUE (global ("log").toString().contains ("Knob=0.25"));
}

// Only the front interface's values are stored; a script that is not one adds nothing, and
// without any front interface no preset is made.
TEST_F (UserPresetValuesTest, OnlyTheFrontInterfaceIsStored)
{
    auto& other = addScript ({ { CB::onInit, "Content.addKnob(\"Knob\");\n" } });
    other.setId ("Plain");
    EXPECT_FALSE (handler.createUserPresetTree().isValid());

    addInterface ("Interface");
    const auto tree = handler.createUserPresetTree();
    ASSERT_TRUE (tree.isValid());
    EXPECT_FALSE (tree.getChildWithProperty (UserPresetFileKeys::Processor, "Plain").isValid());
    EXPECT_TRUE (tree.getChildWithProperty (UserPresetFileKeys::Processor, "Interface").isValid());
}
} // namespace norvo::test
