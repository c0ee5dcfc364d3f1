#include "scripting/content/tests/ContentTestSupport.h"

#include "engine/core/tests/RemovalRace.h"
#include "scripting/api/tests/FirstFrontInterface.h"
#include "scripting/api/tests/ThisOfCalls.h"
#include "tests/support/BoundedCall.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

struct SizeListener
{
    juce::Array<juce::Point<int>> sizes;
    JUCE_DECLARE_WEAK_REFERENCEABLE (SizeListener)
};

struct GuideListener : public ScreenshotListener
{
    void guidesChanged() override { ++numGuideChanges; }
    int numGuideChanges = 0;
};
} // namespace

// onInit builds the interface: one tree entry and one component per name, a second add moves
// and returns it, another type gets null and moves nothing, and a recompilation hands back the
// same component.
TEST_F (ContentTest, AddMethodsMakeOneComponentPerName)
{
    // A type without a creator (the next test installs the viewport's again).
    ScriptingApi::Content::setComponentCreator (ComponentTypeIds::ScriptedViewport, {});
    auto& p = addScript ({ { CB::onInit, "Content.addKnob(\"Knob\");\n"
                                         "Globals.same = Content.addKnob(\"Knob\", 10, 20) == Content.getComponent(\"Knob\");\n"
                                         "Globals.wrongType = Content.addButton(\"Knob\", 30, 40) ? 1 : 0;\n"
                                         "Globals.unavailable = Content.addViewport(\"Viewport\") ? 1 : 0;\n"
                                         "Globals.unnamed = Content.addKnob(\"\") ? 1 : 0;" } });
    auto& c = content (p);

    ASSERT_EQ (c.getNumComponents(), 1);
    EXPECT_TRUE ((bool) global ("same"));
    EXPECT_EQ ((int) global ("wrongType"), 0);
    EXPECT_EQ ((int) global ("unavailable"), 0);
    EXPECT_EQ ((int) global ("unnamed"), 0);

    ASSERT_EQ (c.contentPropertyTree.getNumChildren(), 1);
    const auto entry = c.contentPropertyTree.getChild (0);
    EXPECT_EQ (entry.getProperty ("type").toString(), "ScriptSlider");
    EXPECT_EQ (entry.getProperty ("id").toString(), "Knob");
    EXPECT_EQ ((int) entry.getProperty ("x"), 10) << "the add of another type moved it";
    EXPECT_EQ ((int) entry.getProperty ("y"), 20);

    auto* first = c.getComponent (0);
    EXPECT_TRUE (first->wasPropertyChanged ("x")) << "a second add records the move";
    ASSERT_TRUE (compile (p).r.wasOk());
    EXPECT_EQ (c.getNumComponents(), 1);
    EXPECT_EQ (c.getComponent (0), first);
    EXPECT_EQ (c.contentPropertyTree.getNumChildren(), 1);

    // After onInit nothing can be added.
    EXPECT_EQ (c.addComponent (ComponentTypeIds::ScriptSlider, "Late", 0, 0), nullptr);
    EXPECT_EQ (c.getNumComponents(), 1);
}

TEST_F (ContentTest, LookUpByNameAndPattern)
{
    addScript ({ { CB::onInit, "Content.addKnob(\"MyKnob2\");\nContent.addButton(\"Button\");\nContent.addKnob(\"Knob\");\n"
                               "Globals.twoArgs = Content.getComponent(\"Knob\", 1);\n"
                               "Globals.missing = Content.getComponent(\"Nope\");\n"
                               "Globals.all = Content.getAllComponents(\".*\").length;\n"
                               "Globals.knobs = Content.getAllComponents(\"Knob\").length;\n"
                               "Globals.first = Content.getAllComponents(\".*\")[0] == Content.getComponent(\"MyKnob2\");\n"
                               "Globals.invalid = Content.getAllComponents(\"([\").length;" } });

    EXPECT_TRUE (global ("twoArgs").isUndefined() || global ("twoArgs").isVoid());
    EXPECT_TRUE (global ("missing").isUndefined() || global ("missing").isVoid());
    EXPECT_EQ ((int) global ("all"), 3);
    EXPECT_EQ ((int) global ("knobs"), 2) << "a search, not a full match";
    EXPECT_TRUE ((bool) global ("first"));
    EXPECT_EQ ((int) global ("invalid"), 0) << "a broken pattern matches nothing";
}

// A long name is searched without the stack; a pattern that gives up or does not compile
// matches nothing and the console says why.
TEST_F (ContentTest, PatternLookUpsStayBoundedAndSayWhyTheyFail)
{
    const auto longName = juce::String::repeatedString ("ab", 8191) + "ac";
    const auto backtracking = juce::String::repeatedString ("a", 40) + "!b";
    auto& p = addScript ({ { CB::onInit, "Content.addKnob(\"" + longName + "\");\nContent.addKnob(\"" + backtracking + "\");\nContent.addKnob(\"Knob\");" } });

    EXPECT_EQ ((int) eval (p, "Content.getAllComponents(\"(a|b)*c\").length"), 1);

    EXPECT_EQ ((int) brindle::test::callWithin (std::chrono::seconds (60), [&] { return eval (p, "Content.getAllComponents(\"(a+)+b\").length"); }), 0);
    EXPECT_TRUE (consoleShows ("getAllComponents \"(a+)+b\": the search gave up: the pattern tries too many ways to match this text"));

    EXPECT_EQ ((int) eval (p, "Content.getAllComponents(\"([\").length"), 0);
    EXPECT_TRUE (consoleShows ("getAllComponents \"([\": not a valid regular expression: missing terminating ] for character class"));
}

// Only a changed size with both sides set is announced; the front interface always announces
// and marks its module; the full-screen one marks it silently.
TEST_F (ContentTest, SizeAnnouncementsAndFrontInterface)
{
    struct Case
    {
        const char* script;
        juce::Array<juce::Point<int>> expected;
        bool front;
    };

    const std::vector<Case> cases {
        { "Content.setWidth(600);", {}, false },
        { "Content.setWidth(700);", { juce::Point<int> (700, 50) }, false },
        { "Content.setHeight(0); Content.setWidth(800);", { juce::Point<int> (600, 0) }, false },
        { "Content.makeFrontInterface(600, 50);", { juce::Point<int> (600, 50) }, true },
        { "Content.makeFullScreenInterface();", {}, true },
    };

    for (const auto& c : cases)
    {
        auto& p = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
        SizeListener listener;
        content (p).interfaceSizeBroadcaster.addListener (
            listener, [] (SizeListener& l, int w, int h) { l.sizes.add ({ w, h }); }, false);

        setCallbacks (p, { { CB::onInit, c.script } });
        ASSERT_TRUE (compile (p).r.wasOk()) << c.script;
        brindle::test::runMessageLoopFor (50);

        EXPECT_EQ (listener.sizes, c.expected) << c.script;
        EXPECT_EQ (p.isFront(), c.front) << c.script;
    }

    EXPECT_NE (firstFrontInterface (&mc), nullptr);
}

TEST_F (ContentTest, VisualGuides)
{
    auto& p = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    GuideListener guides;
    content (p).addScreenshotListener (&guides);

    setCallbacks (p, { { CB::onInit, "Content.addVisualGuide([0, 100], 0xFFFF0000);\n"
                                     "Content.addVisualGuide([50, 0], 0xFFFF0000);\n"
                                     "Content.addVisualGuide([1, 2, 3, 4], 0xFFFF0000);\n"
                                     "Content.addVisualGuide([1, 2], 0xFFFF0000);" } });
    ASSERT_TRUE (compile (p).r.wasOk());

    const auto& g = content (p).visualGuides;
    ASSERT_EQ (g.size(), 4);
    EXPECT_EQ (g[0].area, juce::Rectangle<float> (0, 100, 600, 1));
    EXPECT_EQ (g[0].kind, 0);
    EXPECT_EQ (g[1].area, juce::Rectangle<float> (50, 0, 1, 50));
    EXPECT_EQ (g[1].kind, 1);
    EXPECT_EQ (g[2].area, juce::Rectangle<float> (1, 2, 3, 4));
    EXPECT_TRUE (g[3].area.isEmpty());
    EXPECT_EQ (g[0].colour, juce::Colour (0xFFFF0000));

    setCallbacks (p, { { CB::onInit, "Content.addVisualGuide(0, 0);" } });
    ASSERT_TRUE (compile (p).r.wasOk());
    EXPECT_TRUE (content (p).visualGuides.isEmpty());
    EXPECT_EQ (guides.numGuideChanges, 5);
    content (p).removeScreenshotListener (&guides);

    // The script tells the views on its thread while they come and go on the message thread:
    // no call is inside a view once its removal returned.
    struct Witness : public ScreenshotListener, public RemovalWitness
    {
        void guidesChanged() override { witnessCall(); }
    };

    auto& c = content (p);
    const juce::var self (&c), none;
    GuideListener staying;
    c.addScreenshotListener (&staying);
    const auto late = countLateCalls<Witness> ([&] { c.invokeMethod ("addVisualGuide", juce::var::NativeFunctionArgs (self, &none, 1)); },
                                               [&] (Witness& w) { c.addScreenshotListener (&w); },
                                               [&] (Witness& w) { c.removeScreenshotListener (&w); });
    c.removeScreenshotListener (&staying);
    EXPECT_EQ (late, 0);
    EXPECT_GT (staying.numGuideChanges, 0) << "the script's thread told the views";
}

// "clear" removes the components; the content's methods stay.
TEST_F (ContentTest, ClearRemovesComponentsOnly)
{
    auto& p = addScript ({ { CB::onInit, "Content.addKnob(\"A\");\nContent.clear();\n"
                                         "Globals.afterClear = Content.getAllComponents(\".*\").length;\n"
                                         "Content.addKnob(\"B\");" } });

    EXPECT_EQ ((int) global ("afterClear"), 0);
    ASSERT_EQ (content (p).getNumComponents(), 1);
    EXPECT_EQ (content (p).getComponent (0)->getName().toString(), "B");
    EXPECT_EQ (content (p).contentPropertyTree.getNumChildren(), 1);
}

TEST_F (ContentTest, KeyPressRegistrations)
{
    auto& p = addScript ({ { CB::onInit, "Content.setKeyPressCallback(\"ctrl + A\", function(e) { Globals.key = 1; });\n"
                                         "Content.setKeyPressCallback(\"ctrl + a\", function(e) { Globals.key = 2; });\n"
                                         "Content.setKeyPressCallback(\"F5\", function(e) { Globals.key = 5; });\n"
                                         "Content.setKeyPressCallback(\"F5\", 0);" } });

    EXPECT_EQ (content (p).keyPresses.size(), 1) << "one registration per key; a non-function removes it";

    EXPECT_TRUE (content (p).handleKeyPress (juce::KeyPress::createFromDescription ("ctrl + A")));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("key") == 2; }));
    EXPECT_FALSE (content (p).handleKeyPress (juce::KeyPress::createFromDescription ("F5")));

    // A recompilation empties the list before onInit.
    setCallbacks (p, { { CB::onInit, " " } });
    ASSERT_TRUE (compile (p).r.wasOk());
    EXPECT_TRUE (content (p).keyPresses.isEmpty());
}

// Popup data that holds itself is refused with the error, and the popup keeps the data it had.
TEST_F (ContentTest, PopupDataThatHoldsItselfIsRefused)
{
    auto& p = addScript ({ { CB::onInit, "Content.setValuePopupData({\"fontSize\": 20});\n"
                                         "var o = {\"fontSize\": 30};\no.me = o;\nContent.setValuePopupData(o);\n" } });
    EXPECT_TRUE (consoleShows ("setValuePopupData: the popup data refers to itself"));
    EXPECT_EQ ((int) content (p).getValuePopupData().getProperty ("fontSize", 0), 20);
}

// A component the owner holds a saved value for starts with it; the interface's own settings
// are stored by their methods.
TEST_F (ContentTest, SavedValueAndSimpleSettings)
{
    auto& p = addScript ({ { CB::onInit, "Content.setName(\"Panel\");\nContent.setContentTooltip(\"tip\");\n"
                                         "Content.setValuePopupData({\"fontSize\": 20});\nContent.setUseHighResolutionForPanels(true);" } });
    auto& c = content (p);
    EXPECT_EQ (c.getName(), "Panel");
    EXPECT_EQ (c.getTooltip(), "tip");
    EXPECT_EQ ((int) c.getValuePopupData().getProperty ("fontSize", 0), 20);
    EXPECT_TRUE (c.useHighResolutionForPanels);

    juce::ValueTree saved ("Knob");
    saved.setProperty ("value", 0.75, nullptr);
    p.getSavedValues().addChild (saved, -1, nullptr);

    c.prepareForRecompile();
    auto* knob = c.addComponent (ComponentTypeIds::ScriptSlider, "Knob", 0, 0);
    auto* other = c.addComponent (ComponentTypeIds::ScriptSlider, "Other", 0, 0);
    c.endInitialisation();

    ASSERT_NE (knob, nullptr);
    EXPECT_DOUBLE_EQ ((double) knob->getValue(), 0.75);
    EXPECT_DOUBLE_EQ ((double) other->getValue(), 0.0);
}

// Before the engine is replaced or goes, every component lets go of its script values.
TEST_F (ContentTest, ComponentsDropScriptValuesBeforeTheEngineGoes)
{
    useTestComponents();
    auto& p = addScript ({ { CB::onInit, "Content.addKnob(\"Knob\");" } });
    auto* knob = testComponent (p, "Knob");
    ASSERT_NE (knob, nullptr);
    const int before = knob->numPreRecompileCalls;

    ASSERT_TRUE (compile (p).r.wasOk());
    EXPECT_GT (knob->numPreRecompileCalls, before);
}

// Without an installed factory a script module has no interface and still compiles.
TEST_F (ContentTest, WithoutTheFactoryAModuleRunsWithoutContent)
{
    ProcessorWithScriptingContent::setContentFactory ({});
    auto& p = addScript ({ { CB::onInit, "Globals.ran = 1;" } });

    EXPECT_EQ (p.getScriptingContent(), nullptr);
    EXPECT_EQ ((int) global ("ran"), 1);
    EXPECT_FLOAT_EQ (p.getAttribute (0), 1.0f);
}
} // namespace norvo::test

namespace norvo::test
{
// Structure changes of the interface tree reach the listener; while delayed they are held and
// told once when the delay ends; while suspended they are ignored.
TEST (ValueTreeUpdateWatcher, TellsStructureChangesOnceAfterADelay)
{
    struct Counter : public ValueTreeUpdateWatcher::Listener
    {
        void treeChanged() override { ++count; }
        int count = 0;
    } counter;

    juce::ValueTree tree ("ContentProperties");
    ValueTreeUpdateWatcher watcher (tree, &counter);

    juce::ValueTree child ("Component");
    tree.addChild (child, -1, nullptr);
    EXPECT_EQ (counter.count, 1);

    child.setProperty ("width", 10, nullptr);
    EXPECT_EQ (counter.count, 1) << "a plain property is no structure change";
    child.setProperty ("id", "Knob", nullptr);
    EXPECT_EQ (counter.count, 2);

    watcher.setDelayed (true);
    tree.addChild (juce::ValueTree ("Component"), -1, nullptr);
    tree.removeChild (0, nullptr);
    EXPECT_EQ (counter.count, 2);
    watcher.setDelayed (false);
    EXPECT_EQ (counter.count, 3);

    watcher.setSuspended (true);
    tree.removeAllChildren (nullptr);
    EXPECT_EQ (counter.count, 3);
}

// What the listener changes in the tree while it is told does not tell it again, nor later.
TEST (ValueTreeUpdateWatcher, ChangesMadeByTheListenerDoNotReachIt)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&, ValueTreeUpdateWatcher&)> duringCall;
    };

    const Case cases[] = {
        { "renaming a component", [] (juce::ValueTree& t, ValueTreeUpdateWatcher&) { t.getChild (0).setProperty ("id", "Other", nullptr); } },
        { "adding a component", [] (juce::ValueTree& t, ValueTreeUpdateWatcher&) { t.addChild (juce::ValueTree ("Component"), -1, nullptr); } },
        { "renaming while delayed", [] (juce::ValueTree& t, ValueTreeUpdateWatcher& w) {
             w.setDelayed (true);
             t.getChild (0).setProperty ("parentComponent", "Panel", nullptr);
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        struct Changer : public ValueTreeUpdateWatcher::Listener
        {
            void treeChanged() override
            {
                ++count;

                if (count == 1)
                    duringCall (*tree, *watcher);
            }

            int count = 0;
            std::function<void (juce::ValueTree&, ValueTreeUpdateWatcher&)> duringCall;
            juce::ValueTree* tree = nullptr;
            ValueTreeUpdateWatcher* watcher = nullptr;
        } changer;

        juce::ValueTree tree ("ContentProperties");
        tree.addChild (juce::ValueTree ("Component"), -1, nullptr);
        ValueTreeUpdateWatcher watcher (tree, &changer);
        changer.duringCall = c.duringCall;
        changer.tree = &tree;
        changer.watcher = &watcher;

        tree.getChild (0).setProperty ("id", "Knob", nullptr);
        watcher.setDelayed (false);
        EXPECT_EQ (changer.count, 1);
    }
}
} // namespace norvo::test

namespace norvo::test
{
// The suspend-timer callback hears the suspension; a delayed call runs once, later.
TEST_F (ContentTest, SuspendCallbackAndDelayedCall)
{
    auto& p = addScript ({ { CB::onInit, "Globals.log = \"\";\n"
                                         "Content.setSuspendTimerCallback(function(suspended) { Globals.log += \"suspended=\" + suspended + \" \"; });\n"
                                         "Globals.returned = Content.callAfterDelay(100, function() { Globals.log += \"later \"; });" } });

    EXPECT_TRUE (global ("returned").isUndefined() || global ("returned").isVoid());
    EXPECT_EQ (global ("log").toString(), "");

    p.suspendStateChanged (true);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").toString().contains ("later"); }, 3000));
    brindle::test::runMessageLoopFor (200);
    EXPECT_EQ (global ("log").toString().trim(), "suspended=1 later");
}
} // namespace norvo::test

namespace norvo::test
{
// A component the script keeps in Globals outlives its module without holding on to it.
TEST_F (ContentTest, AKeptComponentOutlivesItsModule)
{
    auto& p = addScript ({ { CB::onInit, "Globals.kept = Content.addKnob(\"Kept\");" } });
    midiChain().getHandler()->remove (&p);
    brindle::test::runMessageLoopFor (50);

    auto* kept = dynamic_cast<ScriptingApi::Content::ScriptComponent*> (global ("kept").getObject());
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->getContent(), nullptr);
    EXPECT_EQ (kept->getName().toString(), "Kept");
    kept->setControlCallback (juce::var());
    mc.getGlobalVariableObject()->removeProperty ("kept");
}
} // namespace norvo::test

namespace norvo::test
{
// A delayed call's "this" is the component its script reaches; a panel the script took off, which
// a view may let go of last, is none.
TEST_F (ContentTest, ADelayedCallSeesAsItsThisOnlyAComponentItsScriptReaches)
{
    addScript ({ { CB::onInit, "Globals.seen = {};\n"
                               "const k = Content.addKnob(\"K\", 0, 0);\n"
                               "const r = Content.addPanel(\"R\", 0, 0);\n"
                               "var c = r.addChildPanel();\n"
                               "c.removeFromParent();\n"
                               "Content.callAfterDelay(0, function() { Globals.seen.knob = isDefined(this); }, k);\n"
                               "Content.callAfterDelay(0, function() { Globals.seen.takenOff = isDefined(this); }, c);" } });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        const auto seen = global ("seen");
        return seen.hasProperty ("knob") && seen.hasProperty ("takenOff");
    },
                                                     10000));
    EXPECT_TRUE ((bool) global ("seen").getProperty ("knob", false));
    EXPECT_FALSE ((bool) global ("seen").getProperty ("takenOff", true));
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
// A plain object a script hands a delayed call as its "this", whose end waits for the call.
struct EndWaitsForTheCall : public juce::ReferenceCountedObject,
                            public DebugableObjectBase
{
    explicit EndWaitsForTheCall (CallsSeen::Ptr s) : calls (std::move (s)) {}

    ~EndWaitsForTheCall() override
    {
        calls->inEnd = true;
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (! calls->called.load() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();
    }

    juce::Identifier getObjectName() const override { return "EndWaitsForTheCall"; }

    CallsSeen::Ptr calls;
};
} // namespace

// A run elsewhere lets go of the last variable of a delayed call's "this" before the call comes:
// the call sees the object whole.
TEST_F (ContentTest, ADelayedCallWhoseThisARunElsewhereLetsGoOfSeesItWhole)
{
    auto& p = addScript ({ { CB::onInit, "" } });
    juce::ReferenceCountedObject* object = nullptr;
    CallsSeen* seenBy = nullptr;
    const CallsSeen::Ptr calls (new CallsSeen ([&] (const juce::var& t) { return t.getObject() == object && ! seenBy->inEnd.load(); }));
    seenBy = calls.get();
    juce::var released (new EndWaitsForTheCall (calls));
    object = released.getObject();

    // The message loop has not run: the delay starts only once it does.
    evaluateWith (p, juce::var (new ThisProbe (calls)), "Globals.probe = h;");
    evaluateWith (p, released, "Content.callAfterDelay(0, Globals.probe, h);");
    p.getScriptEngine()->registerNativeObject ("h", juce::var());
    mc.getGlobalVariableObject()->removeProperty ("probe");

    // Stands for a run outside the script lock dropping the object's last variable.
    LetGoElsewhere elsewhere (released, *calls);

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return calls->called.load(); }, 20000));
    elsewhere.join();

    EXPECT_EQ (calls->seen.load(), 1) << "the call found no object, or one in its end";
}
} // namespace norvo::test
