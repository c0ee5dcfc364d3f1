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
} // namespace
} // namespace norvo::test
