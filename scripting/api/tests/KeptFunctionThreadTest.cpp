#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <memory>

namespace norvo::test
{
namespace
{
class KeptFunctionThreadTest : public ScriptChainTest
{
protected:
    KeptFunctionThreadTest()
    {
        gain = new norvo::GainEffect (&mc, "Gain");
        mc.chain->getEffectChain().getHandler()->add (gain, nullptr);
    }

public:
    // The message thread's change: this many connections, each in a slot of its own.
    void connectMacros (int count)
    {
        for (int i = 0; i < mc.chain->getNumMacroControls(); ++i)
        {
            auto* slot = mc.chain->getMacroControlData (i);
            juce::Array<int> all;

            for (int c = 0; c < slot->getNumParameters(); ++c)
                all.add (c);

            if (! all.isEmpty())
                slot->removeParameterEntries (all);

            if (i < count)
                slot->addParameter (gain, norvo::GainEffect::Gain, "Gain", {}, RangeMapping::makeRange (-100.0, 0.0), false);
        }
    }

    // The same for the learn table: controllers 1 to count drive the gain.
    void learnControllers (int count)
    {
        juce::ValueTree learned ("MidiAutomation");

        for (int i = 1; i <= count; ++i)
            learned.appendChild (juce::ValueTree ("Controller", { { "Controller", i }, { "Processor", "Gain" }, { "MacroIndex", -1 }, { "Attribute", "Gain" }, { "Start", -100.0 }, { "End", 0.0 }, { "FullStart", -100.0 }, { "FullEnd", 0.0 }, { "Skew", 1.0 }, { "Interval", 0.0 }, { "Converter", "" }, { "Inverted", false } }),
                                 nullptr);

        mc.getAutomation().restoreFromValueTree (learned);
    }

    // The same for the slider pack the interface made: the slider the display shows, sent at once.
    void showSlider (int index)
    {
        if (auto* pack = interface->getExternalData().getSliderPack (0))
            pack->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, index, juce::sendNotificationSync);
    }

    JavascriptMidiProcessor* interface = nullptr;

protected:
    // What the script's functions heard, read under the lock their calls run under.
    juce::StringArray heard()
    {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        juce::StringArray texts;

        if (const auto* list = mc.getGlobalVariableObject()->getProperty ("heard").getArray())
            for (const auto& h : *list)
                texts.add (h.toString());

        return texts;
    }

    norvo::GainEffect* gain = nullptr;
};

// Makes the change on the message thread one turn at a time, the deliveries the turn before
// posted running in between: the count goes between 0 and 1, then stays at 2.
void changeOnEveryTurn (std::shared_ptr<std::atomic<bool>> going, std::function<void (int)> change, int turnsLeft)
{
    if (! going->load())
        return;

    change (turnsLeft > 0 ? turnsLeft % 2 : 2);

    if (turnsLeft > 0)
        juce::MessageManager::callAsync ([going, change, turnsLeft] { changeOnEveryTurn (going, change, turnsLeft - 1); });
}
} // namespace

// The script sets its function again and again on the scripting thread while the message thread
// changes what it hears of and delivers the changes: every call reaches a function the script set,
// with a list the message thread made, and the last one set hears the last change.
TEST_F (KeptFunctionThreadTest, AFunctionSetAgainAndAgainOnTheScriptsThreadHearsTheMessageThreadsChanges)
{
    struct Case
    {
        const char* name;
        const char* object;
        const char* read;
        const char* set;
        const char* heardValue;
        void (KeptFunctionThreadTest::*change) (int count);
    };

    const Case cases[] = {
        { "macro handler", "Engine.createMacroHandler()", "o.getMacroDataObject().length", "setUpdateCallback", "d.length", &KeptFunctionThreadTest::connectMacros },
        { "MIDI automation handler", "Engine.createMidiAutomationHandler()", "o.getAutomationDataObject().length", "setUpdateCallback", "d.length", &KeptFunctionThreadTest::learnControllers },
        { "slider pack's display", "Engine.createAndRegisterSliderPackData(0)", "o.getCurrentlyDisplayedIndex()", "setDisplayCallback", "Math.round(d)", &KeptFunctionThreadTest::showSlider },
    };

    const juce::StringArray counts { "0", "1", "2", "3" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto change = [this, &c] (int count) { (this->*c.change) (count); };
        auto& p = addCompiledInterface (midiChain(), "const var o = " + juce::String (c.object) + ";\nGlobals.heard = [];\n");
        interface = &p;
        change (0);
        auto started = std::make_shared<std::atomic<bool>> (false);
        auto done = std::make_shared<std::atomic<bool>> (false);
        auto error = std::make_shared<juce::String>();

        // The audio runs, so the message thread queues script work as a host's would.
        renderHostBlock();
        ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());

        // The script sets a new function until it reads the message thread's last count.
        JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [started, done, error, c] (JavascriptProcessor* jp) {
            started->store (true);
            const auto r = jp->getScriptEngine()->execute ("var i = 0;\n"
                                                           "while ("
                                                           + juce::String (c.read) + " != 2 && i < 100000)\n"
                                                                                     "{\n"
                                                                                     "  i++;\n"
                                                                                     "  o."
                                                           + juce::String (c.set) + "(function [i](d) { Globals.heard.push(i + \":\" + " + c.heardValue + "); });\n"
                                                                                                                                                          "}\n"
                                                                                                                                                          "Globals.sets = i;");
            *error = r.getErrorMessage();
            done->store (true);
            return r;
        });

        // The loop's end is read without the script lock, which the scripting thread holds
        // throughout, so the message thread goes on delivering beside it.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return started->load(); }, 20000));
        auto going = std::make_shared<std::atomic<bool>> (true);
        changeOnEveryTurn (going, change, 300);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done->load(); }, 20000));
        going->store (false);
        EXPECT_EQ (*error, juce::String());

        const int numSets = (int) global ("sets");
        ASSERT_TRUE (numSets > 0 && numSets < 100000) << "the script read the last count at once or never: " << numSets;

        const auto last = juce::String (numSets) + ":3";
        change (3);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return heard().contains (last); }, 20000)) << "the last function set never heard the last change";

        for (const auto& h : heard())
        {
            const auto setter = h.upToFirstOccurrenceOf (":", false, false).getIntValue();
            const auto length = h.fromFirstOccurrenceOf (":", false, false);
            EXPECT_TRUE (setter >= 1 && setter <= numSets && counts.contains (length)) << h;
        }

        midiChain().getHandler()->remove (&p);
    }
}

// A timer's ticks on the message thread call the function the script sets again and again on
// its thread, for as long as the timer's own counter takes to pass a few ticks: each tick reaches
// a function the script set, and the last one set hears the ticks after it.
TEST_F (KeptFunctionThreadTest, ATimersTicksReachTheFunctionTheScriptsThreadSetsAgainAndAgain)
{
    auto& p = addCompiledInterface (midiChain(), "const var o = Engine.createTimerObject();\nGlobals.heard = [];\n"
                                                 "o.setTimerCallback(function() {});\no.startTimer(15);\n");
    renderHostBlock();
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());
    auto done = std::make_shared<std::atomic<bool>> (false);

    JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [done] (JavascriptProcessor* jp) {
        const auto r = jp->getScriptEngine()->execute ("o.resetCounter();\nvar i = 0;\n"
                                                       "while (o.getMilliSecondsSinceCounterReset() < 200 && i < 10000000)\n"
                                                       "{\n"
                                                       "  i++;\n"
                                                       "  o.setTimerCallback(function [i]() { Globals.heard.push(\"\" + i); });\n"
                                                       "}\n"
                                                       "Globals.sets = i;");
        done->store (true);
        return r;
    });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done->load(); }, 20000));
    const int numSets = (int) global ("sets");
    ASSERT_TRUE (numSets > 0 && numSets < 10000000) << numSets;

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return heard().contains (juce::String (numSets)); }, 20000)) << "the last function set never heard a tick";

    for (const auto& h : heard())
        EXPECT_TRUE (h.getIntValue() >= 1 && h.getIntValue() <= numSets) << h;

    eval (p, "o.stopTimer()");
}
} // namespace norvo::test
