#include "scripting/content/TextInputData.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/JucesXEvents.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/WindowInput.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/widgets/PendingXEvents.h"

#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

// Stands in for the interface view: shows every request it hears over its own area.
struct View
{
    View() { area.setSize (400, 300); }

    void listen (ScriptingApi::Content& c)
    {
        c.textInputBroadcaster.addListener (
            *this, [] (View& v, ScriptingApi::Content::TextInputDataBase::Ptr r) {
                v.current = r;

                if (r != nullptr && ! r->done)
                    r->show (&v.area);
            },
            false);
    }

    TextInputData* request() const { return dynamic_cast<TextInputData*> (current.get()); }

    juce::Component area;
    ScriptingApi::Content::TextInputDataBase::Ptr current;
    JUCE_DECLARE_WEAK_REFERENCEABLE (View)
};

// Asks with these properties; the callback notes "name=ok:text ".
juce::String ask (const char* properties, const char* name)
{
    return juce::String ("Content.showModalTextInput(") + properties + ", function(ok, text) { Globals.log += \"" + name
           + "=\" + ok + \":\" + text + \" \"; });\n";
}

class TextInputTest : public ContentTest
{
protected:
    JavascriptMidiProcessor& addAsking (const juce::String& init, const juce::String& onNoteOn = {})
    {
        auto& p = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
        view.listen (content (p));
        setCallbacks (p, { { CB::onInit, "Globals.log = \"\";\n" + init },
                           { CB::onNoteOn, "function onNoteOn()\n{\n" + onNoteOn + "}\n" } });
        EXPECT_TRUE (compile (p).r.wasOk());
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return view.request() != nullptr && view.request()->getEditor() != nullptr; }));
        return p;
    }

    juce::String log() { return global ("log").toString().trim(); }

    // The view in a window of its own, with another field at its top left.
    void showWithAnotherField (juce::TextEditor& other)
    {
        other.setBounds (0, 0, 100, 20);
        view.area.addAndMakeVisible (other);
        view.area.addToDesktop (0);
        view.area.setVisible (true);
    }

    // Asks for "ab" in the view's window once it is on the desktop, and types "c" once the window
    // has the display's keyboard: a key sent after the keyboard came is handled after the window
    // heard that it came. Nothing when it fails.
    juce::TextEditor* openWithTheKeys()
    {
        addAsking (ask ("{\"text\": \"ab\"}", "first"));
        auto* editor = view.request()->getEditor();
        auto* peer = view.area.getPeer();
        const auto window = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();

        if (! brindle::test::runMessageLoopUntil ([&] { return brindle::test::hasKeyboardWithin (window) || (peer->grabFocus(), false); }, 30000))
        {
            ADD_FAILURE() << "the window never got the display's keyboard";
            return nullptr;
        }

        brindle::test::XHand hand (view.area);

        if (! hand.type ("c") || ! brindle::test::runMessageLoopUntil ([&] { return editor->getText() == "abc"; }, 30000))
        {
            ADD_FAILURE() << "'" << editor->getText() << "'";
            return nullptr;
        }

        return editor;
    }

    View view;
};
} // namespace

// Without bounds the editor spans the parent, 20 pixels high and centred, and without a font name
// it writes in the interface's bold typeface; return ends it with true and the text, once.
TEST_F (TextInputTest, ReturnCallsBackOnceWithTheText)
{
    addAsking (ask ("{\"text\": \"abc\", \"textColour\": 0xFFFF0000, \"fontSize\": 30}", "first"));
    auto* editor = view.request()->getEditor();

    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 140, 400, 20));
    EXPECT_EQ (editor->getText(), "abc");
    EXPECT_EQ (editor->findColour (juce::CaretComponent::caretColourId), juce::Colour (0xFFFF0000));
    EXPECT_EQ (editor->findColour (juce::TextEditor::highlightColourId), juce::Colour (0x80FF0000));
    EXPECT_FLOAT_EQ (editor->getFont().getHeight(), 14.0f) << "without a font name the size is not read";
    EXPECT_EQ (editor->getFont().getTypefaceName(), ToolkitFonts::latoBold (14.0f).getTypefaceName());

    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().isNotEmpty(); }));
    EXPECT_EQ (log(), "first=1:abc");
    EXPECT_EQ (view.request()->getEditor(), nullptr);
    EXPECT_EQ (view.area.getNumChildComponents(), 0);

    view.request()->finish (false);
    view.request()->show (&view.area);
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (log(), "first=1:abc") << "a finished request neither calls back nor shows again";
    EXPECT_EQ (view.area.getNumChildComponents(), 0);
}

// A newer request ends the open one: its editor goes and its callback hears false.
TEST_F (TextInputTest, AReplacedInputCallsBackFalse)
{
    addAsking (ask ("{\"text\": \"old\", \"x\": 10, \"y\": 20, \"width\": 100, \"height\": 30}", "first"),
               ask ("{\"text\": \"new\"}", "second"));
    EXPECT_EQ (view.request()->getEditor()->getBounds(), juce::Rectangle<int> (10, 20, 100, 30));

    process ({ makeEvent (NorvoEvent::Type::NoteOn, 60, 100) });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().contains ("first="); }));
    EXPECT_EQ (log(), "first=0:old");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return view.request() != nullptr && view.request()->getEditor() != nullptr
                                                                  && view.request()->getEditor()->getText() == "new"; }));
    EXPECT_EQ (view.area.getNumChildComponents(), 1);

    view.request()->getEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().contains ("second="); }));
    EXPECT_EQ (log(), "first=0:old second=0:new");
}

// A request whose properties hold themselves is refused with the error; the open one stays.
TEST_F (TextInputTest, PropertiesThatHoldThemselvesAreRefusedAndTheOpenInputStays)
{
    // The note-on lets its value go after the call: a counted value that holds itself is never freed.
    addAsking (ask ("{\"text\": \"old\"}", "first"), juce::String ("var o = {\"text\": \"new\"};\no.me = o;\n") + ask ("o", "second") + "\no.me = 0;\n");
    auto* open = view.request();

    process ({ makeEvent (NorvoEvent::Type::NoteOn, 60, 100) });

    EXPECT_TRUE (consoleShows ("showModalTextInput: the properties object refers to itself"));
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (view.request(), open);
    ASSERT_NE (open->getEditor(), nullptr);
    EXPECT_EQ (open->getEditor()->getText(), "old");
    EXPECT_EQ (log(), "");
}

// A click into another field of the window ends the input, and that field keeps the keyboard: the
// window tells of the focus change before the input hears of its own focus loss.
TEST_F (TextInputTest, AClickIntoAnotherFieldEndsTheInputAndThatFieldKeepsTheKeys)
{
    juce::TextEditor other;
    showWithAnotherField (other);

    addAsking (ask ("{\"text\": \"abc\"}", "first"));
    auto* editor = view.request()->getEditor();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return editor->hasKeyboardFocus (false) || (editor->grabKeyboardFocus(), false); }))
        << "the window never got the display's keyboard focus";

    other.grabKeyboardFocus();

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().isNotEmpty(); }));
    EXPECT_EQ (log(), "first=0:abc");
    brindle::test::runMessageLoopFor (100);
    EXPECT_TRUE (other.hasKeyboardFocus (false));
    EXPECT_EQ (view.request()->getEditor(), nullptr);
}

// The same with a hand at the server, as the product's editor gets it: a click into the other
// field ends the input, and the keys typed next go into that field.
TEST_F (TextInputTest, AServersClickIntoAnotherFieldEndsTheInputAndTheNextKeysGoThere)
{
    // The server's pointer goes back to the screen's far corner, off the next test's window.
    const struct Parked
    {
        ~Parked() { brindle::test::ScreenHand().park(); }
    } parked;

    juce::TextEditor other;
    showWithAnotherField (other);
    PendingXEvents::watch();

    addAsking (ask ("{\"text\": \"abc\", \"y\": 100, \"height\": 20}", "first"));
    auto* editor = view.request()->getEditor();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return editor->hasKeyboardFocus (false) || (editor->grabKeyboardFocus(), false); }, 30000))
        << "the window never got the display's keyboard focus";

    brindle::test::XHand hand (view.area);
    ASSERT_TRUE (hand.click (other.getBounds().getCentre()));

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().isNotEmpty(); }, 30000));
    EXPECT_EQ (log(), "first=0:abc");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return other.hasKeyboardFocus (false); }, 30000));
    EXPECT_EQ (view.request()->getEditor(), nullptr);

    ASSERT_TRUE (hand.type ("xy"));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return other.getText() == "xy"; }, 30000)) << "'" << other.getText() << "'";
}

// A click elsewhere posts the input's end; a request the view no longer holds then has its last
// counts let go of by the script's next request on another thread while that end runs. The end
// finds the request whole or gone, and each request calls back once.
TEST_F (TextInputTest, AClicksPostedEndFindsARequestTheScriptLetsGoOfElsewhereWholeOrGone)
{
    const auto askNext = juce::String ("Content.showModalTextInput({\"text\": \"t\"}, function(ok, text) { Globals.log += ok ? \"1\" : \"0\"; });\n");
    juce::Component other;
    other.setBounds (0, 0, 100, 20);
    view.area.addAndMakeVisible (other);
    view.area.addToDesktop (0);
    view.area.setVisible (true);
    auto* peer = view.area.getPeer();
    ASSERT_NE (peer, nullptr);

    juce::int64 time = juce::Time::currentTimeMillis();
    const auto clickOther = [&] {
        const auto at = other.getBounds().getCentre().toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time += 1000);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, time += 10);
    };
    const auto shown = [&] (const TextInputData* old) {
        return brindle::test::runMessageLoopUntil ([&] { return view.request() != nullptr && view.request() != old && view.request()->getEditor() != nullptr; });
    };

    addAsking (askNext, askNext);
    clickOther();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log() == "0"; })) << "the click never reached the input: '" << log() << "'";
    process ({ makeEvent (NorvoEvent::Type::NoteOn, 60, 100) });
    ASSERT_TRUE (shown (nullptr));

    juce::String expected = "0";

    for (int round = 0; round < 200; ++round)
    {
        auto* open = view.request();
        clickOther();
        // As the return key's notice does, before the click's posted end runs.
        open->finish (true);
        expected << "1";

        // As a going view does.
        view.current = nullptr;
        std::thread script ([&] { process ({ makeEvent (NorvoEvent::Type::NoteOn, 60, 100) }); });
        const bool next = shown (open);
        script.join();

        ASSERT_TRUE (next) << "round " << round;
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log() == expected; })) << "round " << round << ": '" << log() << "'";
    }

    view.area.removeFromDesktop();
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
// Where the input's window lies: on the desktop, or inside another program's window (a host's).
class TextInputWindowTest : public TextInputTest,
                            public ::testing::WithParamInterface<bool>
{
};

// Runs the message loop until what it has been sent so far is handled: the editor's late notice
// of a focus loss included.
void runWhatIsQueued()
{
    auto handled = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return handled->load(); }));
}
} // namespace

// Another program taking the display's keyboard leaves the input open, and once the keyboard is
// back in its window the keys typed go into it and Return lands them.
TEST_P (TextInputWindowTest, AnInputStaysOpenWhileItsWindowIsWithoutTheKeyboardAndTakesTheKeysOnceItIsBack)
{
    const bool embedded = GetParam();
    brindle::test::ForeignWindow other;
    ASSERT_TRUE (other.exists());

    view.area.addToDesktop (0, embedded ? (void*) (juce::pointer_sized_uint) other.id() : nullptr);
    view.area.setVisible (true);
    ASSERT_NE (view.area.getPeer(), nullptr);
    const auto window = (unsigned long) (juce::pointer_sized_uint) view.area.getPeer()->getNativeHandle();

    auto* editor = openWithTheKeys();
    ASSERT_NE (editor, nullptr);
    brindle::test::XHand hand (view.area);

    other.takeKeyboard();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! editor->hasKeyboardFocus (false); }, 30000))
        << "the window never heard that it lost the keyboard";
    runWhatIsQueued();
    EXPECT_EQ (log(), "");
    ASSERT_EQ (view.request()->getEditor(), editor) << "the input ended with its window's loss of the keyboard";

    other.giveKeyboardTo (window);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return editor->hasKeyboardFocus (false); }, 30000))
        << "the keyboard is in 0x" << juce::String::toHexString ((juce::int64) other.keyboard());

    ASSERT_TRUE (hand.type ("d"));
    ASSERT_TRUE (hand.key ("Return"));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().isNotEmpty(); }, 30000));
    EXPECT_EQ (log(), "first=1:abcd");
    view.area.removeFromDesktop();
}

// The window loses the keyboard to another program and has it back before the input hears of the
// loss: the input stays open and takes the keys typed next.
TEST_F (TextInputTest, AnInputStaysOpenWhenItsWindowHasTheKeyboardBackBeforeItHearsOfItsLoss)
{
    view.area.addToDesktop (0);
    view.area.setVisible (true);
    brindle::test::KeyboardAwayAndBack keyboard (view.area);
    ASSERT_TRUE (keyboard.exists());
    auto* editor = openWithTheKeys();
    ASSERT_NE (editor, nullptr);

    keyboard.takeAway();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return keyboard.isBack(); }, 30000)) << "the window never heard that it lost the keyboard";
    runWhatIsQueued();
    EXPECT_EQ (log(), "");
    ASSERT_EQ (view.request()->getEditor(), editor) << "the input ended though the keyboard was back";
    EXPECT_TRUE (editor->hasKeyboardFocus (false));

    brindle::test::XHand hand (view.area);
    ASSERT_TRUE (hand.type ("d"));
    ASSERT_TRUE (hand.key ("Return"));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().isNotEmpty(); }, 30000));
    EXPECT_EQ (log(), "first=1:abcd");
    view.area.removeFromDesktop();
}

INSTANTIATE_TEST_SUITE_P (WindowPlaces, TextInputWindowTest, ::testing::Values (false, true),
                          [] (const auto& place) { return place.param ? std::string ("EmbeddedInAnotherProgramsWindow") : std::string ("OnTheDesktop"); });
} // namespace norvo::test
