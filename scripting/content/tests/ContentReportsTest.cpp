#include "scripting/content/tests/ContentTestSupport.h"

namespace norvo::test
{
namespace
{
class ContentReportsTest : public ContentTest
{
protected:
    ContentReportsTest() { mc.prepareToPlay (44100.0, 512); }
};

// The interface's quiet reports from a note callback: copied on the audio thread without
// allocating, their texts reach the console from the message thread.
TEST_F (ContentReportsTest, AFailingInterfaceCallInANoteCallbackAllocatesNothingThereAndItsTextReachesTheConsole)
{
    const struct
    {
        const char* call;
        const char* report;
    } cases[] = {
        { "K.get(\"nothing\");", "K: the property nothing does not exist" },
        { "Content.getComponent(\"nothing\");", "Component with name nothing wasn't found." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        expectReportFromANoteCallback ("const var K = Content.addKnob(\"K\", 0, 0);", c.call, c.report);
    }
}

// A value that is no finite number is refused with a report naming it, written on the audio
// thread without allocating.
TEST_F (ContentReportsTest, ANonFiniteValueSetInANoteCallbackIsReportedWithoutAllocating)
{
    const struct
    {
        const char* value;
        const char* report;
    } cases[] = {
        { "Math.sqrt(-1)", "K: the value -nan is no finite number" },
        { "Math.abs(Math.sqrt(-1))", "K: the value nan is no finite number" },
        { "-Math.log(0)", "K: the value inf is no finite number" },
        { "Math.log(0)", "K: the value -inf is no finite number" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        expectReportFromANoteCallback (juce::String ("const var K = Content.addKnob(\"K\", 0, 0);\nconst var v = ") + c.value + ";", "K.setValue(v);", c.report);
    }
}
} // namespace
} // namespace norvo::test
