/*
 * Runs look-and-feel functions written in script by painting a toggle button into a small image,
 * then checks its pixels, the script's variables and the console. A test compiles a script,
 * fetches the scripted object by its variable name, wraps it in a LocalLaf, or reaches the
 * controller's global object through a Laf, and draws without a window. Fallbacks are found by
 * comparing with a picture from the plain look. The lock tests need a second thread that is known
 * to hold the lock before this one paints. The later tests cover how a look gets onto script
 * components, widgets and the controller, and what a function may do to its own object while it
 * draws.
 */
#include "scripting/content/laf/LookAndFeelTarget.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "scripting/content/laf/ScriptStyleSheet.h"

#include "engine/core/processors/ProcessorHelpers.h"

#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/MessageLoop.h"

#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using ScriptingObjects::Laf;
using ScriptingObjects::LocalLaf;
using ScriptingObjects::ScriptedLookAndFeel;
using brindle::test::samePixels;

// Opaque ARGB values equal to the literals the test scripts pass to fillAll, so one pixel compared
// as a whole 32-bit number tells which function painted.
constexpr juce::uint32 red = 0xFFFF0000u, green = 0xFF00FF00u;

// A 20 x 20 toggle drawn by the look-and-feel.
juce::Image drawToggle (juce::Button::LookAndFeelMethods& laf, juce::ToggleButton& b)
{
    // The image starts out transparent, so a look that paints nothing leaves alpha 0 and can't be
    // taken for red or green.
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    juce::Graphics g (image);
    laf.drawToggleButton (g, b, false, false);
    return image;
}

// A wrapper of a test widget: the script component and the toggle built for it.
struct TestTarget : public ScriptingObjects::LookAndFeelTarget
{
    ScriptingApi::Content::ScriptComponent* getScriptComponentForLookAndFeel() const override { return component; }
    juce::Component* getWidgetForLookAndFeel() const override { return widget; }
    bool passesLookAndFeelToChildren() const override { return isTile; }

    // Neither pointer is owned: the test keeps the component and the widget alive for as long as
    // it uses the target.
    ScriptingApi::Content::ScriptComponent* component = nullptr;
    juce::Component* widget = nullptr;
    bool isTile = false;
};

// Another thread holds the instance's script lock while this lives, as a running script does.
struct ScriptLockHolder
{
    explicit ScriptLockHolder (MainController& mc)
        : thread ([this, &mc] {
              // The lock has to be taken on another thread, because a juce::CriticalSection is
              // re-entrant: held by the painting thread itself, it would not keep that thread out.
              const juce::ScopedLock sl (mc.getScriptLock());
              holding = true;

              while (! release.load())
                  std::this_thread::yield();
          })
    {
        // The constructor returns only once the thread owns the lock, so a paint after the
        // declaration is sure to find it taken.
        while (! holding.load())
            std::this_thread::yield();
    }

    ~ScriptLockHolder()
    {
        // The flag must be set before the join, since the thread leaves its loop only on this
        // flag. The lock is free again when the destructor returns.
        release = true;
        thread.join();
    }

    // The flags stand before the thread because members are initialised in order of declaration.
    // The other way round, the thread could set holding before its initialiser puts it back to
    // false, and the constructor would spin forever.
    std::atomic<bool> holding { false }, release { false };
    std::thread thread;
};

// A component that is a data editor as well, so the tile test can see the look arrive both as the
// component's look and as the editor's.
struct TestEditor : public juce::Component,
                    public ComplexDataUIBase::EditorBase
{
    void setEditedObject (ComplexDataUIBase*) override {}
};

// Fixture with one button that lives through the whole test, longer than the look objects the test
// bodies create on the stack.
class ScriptedLafTest : public ContentTest
{
protected:
    // Matches the image in drawToggle; a new juce component has no size, which would leave the
    // look an empty area to draw in.
    ScriptedLafTest() { button.setSize (20, 20); }

    ~ScriptedLafTest() override
    {
        // This body runs before the button and the base class are destroyed, so the scripting
        // thread is stopped while everything it may use still exists. Without a scripting thread
        // there is nothing to stop.
        if (auto* t = mc.getScriptingThread())
            t->stopAndFlush();
    }

    JavascriptMidiProcessor& init (const juce::String& script) { return addScript ({ { CB::onInit, script } }); }

    // Gives null when the name holds something else, hence the assertion after each call that goes
    // on to use the pointer. The pointer owns nothing: it stays valid because the script's own
    // variable keeps a reference to the object.
    static ScriptedLookAndFeel* object (JavascriptMidiProcessor& p, const char* name) { return dynamic_cast<ScriptedLookAndFeel*> (eval (p, name).getObject()); }

    // An interface whose local object "laf" draws toggles with the function; "seen" and "last"
    // are there for it to fill.
    JavascriptMidiProcessor& withToggleFunction (const juce::String& function)
    {
        // The function text is pasted in as the second argument, so it must be one complete
        // function expression without a closing semicolon.
        return init ("var seen = [];\nvar last;\nconst laf = Content.createLocalLookAndFeel();\n"
                     "laf.registerFunction(\"drawToggleButton\", "
                     + function + ");\n");
    }

    // Drawn afresh at each call, so the reference follows the button's present state.
    juce::Image defaultToggle()
    {
        GlobalNorvoLookAndFeel plain;
        return drawToggle (plain, button);
    }

    juce::ToggleButton button { "Toggle" };
};

// Named constants, so that a script can register one function on several objects and a test can
// fetch the function itself with eval.
const char* const fillFunctions = "const fillRed = function(g, obj) { g.fillAll(0xFFFF0000); };\n"
                                  "const fillGreen = function(g, obj) { g.fillAll(0xFF00FF00); };\n";
} // namespace

TEST_F (ScriptedLafTest, ALocalObjectDrawsOnlyWhatItRegistersAndNeverTheGlobalFunctions)
{
    // The colour names the source: red is the local object's function, green the global one's, and
    // the default picture means that neither ran. The object called empty does hold a function,
    // but for another control, so the lookup has to go by function name.
    auto& p = init (juce::String (fillFunctions) + "const own = Content.createLocalLookAndFeel();\n"
                                                   "own.registerFunction(\"drawToggleButton\", fillRed);\n"
                                                   "const empty = Content.createLocalLookAndFeel();\n"
                                                   "empty.registerFunction(\"drawRotarySlider\", fillRed);\n"
                                                   "const shared = Engine.createGlobalScriptLookAndFeel();\n"
                                                   "shared.registerFunction(\"drawToggleButton\", fillGreen);\n");

    auto* local = object (p, "own");
    auto* empty = object (p, "empty");
    ASSERT_NE (local, nullptr);
    ASSERT_NE (empty, nullptr);
    EXPECT_FALSE (local->isGlobal());
    EXPECT_NE (mc.getScriptLookAndFeel(), local);

    LocalLaf localLaf (*local), emptyLaf (*empty);
    Laf globalLaf (&mc);

    EXPECT_EQ (drawToggle (localLaf, button).getPixelAt (5, 5).getARGB(), red);
    EXPECT_EQ (drawToggle (globalLaf, button).getPixelAt (5, 5).getARGB(), green);
    EXPECT_TRUE (samePixels (drawToggle (emptyLaf, button), defaultToggle())) << "no fallback to the global function";

    // Without a controller there is no global object to ask, and the green function registered
    // above must not show.
    Laf unscripted (nullptr);
    EXPECT_TRUE (samePixels (drawToggle (unscripted, button), defaultToggle()));
}

TEST_F (ScriptedLafTest, TheToggleSeesItsKeysInOrderAndOnlyItsOwnColours)
{
    // The function only keeps its argument and paints nothing; this test reads the object and
    // ignores the picture.
    auto& p = withToggleFunction ("function(g, obj) { last = obj; }");
    auto* laf = object (p, "laf");
    ASSERT_NE (laf, nullptr);

    juce::Component parent ("Parent");
    parent.addAndMakeVisible (button);
    button.setComponentID ("Knob1");
    button.setToggleState (true, juce::dontSendNotification);
    // The colour set under this id reaches the script as itemColour1. Its alpha of 0x80 shows that
    // transparency is kept.
    button.setColour ((int) 0xFF123533, juce::Colour (0x80FF0000));
    button.getProperties().set ("custom", 5);
    // This name clashes with a built-in key. The button's own text must win, while "custom", which
    // clashes with nothing, is added after the built-in keys.
    button.getProperties().set ("text", "not this one");

    LocalLaf local (*laf);
    drawToggle (local, button);

    auto* obj = eval (p, "last").getDynamicObject();
    ASSERT_NE (obj, nullptr);

    // juce keeps properties in the order they were added, so the joined string checks the order as
    // well as the names.
    juce::StringArray keys;

    for (const auto& prop : obj->getProperties())
        keys.add (prop.name.toString());

    EXPECT_EQ (keys.joinIntoString (","), "id,area,enabled,text,over,down,value,bgColour,itemColour1,itemColour2,textColour,parentName,custom");
    EXPECT_EQ (obj->getProperty ("id").toString(), "Knob1");
    EXPECT_EQ (obj->getProperty ("text").toString(), "Toggle");
    EXPECT_EQ (obj->getProperty ("parentName").toString(), "Parent");
    EXPECT_TRUE ((bool) obj->getProperty ("value"));
    // Compared as 64-bit numbers because 0x80FF0000 is 2164195328, above the largest signed 32-bit
    // value of 2147483647; cast to int it would turn negative.
    EXPECT_EQ ((juce::int64) obj->getProperty ("itemColour1"), (juce::int64) 0x80FF0000);
    EXPECT_EQ ((juce::int64) obj->getProperty ("bgColour"), 0) << "a colour the button did not set is 0";
    const auto area = obj->getProperty ("area");
    ASSERT_EQ (area.size(), 4);
    // The area is given as x, y, width and height, so indices 2 and 3 hold the button's 20 x 20
    // size.
    EXPECT_EQ ((double) area[2], 20.0);
    EXPECT_EQ ((double) area[3], 20.0);

    // The parent ends with this test body while the button lives on in the fixture, so the two are
    // separated first.
    parent.removeChildComponent (&button);
}

// A throw shows the default at once (the pair has no picture yet) and latches the object; a new
// registration or a recompile that asks for the global object again clears it.
TEST_F (ScriptedLafTest, AThrowingFunctionFallsBackAtOnceUntilItIsRegisteredAgain)
{
    // The function fills the area red before it throws. A result equal to the default therefore
    // also proves that the half-finished drawing was dropped.
    auto& p = init ("const laf = Engine.createGlobalScriptLookAndFeel();\n"
                    "laf.registerFunction(\"drawToggleButton\", function(g, obj) { g.fillAll(0xFFFF0000); undefinedCall(); });\n");
    auto* laf = object (p, "laf");
    ASSERT_NE (laf, nullptr);
    Laf global (&mc);

    EXPECT_TRUE (samePixels (drawToggle (global, button), defaultToggle()));
    EXPECT_TRUE (laf->hasFailed());
    EXPECT_TRUE (consoleShows ("drawToggleButton: "));
    EXPECT_TRUE (samePixels (drawToggle (global, button), defaultToggle())) << "latched";

    // Runs in the same engine, where the name laf still refers to the first object, so the working
    // function takes the place of the throwing one.
    const auto r = p.getScriptEngine()->execute ("laf.registerFunction(\"drawToggleButton\", function(g, obj) { g.fillAll(0xFF00FF00); });");
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    EXPECT_FALSE (laf->hasFailed());
    EXPECT_EQ (drawToggle (global, button).getPixelAt (5, 5).getARGB(), green);

    // The green function does not fail, so the failure is set by hand. The recompile runs onInit
    // again, and its call for the global object has to clear the mark.
    laf->setErrorMessage ("failed before");
    ASSERT_TRUE (compile (p).r.wasOk());
    EXPECT_EQ (object (p, "laf"), laf) << "the instance keeps its object";
    EXPECT_FALSE (laf->hasFailed());
}

// The scripting thread holding the script lock shows the last picture; a writer holding the
// look-and-feel lock shows the default, and so does a new pair while the script lock is busy.
TEST_F (ScriptedLafTest, ABusyLockShowsTheLastPictureOrTheDefault)
{
    auto& p = withToggleFunction ("function(g, obj) { g.fillAll(0xFFFF0000); }");
    auto* laf = object (p, "laf");
    ASSERT_NE (laf, nullptr);
    LocalLaf local (*laf);
    // This paint, made while both locks are free, gives the pair of look and button a picture to
    // fall back on. The other button below gets none.
    ASSERT_EQ (drawToggle (local, button).getPixelAt (5, 5).getARGB(), red);

    juce::ToggleButton other ("Other");
    other.setSize (20, 20);

    {
        // The same lock gives two results: button repeats its red picture, while other has never
        // been drawn and shows the default.
        const ScriptLockHolder busy (mc);
        EXPECT_EQ (drawToggle (local, button).getPixelAt (5, 5).getARGB(), red);
        EXPECT_TRUE (samePixels (drawToggle (local, other), defaultToggle()));
    }

    std::atomic<bool> writing { false }, done { false };

    std::thread writer ([&] {
        // The write side of the object's own lock is held on a second thread until done is set, so
        // the paint below can't get the read side.
        const SpinReadWriteLock::WriteScope sl (laf->getRenderLock());
        writing = true;

        while (! done.load())
            std::this_thread::yield();
    });

    while (! writing.load())
        std::this_thread::yield();

    // This button does have a red picture, yet the default appears: with the object itself locked,
    // the earlier picture is not used either.
    EXPECT_TRUE (samePixels (drawToggle (local, button), defaultToggle()));
    done = true;
    writer.join();

    // Missing a lock is not a script error, so nothing is latched and the other button gets its
    // first scripted paint as soon as both locks are free.
    EXPECT_FALSE (laf->hasFailed());
    EXPECT_EQ (drawToggle (local, other).getPixelAt (5, 5).getARGB(), red);
}

// Hears the repaints a component asks for, without a window to paint into.
struct RepaintCounter : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    // Returning false tells JUCE not to pass the repaint on to a window; the request is only
    // counted.
    bool invalidateAll() override { return ++asked, false; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++asked, false; }
    void releaseResources() override {}
    int asked = 0;
};

// What a busy script kept from drawing is drawn again once it is free: first the default or an
// older picture shows, then the component asks to be painted, and that paint is the script's.
TEST_F (ScriptedLafTest, AControlDrawnWhileTheScriptWasBusyIsDrawnAgainOnceItIsFree)
{
    // The colour depends on the toggle state, blue for off and red for on, so red can only come
    // from a paint that ran the function after the change.
    auto& p = withToggleFunction ("function(g, obj) { g.fillAll(obj.value ? 0xFFFF0000 : 0xFF0000FF); }");
    auto* laf = object (p, "laf");
    ASSERT_NE (laf, nullptr);
    LocalLaf local (*laf);

    const struct
    {
        const char* name;
        bool drawnBefore;
    } cases[] = { { "a first paint, which shows the default", false }, { "a paint after a change, which shows the older picture", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ToggleButton b ("B");
        b.setSize (20, 20);
        // JUCE drops repaint requests of an invisible component before they reach its cached
        // image, so a hidden button would leave the counter at 0.
        b.setVisible (true);
        auto* counter = new RepaintCounter();
        // The button takes ownership of the counter, so the raw pointer is good for as long as b
        // lives.
        b.setCachedComponentImage (counter);

        if (c.drawnBefore)
        {
            ASSERT_EQ (drawToggle (local, b).getPixelAt (5, 5).getARGB(), 0xFF0000FFu);
        }

        b.setToggleState (true, juce::dontSendNotification);
        {
            const ScriptLockHolder busy (mc);
            // Not red in either case: the first shows the default, the second the blue picture
            // painted while the toggle was off.
            EXPECT_NE (drawToggle (local, b).getPixelAt (5, 5).getARGB(), red);
        }

        // Read only after the busy paint, so repaints requested by the size, visibility or state
        // changes above can't satisfy the wait.
        const auto askedBefore = counter->asked;
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return counter->asked > askedBefore; }, 5000)) << "the button asks to be drawn again";
        EXPECT_EQ (drawToggle (local, b).getPixelAt (5, 5).getARGB(), red);
    }
}

// Each component keeps its own Graphics object; a dead component's entry goes at the next
// paint, so a new component never meets its picture.
TEST_F (ScriptedLafTest, TheGraphicsCacheHoldsComponentsWeakly)
{
    // Each paint adds one entry to seen: indices 0 and 1 belong to button, 2 to first and 3 to
    // second. The array also keeps these Graphics objects alive, so the comparisons below can't be
    // misled by a new object at a freed address.
    auto& p = withToggleFunction ("function(g, obj) { seen.push(g); g.fillAll(0xFFFF0000); }");
    auto* laf = object (p, "laf");
    ASSERT_NE (laf, nullptr);
    LocalLaf local (*laf);

    drawToggle (local, button);
    drawToggle (local, button);
    EXPECT_EQ (laf->getNumCachedGraphics(), 1);

    auto first = std::make_unique<juce::ToggleButton>();
    first->setSize (20, 20);
    drawToggle (local, *first);
    EXPECT_EQ (laf->getNumCachedGraphics(), 2);
    first.reset();

    juce::ToggleButton second;
    second.setSize (20, 20);
    drawToggle (local, second);
    // Without the pruning the count would be 3, for button, first and second.
    EXPECT_EQ (laf->getNumCachedGraphics(), 2) << "the dead entry is pruned, the new one added";

    EXPECT_TRUE ((bool) eval (p, "seen[0] == seen[1]"));
    EXPECT_FALSE ((bool) eval (p, "seen[2] == seen[3]"));
    EXPECT_FALSE ((bool) eval (p, "seen[0] == seen[3]"));

    const auto r = p.getScriptEngine()->execute ("laf.setInlineStyleSheet(\"\");");
    ASSERT_TRUE (r.wasOk());
    EXPECT_EQ (laf->getNumCachedGraphics(), 0) << "setting a sheet empties the cache";
}

// The scripting side registers the toggle's function anew while this thread paints; the last
// one's colour arrives.
TEST_F (ScriptedLafTest, PaintsWhileTheScriptingSideRegisters)
{
    auto& p = init (juce::String (fillFunctions) + "const laf = Content.createLocalLookAndFeel();\n");
    auto* laf = object (p, "laf");
    ASSERT_NE (laf, nullptr);
    // Both functions are fetched before the writer starts, so its loop only registers and has no
    // need to evaluate anything in the script engine.
    const auto fillRed = eval (p, "fillRed"), fillGreen = eval (p, "fillGreen");
    LocalLaf local (*laf);
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        // Odd rounds register green, and the last round is i = 199, so green is the function left
        // at the end.
        for (int i = 0; i < 200; ++i)
            laf->registerFunction ("drawToggleButton", i % 2 == 0 ? fillRed : fillGreen);

        done = true;
    });

    // These pictures are not checked, because default, red and green are all possible while the
    // writer runs. Only the paint after the join has one right answer.
    while (! done.load())
        drawToggle (local, button);

    writer.join();
    EXPECT_EQ (drawToggle (local, button).getPixelAt (5, 5).getARGB(), green);
}

// A value call hands the function's result back, or void (the caller's default) when nothing is
// registered, the function throws or the script lock is busy; a throw does not latch.
TEST_F (ScriptedLafTest, AValueCallGivesTheResultOrVoid)
{
    // The three names stand for a working function, one that throws and a value that is no
    // function at all; the loop below adds a name that was never registered.
    auto& p = init ("const laf = Content.createLocalLookAndFeel();\n"
                    "laf.registerFunction(\"size\", function(obj) { return [obj.w, 30]; });\n"
                    "laf.registerFunction(\"broken\", function(obj) { return undefinedCall(); });\n"
                    "laf.registerFunction(\"number\", 7);\n");
    auto* laf = object (p, "laf");
    ASSERT_NE (laf, nullptr);
    LocalLaf local (*laf);

    juce::DynamicObject::Ptr argument (new juce::DynamicObject());
    argument->setProperty ("w", 200);

    // The function reads w = 200 from the argument and returns [200, 30], which shows that the
    // argument goes in and the array comes back.
    const auto size = local.callValueFunction ("size", juce::var (argument.get()));
    ASSERT_TRUE (size.isArray());
    EXPECT_EQ ((int) size[0], 200);
    EXPECT_EQ ((int) size[1], 30);

    for (const char* name : { "broken", "number", "missing" })
        EXPECT_TRUE (local.callValueFunction (name, juce::var (argument.get())).isVoid()) << name;

    EXPECT_FALSE (laf->hasFailed());

    // The very call that returned an array above now gives void, so the caller is not made to wait
    // for the script.
    const ScriptLockHolder busy (mc);
    EXPECT_TRUE (local.callValueFunction ("size", juce::var (argument.get())).isVoid());
}

TEST_F (ScriptedLafTest, SetLocalLookAndFeelReachesTheComponentsBelowAndUndefinedClearsOnlyOne)
{
    // The button B is placed inside the panel before the panel gets its look, and O stays outside,
    // so it shows how far the call reaches.
    auto& p = init ("const laf = Content.createLocalLookAndFeel();\n"
                    "const panel = Content.addPanel(\"P\", 0, 0);\n"
                    "const child = Content.addButton(\"B\", 0, 0);\n"
                    "child.set(\"parentComponent\", \"P\");\n"
                    "const outside = Content.addButton(\"O\", 0, 0);\n"
                    "panel.setLocalLookAndFeel(laf);\n");
    auto* laf = object (p, "laf");
    ASSERT_NE (laf, nullptr);
    auto* panel = component (p, "P");
    auto* child = component (p, "B");
    auto* outside = component (p, "O");
    ASSERT_TRUE (panel != nullptr && child != nullptr && outside != nullptr);

    EXPECT_EQ (panel->getLocalLookAndFeel().getObject(), laf);
    EXPECT_EQ (child->getLocalLookAndFeel().getObject(), laf);
    EXPECT_TRUE (outside->getLocalLookAndFeel().isUndefined() || outside->getLocalLookAndFeel().isVoid());
    EXPECT_NE (dynamic_cast<LocalLaf*> (ScriptingObjects::createWidgetLookAndFeel (*child).get()), nullptr);
    // No look is made for a component without a local object, so the result is null and not a
    // plain look.
    EXPECT_EQ (ScriptingObjects::createWidgetLookAndFeel (*outside), nullptr);

    // The statements run in this order: the panel and the child lose their looks, then laf gets a
    // style sheet, and only then does the outside button take laf.
    const auto r = p.getScriptEngine()->execute ("panel.setLocalLookAndFeel(undefined);\nchild.setLocalLookAndFeel(5);\nlaf.setInlineStyleSheet(\".x { width: 1px; }\");\noutside.setLocalLookAndFeel(laf);");
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

    EXPECT_FALSE (panel->getLocalLookAndFeel().isObject());
    EXPECT_FALSE (child->getLocalLookAndFeel().isObject()) << "a number clears";
    EXPECT_EQ (outside->getLocalLookAndFeel().getObject(), laf);
    // Taking an object that has a sheet also gives the component a class for its selectors, here
    // the one for buttons.
    EXPECT_EQ (outside->getStyleSheetProperties().getProperty ("class").toString(), ".scriptbutton");
    EXPECT_EQ (ScriptingObjects::createWidgetLookAndFeel (*outside), nullptr) << "a sheet is drawn by the style-sheet look";
}

TEST_F (ScriptedLafTest, ATargetInstallsTheLookOnItsWidgetOrOnAWholeTile)
{
    auto& p = init ("const laf = Content.createLocalLookAndFeel();\n"
                    "const b = Content.addButton(\"B\", 0, 0);\n"
                    "const plain = Content.addButton(\"Plain\", 0, 0);\n"
                    "b.setLocalLookAndFeel(laf);\nb.setStyleSheetPseudoState(\":hover\");\n");

    TestTarget target;
    target.component = component (p, "B");
    target.widget = &button;
    target.updateWidgetLookAndFeel();

    ASSERT_NE (target.getOwnedLookAndFeel(), nullptr);
    EXPECT_EQ (&button.getLookAndFeel(), target.getOwnedLookAndFeel());
    // The ":hover" state set in the script arrives on the widget as the number 8.
    EXPECT_EQ ((int) button.getProperties()["manualPseudoState"], 8);

    // The same target and widget now serve a component without a look, so the update has to remove
    // the earlier look as well as skip making a new one.
    target.component = component (p, "Plain");
    target.updateWidgetLookAndFeel();
    EXPECT_EQ (target.getOwnedLookAndFeel(), nullptr);
    // A JUCE component without a look of its own reports its parent's or the default one, so the
    // check is that the look is not a scripted one, not that it is null.
    EXPECT_EQ (dynamic_cast<const ScriptingObjects::LafBase*> (&button.getLookAndFeel()), nullptr);

    juce::Component tile;
    TestEditor editor;
    juce::Component grandChild;
    tile.addChildComponent (editor);
    editor.addChildComponent (grandChild);

    TestTarget tileTarget;
    // With this flag the target hands the look down from the tile to the components nested in it.
    tileTarget.isTile = true;
    tileTarget.component = component (p, "B");
    tileTarget.widget = &tile;
    tileTarget.updateWidgetLookAndFeel();

    auto* own = tileTarget.getOwnedLookAndFeel();
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (&grandChild.getLookAndFeel(), own);
    // An editor stores its look separately from the component's, so this second path is checked on
    // its own.
    EXPECT_EQ (editor.getEditorLookAndFeel(), own);

    tileTarget.releaseWidgetLookAndFeel();
    // After the release, own serves only as an address to compare with and must not be
    // dereferenced.
    EXPECT_NE (&tile.getLookAndFeel(), own);
    // The editor and the grandchild were given the look too; it is taken off them by hand so that
    // neither keeps pointing to one the target owned.
    editor.setEditorLookAndFeel (nullptr, false);
    editor.setLookAndFeel (nullptr);
    grandChild.setLookAndFeel (nullptr);
}

TEST_F (ScriptedLafTest, TheGlobalObjectMakesTheInstancesLookScriptedUntilItIsCleared)
{
    mc.setGlobalLookAndFeel (std::make_unique<GlobalNorvoLookAndFeel>());
    auto* plain = mc.getGlobalLookAndFeel();

    // Clearing an object that was never set leaves the plain look in place.
    ScriptingObjects::replaceScriptLookAndFeel (mc, [this] { mc.setScriptLookAndFeel (nullptr); });
    // The very same object must still be there, so a clear that changes nothing doesn't rebuild
    // the look.
    EXPECT_EQ (mc.getGlobalLookAndFeel(), plain);

    init ("const laf = Engine.createGlobalScriptLookAndFeel();\n");

    // The script has set the controller's object; this call is what the test relies on to turn the
    // installed look into a scripted one.
    ScriptingObjects::updateGlobalLookAndFeel (mc);
    auto* scripted = dynamic_cast<Laf*> (mc.getGlobalLookAndFeel());
    ASSERT_NE (scripted, nullptr);
    EXPECT_EQ (scripted->getScriptLookAndFeel(), mc.getScriptLookAndFeel());

    ScriptingObjects::replaceScriptLookAndFeel (mc, [this] { mc.setScriptLookAndFeel (nullptr); });
    EXPECT_EQ (dynamic_cast<Laf*> (mc.getGlobalLookAndFeel()), nullptr);
    EXPECT_NE (dynamic_cast<GlobalNorvoLookAndFeel*> (mc.getGlobalLookAndFeel()), nullptr);
}

TEST_F (ScriptedLafTest, AStyleSheetParsesIntoACollectionAndASyntaxErrorIsReported)
{
    // Two rules give two sheets in the collection.
    auto& p = init ("const laf = Content.createLocalLookAndFeel();\nlaf.setInlineStyleSheet(\".a { width: 1px; } .b { width: 2px; }\");\n");
    auto* laf = object (p, "laf");
    ASSERT_NE (laf, nullptr);

    auto* sheets = simple_css::ScriptStyleSheet::getCollection (*laf);
    ASSERT_NE (sheets, nullptr);
    EXPECT_EQ (sheets->getSheets().size(), 2);

    // The colon after width is missing. The script call itself succeeds, and the syntax error goes
    // to the console with its line and column.
    const auto r = p.getScriptEngine()->execute ("laf.setInlineStyleSheet(\".a { width 1px; }\");");
    ASSERT_TRUE (r.wasOk());
    EXPECT_TRUE (consoleShows ("Line 1, column"));
    EXPECT_EQ (simple_css::ScriptStyleSheet::getCollection (*laf), sheets) << "the broken sheet changes nothing";
}
// A function holds the lock's read side while it runs: what would take the write side there
// refuses instead of waiting for its own thread, and the drawing goes on.
TEST_F (ScriptedLafTest, AFunctionThatChangesItsObjectIsRefusedAndStillDraws)
{
    // The red fill comes after all the calls that are refused, so a red pixel proves that none of
    // them threw or blocked. The object in temp is created and let go while the function is still
    // running.
    auto& p = init ("const laf = Engine.createGlobalScriptLookAndFeel();\n"
                    "const B = Content.addButton(\"B\", 0, 0);\n"
                    "laf.registerFunction(\"drawToggleButton\", function(g, obj) {\n"
                    "  laf.registerFunction(\"drawRotarySlider\", function(g, obj) {});\n"
                    "  laf.setGlobalFont(\"Default\", 20.0);\n"
                    "  laf.setInlineStyleSheet(\"* { color: red; }\");\n"
                    "  laf.setStyleSheetProperty(\"x\", 1, \"\");\n"
                    "  laf.unloadAllImages();\n"
                    "  var temp = Content.createLocalLookAndFeel();\n"
                    "  temp = 0;\n"
                    "  Engine.createGlobalScriptLookAndFeel();\n"
                    "  B.setLocalLookAndFeel(laf);\n"
                    "  g.fillAll(0xFFFF0000);\n"
                    "});\n");
    auto* laf = object (p, "laf");
    ASSERT_NE (laf, nullptr);
    Laf global (&mc);

    EXPECT_EQ (drawToggle (global, button).getPixelAt (5, 5).getARGB(), red);
    EXPECT_FALSE (laf->hasFailed());

    // The refused setInlineStyleSheet call is reported under the name setStyleSheet, and the
    // component's message starts with its own name.
    for (const auto* method : { "registerFunction", "setGlobalFont", "setStyleSheet", "setStyleSheetProperty", "unloadAllImages", "B: setLocalLookAndFeel" })
        EXPECT_TRUE (consoleShows (juce::String (method) + " can't be called from a look-and-feel function")) << method;

    EXPECT_TRUE (eval (p, "laf").isObject());
    // The refused calls left no trace: no slider function, no sheet, and the same global object as
    // before.
    EXPECT_TRUE (laf->getFunction ("drawRotarySlider").isVoid());
    EXPECT_EQ (mc.getScriptLookAndFeel(), laf);
    EXPECT_TRUE (laf->getStyleSheetCode().isEmpty());
}

// A function that restores another script module holds the lock's read side, which keeps every
// writer out already: the restore lands and the drawing goes on, where a wait for the write side
// would wait for its own thread.
TEST_F (ScriptedLafTest, AFunctionThatRestoresAScriptModuleRestoresItAndStillDraws)
{
    auto& target = init ("const var K = Content.addKnob(\"K\", 0, 0);\n");
    target.setId ("Restored");
    // The state is saved at 0.5 and the knob then set to 0, so a final 0.5 can only come from the
    // restore inside the drawing function.
    eval (target, "K.setValue(0.5)");
    const auto state = valueTreeToStateText (target.exportAsValueTree());
    eval (target, "K.setValue(0)");

    // The state is pasted into a quoted script string, so its text must hold no quotes or line
    // breaks.
    init ("const target = Synth.getMidiProcessor(\"Restored\");\n"
          "const laf = Engine.createGlobalScriptLookAndFeel();\n"
          "laf.registerFunction(\"drawToggleButton\", function(g, obj) {\n"
          "  target.restoreState(\""
          + state + "\");\n  g.fillAll(0xFFFF0000);\n});\n");
    Laf global (&mc);

    {
        const brindle::test::DeadlockWatchdog watchdog ("a look-and-feel function's restore of a script module", std::chrono::seconds (60));
        EXPECT_EQ (drawToggle (global, button).getPixelAt (5, 5).getARGB(), red);
    }

    // The knob's value is polled while the message loop runs, so the restore may finish after the
    // paint has returned.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (double) eval (target, "K.getValue()") == 0.5; }));
}
} // namespace norvo::test
