/*
 * Checks through script expressions how a message holder stores and reads back event fields.
 * eval() runs each expression with the fixture's single holder bound to h, so whatever one step
 * sets is still there for the next and the order of the steps matters.
 */
#include "scripting/api/ScriptingMessageHolder.h"

#include "scripting/api/tests/ScriptTestSupport.h"
#include "norvoscript/NorvoJavascriptEngine.h"

namespace norvo::test
{
namespace
{
using namespace ScriptingObjects;

class ScriptingMessageHolderTest : public ScriptChainTest
{
protected:
    ScriptingMessageHolderTest() { script = &addScript ({}); }

    juce::var eval (const juce::String& expression) { return evaluateWith (*script, holder, expression); }

    JavascriptMidiProcessor* script = nullptr;
    juce::var holder { new ScriptingMessageHolder (nullptr) };
};

TEST_F (ScriptingMessageHolderTest, SettersStoreTheirFieldsAsTheEventRecordHoldsThem)
{
    // Reads a holder that no setter has touched yet, so it has to come first.
    EXPECT_EQ (eval ("h.dump()").toString(), "Type: Empty, Channel: 0, Number: 0, Value: 0, EventId: 0, Timestamp: 0, ");

    struct Case
    {
        const char* set;
        const char* get;
        int expected;
    };

    // 300 wraps to a byte, 300 - 256 = 44, while 200 fits one and is capped at 127. The last two
    // rows expect note-on, which the row before them has already set.
    const Case cases[] = {
        { "h.setNoteNumber(200)", "h.getNoteNumber()", 127 },
        { "h.setNoteNumber(300)", "h.getNoteNumber()", 44 },
        { "h.setVelocity(300)", "h.getVelocity()", 44 },
        { "h.setGain(50)", "h.getGain()", 36 },
        { "h.setGain(-120)", "h.getGain()", -100 },
        { "h.setTimestamp(-5)", "h.getTimestamp()", 0 },
        { "h.setTransposeAmount(-3)", "h.getTransposeAmount()", -3 },
        { "h.setType(h.NoteOn)", "h.isNoteOn() ? 1 : 0", 1 },
        { "h.setType(14)", "h.isNoteOn() ? 1 : 0", 1 },
        { "h.setType(-1)", "h.isNoteOn() ? 1 : 0", 1 },
    };

    for (const auto& c : cases)
    {
        eval (c.set);
        EXPECT_EQ ((int) eval (c.get), c.expected) << c.set;
    }

    eval ("h.setType(h.Controller)");
    eval ("h.setControllerNumber(128)");
    EXPECT_EQ ((int) eval ("h.getControllerNumber()"), 128);
    EXPECT_TRUE ((bool) eval ("h.isController()"));
    // The value is spread over two 7-bit fields: 8192 = 64 * 128 + 0, so the velocity reads 64 and
    // the note number 0.
    eval ("h.setControllerValue(8192)");
    EXPECT_EQ ((int) eval ("h.getControllerValue()"), 8192);
    EXPECT_EQ ((int) eval ("h.getNoteNumber()"), 0);
    EXPECT_EQ ((int) eval ("h.getVelocity()"), 64);

    eval ("h.ignoreEvent(true)");
    // Written after the flag, to show that a new timestamp does not clear it.
    eval ("h.setTimestamp(100)");
    EXPECT_TRUE (dynamic_cast<ScriptingMessageHolder*> (holder.getObject())->getMessageCopy().isIgnored());

    const auto copy = eval ("h.clone()");
    evaluateWith (*script, copy, "h.setChannel(9)");
    EXPECT_NE ((int) eval ("h.getChannel()"), 9);
}
} // namespace
} // namespace norvo::test
