#include "engine/core/controller/ControlUndo.h"
#include "engine/resources/FileHandlerBase.h"
#include "frontend/FrontendEditor.h"
#include "frontend/InstanceCreation.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/content/ContentKeys.h"
#include "scripting/content/ScriptComponentTypes.h"
#include "scripting/content/ScriptingApiContent.h"
#include "ui/dialogs/MessageBoxWindow.h"
#include "panels/InterfaceContentPanel.h"
#include "ui/toolkit/widgets/NvSlider.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "tests/support/PopupMenus.h"
#include "panels/frontend/tables/MidiLearnPanel.h"
#include "scripting/api/tests/FirstFrontInterface.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Mutator.h"
#include "tests/support/RenderWhileWaiting.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/WindowCapture.h"
#include "tests/support/WindowInput.h"
#include "tests/support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace norvo;
using Content = ScriptingApi::Content;
using Values = std::map<juce::String, double>;

// The product's editor in a window of its own on the virtual display, worked by a hand at the
// X server: every press, drag, wheel notch and key goes the way a user's would.
class ProductEditingTest : public ::testing::Test
{
protected:
    ProductEditingTest() { open(); }

    ~ProductEditingTest() override
    {
        brindle::test::ScreenHand().park();
        editor.reset();
        product.reset();
    }

    void open()
    {
        hand.reset();
        editor.reset();
        product.reset();
        juce::StringArray errors;
        product = createInstance (getEmbeddedContent(), errors);
        EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
        product->prepareToPlay (44100.0, 512);
        product->suspendProcessing (false);

        editor.reset (dynamic_cast<FrontendProcessorEditor*> (product->createEditorIfNeeded()));
        editor->addToDesktop (0);
        editor->setVisible (true);
        hand = std::make_unique<brindle::test::XHand> (*editor);
        ASSERT_TRUE (until ([this] { return placed ("MidGain") && placed ("OutputGain") && placed ("Preset"); }));

        // The window has the keyboard, as a host's window the user works in.
        editor->toFront (true);
        ASSERT_TRUE (until ([this] { return editor->getPeer()->isFocused(); }));
        settle();
    }

    bool placed (const juce::String& name)
    {
        auto* v = editor->getInterfacePanel().getContentView();
        auto* w = v != nullptr ? v->getWidgetFor (name) : nullptr;
        return w != nullptr && w->isShowing() && w->getWidth() > 0;
    }

    // Waits while the audio keeps coming as from a host: undo steps and loads wait for it. A
    // host that stopped the audio sends none.
    bool until (const std::function<bool()>& predicate, int timeoutMs = 5000)
    {
        return audioStopped ? brindle::test::runMessageLoopUntil (predicate, timeoutMs) : brindle::test::renderUntil (*product, predicate, timeoutMs);
    }

    void stopTheAudio()
    {
        audioStopped = true;
        product->getKillStateHandler().setAudioStopped();
    }

    void settle()
    {
        until ([] { return false; }, 300);
    }

    Content& content()
    {
        auto* front = norvo::test::firstFrontInterface (product.get());
        return *dynamic_cast<Content*> (front->getScriptingContent());
    }

    ScriptContentComponent& view() { return *editor->getInterfacePanel().getContentView(); }

    template <typename Widget>
    Widget& widget (const juce::String& name)
    {
        auto* w = dynamic_cast<Widget*> (view().getWidgetFor (name));

        if (w == nullptr)
            throw std::runtime_error ("no widget " + name.toStdString());

        return *w;
    }

    // The values of every control a preset keeps.
    Values values()
    {
        Values v;

        for (int i = 0; i < content().getNumComponents(); ++i)
            if (auto* c = content().getComponent (i); (bool) c->getScriptObjectProperty (ContentKeys::saveInPreset)
                                                      && (dynamic_cast<Content::ScriptSlider*> (c) != nullptr || dynamic_cast<Content::ScriptButton*> (c) != nullptr))
                v[c->getName().toString()] = (double) c->getValue();

        return v;
    }

    static juce::String differences (const Values& a, const Values& b)
    {
        juce::String s;

        for (const auto& [id, value] : a)
            if (std::abs (value - b.at (id)) > 1.0e-4)
                s << id << " " << value << " != " << b.at (id) << "; ";

        return s;
    }

    static bool same (const Values& a, const Values& b) { return differences (a, b).isEmpty(); }

    int undoSteps()
    {
        ScopedControlUndo history (*product);
        return history->getUndoDescriptions().size();
    }

    // Where the window hands the mouse to the knob itself, on its dial rather than its texts.
    juce::Point<int> dialOf (const juce::String& name)
    {
        auto& knob = widget<juce::Slider> (name);

        for (int x = 4; x < knob.getWidth(); x += 2)
            if (const auto at = editor->getLocalPoint (&knob, juce::Point<int> (x, knob.getHeight() / 2)); editor->getComponentAt (at) == &knob)
                return at + juce::Point<int> (8, 0);

        ADD_FAILURE() << "no point of " << name << " takes the mouse";
        return {};
    }

    juce::Label& valueLabelOf (const juce::String& name)
    {
        for (auto* c : widget<juce::Slider> (name).getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (c))
                return *l;

        throw std::runtime_error ("no value label on " + name.toStdString());
    }

    juce::Point<int> centreOf (juce::Component& c) { return editor->getLocalPoint (&c, c.getLocalBounds().getCentre()); }

    // For a failure's message: who has the keyboard in the toolkit and at the server, and what
    // the toolkit takes the mouse to be doing.
    juce::String keyboardAndMouse()
    {
        const auto* focused = juce::Component::getCurrentlyFocusedComponent();
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        const auto* under = mouse.getComponentUnderMouse();
        juce::String s;
        s << "the keyboard with " << (focused != nullptr ? typeid (*focused).name() : "nobody") << ", the window "
          << (editor->getPeer()->isFocused() ? "has" : "lacks") << " it at the server; the mouse " << (mouse.isDragging() ? "drags" : "moves") << " over "
          << (under != nullptr ? typeid (*under).name() : "nothing") << " with buttons 0x"
          << juce::String::toHexString (juce::ModifierKeys::currentModifiers.withOnlyMouseButtons().getRawFlags()) << "; " << brindle::test::describePointer();
        return s;
    }

    bool undoKey() { return hand->key ("z", brindle::test::XHand::control); }
    bool redoKey() { return hand->key ("z", brindle::test::XHand::control | brindle::test::XHand::shift); }

    const brindle::test::ScratchHome home;
    std::unique_ptr<FrontendProcessor> product;
    std::unique_ptr<FrontendProcessorEditor> editor;
    std::unique_ptr<brindle::test::XHand> hand;
    bool audioStopped = false;
};

// A value typed into the knob's value box and taken with Enter is undone by the very next
// Ctrl+Z: closing the box leaves the keys with the interface.
TEST_F (ProductEditingTest, CtrlZRightAfterATypedValueTakesItBack)
{
    const auto before = values();
    auto& label = valueLabelOf ("MidFreq");
    ASSERT_TRUE (hand->click (centreOf (label)));
    ASSERT_TRUE (until ([&] { return label.isBeingEdited(); }));

    ASSERT_TRUE (hand->type ("3k"));
    ASSERT_TRUE (hand->key ("Return"));
    ASSERT_TRUE (until ([&] { return std::abs (values()["MidFreq"] - 3000.0) < 1.0e-4; }));
    EXPECT_EQ (undoSteps(), 1);

    ASSERT_TRUE (undoKey());
    EXPECT_TRUE (until ([&] { return same (values(), before); })) << differences (values(), before);
}

// A dozen edits with the mouse: drags, wheel notches, plain clicks and two double-click resets.
// Each edit that changes a value is one step and nothing else is; Ctrl+Z steps back through
// them one at a time and past the start, and Ctrl+Shift+Z then brings every one back in order.
TEST_F (ProductEditingTest, EditsUndoOneStepEachAndRedoAfterUndoingPastTheStart)
{
    enum Gesture
    {
        dragUp,
        dragDown,
        wheelUp,
        wheelDown,
        plainClick,
        doubleClick
    };

    const struct
    {
        const char* knob;
        Gesture gesture;
        bool changes;
    } edits[] = {
        { "MidGain", dragUp, true },
        { "LowFreq", wheelUp, true },
        { "LowFreq", wheelUp, true },
        { "HighQ", dragUp, true },
        { "MidFreq", plainClick, false },
        { "MidGain", doubleClick, true },
        { "InputGain", wheelDown, true },
        { "InputGain", wheelDown, true },
        { "OutputGain", dragDown, true },
        { "HighQ", doubleClick, true },
        { "LowGain", dragUp, true },
        { "RoomLevel", plainClick, false },
        { "CabinetLevel", wheelUp, true },
        { "MidQ", dragDown, true },
    };

    std::vector<Values> states { values() };
    EXPECT_EQ (undoSteps(), 0);

    for (const auto& e : edits)
    {
        SCOPED_TRACE (juce::String (e.knob) + " gesture " + juce::String ((int) e.gesture));
        const auto at = dialOf (e.knob);
        hand->pause();

        switch (e.gesture)
        {
            case dragUp: ASSERT_TRUE (hand->drag (at, at.translated (0, -40))); break;
            case dragDown: ASSERT_TRUE (hand->drag (at, at.translated (0, 30))); break;
            case wheelUp: ASSERT_TRUE (hand->wheel (at, true)); break;
            case wheelDown: ASSERT_TRUE (hand->wheel (at, false)); break;
            case plainClick: ASSERT_TRUE (hand->click (at)); break;
            case doubleClick: ASSERT_TRUE (hand->doubleClick (at)); break;
        }

        if (e.changes)
        {
            ASSERT_TRUE (until ([&] { return ! same (values(), states.back()); }));
            settle();
            states.push_back (values());
        }
        else
        {
            settle();
            EXPECT_TRUE (same (values(), states.back())) << differences (values(), states.back());
        }

        EXPECT_EQ (undoSteps(), (int) states.size() - 1);
    }

    // The two resets brought their knobs back to the default.
    EXPECT_NEAR (states[5]["MidGain"], 0.0, 1.0e-6);

    for (int i = (int) states.size() - 2; i >= -3; --i)
    {
        SCOPED_TRACE ("undo to " + juce::String (i));
        const auto& expected = states[(size_t) juce::jmax (0, i)];
        ASSERT_TRUE (undoKey());
        ASSERT_TRUE (until ([&] { return same (values(), expected); })) << differences (values(), expected);
    }

    settle();
    EXPECT_TRUE (same (values(), states.front())) << differences (values(), states.front());

    for (size_t i = 1; i < states.size(); ++i)
    {
        SCOPED_TRACE ("redo to " + juce::String ((int) i));
        ASSERT_TRUE (redoKey());
        ASSERT_TRUE (until ([&] { return same (values(), states[i]); })) << differences (values(), states[i]);
    }
}
// A run of wheel notches on one knob is one undo step, as a drag is: Ctrl+Z takes the whole run
// back, and Ctrl+Y brings it back as Ctrl+Shift+Z does.
TEST_F (ProductEditingTest, ARunOfWheelNotchesIsOneStepThatBothRedoKeysBringBack)
{
    const auto before = values();
    const auto at = dialOf ("LowFreq");

    // A click that moves nothing, as the hand's first touch of the window.
    ASSERT_TRUE (hand->click (at));
    hand->pause();

    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE (hand->wheel (at, true));

    ASSERT_TRUE (until ([&] { return ! same (values(), before); }));
    settle();
    const auto turned = values();

    for (const auto& redo : brindle::test::redoChords)
    {
        SCOPED_TRACE (redo.keyName);
        ASSERT_TRUE (undoKey());
        EXPECT_TRUE (until ([&] { return same (values(), before); })) << differences (values(), before);
        ASSERT_TRUE (hand->key (redo.keyName, redo.modifiers));
        EXPECT_TRUE (until ([&] { return same (values(), turned); })) << differences (values(), turned);
    }
}

// A click the server hands the editor's window while the program asks the display where the
// pointer is, as the toolkit's timers ask it, is read with the answer: the switch still flips,
// though the server sends nothing more.
TEST_F (ProductEditingTest, AClickReadWithTheProgramsOwnQuestionStillFlipsTheSwitch)
{
    auto& lamp = widget<juce::Button> ("CabinetOn");
    brindle::test::ScreenHand screen;
    const auto at = lamp.getScreenBounds().getCentre();
    ASSERT_TRUE (screen.move (at));
    settle();

    for (const bool on : { false, true })
    {
        ASSERT_TRUE (screen.click (at));
        juce::Desktop::getInstance().getMousePosition();
        EXPECT_TRUE (until ([&] { return lamp.getToggleState() == on; }, 10000)) << (on ? "on again" : "off");
        // Apart, so that the two clicks make no double click.
        settle();
        settle();
    }
}

// A knob is lit while the mouse is over it or its value box and dark again once the mouse left,
// after a value typed into the box too: the window shows what a fresh drawing of the knob shows.
TEST_F (ProductEditingTest, AKnobLeftAfterATypedValueIsNoLongerLit)
{
    auto& knob = widget<juce::Slider> ("MidFreq");
    auto& label = valueLabelOf ("MidFreq");
    brindle::test::ScreenHand screen;
    const auto shown = [&] {
        const auto area = editor->getLocalArea (&knob, knob.getLocalBounds());
        return brindle::test::shareOfDifferentPixels (brindle::test::captureWindow (*editor).getClippedImage (area), editor->createComponentSnapshot (area), 2);
    };

    // A busy display shows a repaint late: each wait ends once the window agrees with a fresh
    // drawing, which a knob drawn before the pointer came or left never does.
    double last = 1.0;
    ASSERT_TRUE (screen.move (label.getScreenBounds().getCentre()));
    ASSERT_TRUE (until ([&] { return knob.isMouseOver (true); }));
    EXPECT_TRUE (until ([&] { return (last = shown()) == 0.0; })) << last << " of the knob under the pointer differs from a fresh drawing";
    ASSERT_TRUE (hand->click (centreOf (label)));
    ASSERT_TRUE (until ([&] { return label.isBeingEdited(); }));
    ASSERT_TRUE (hand->type ("2k"));
    ASSERT_TRUE (hand->key ("Return"));
    ASSERT_TRUE (until ([&] { return std::abs (values()["MidFreq"] - 2000.0) < 1.0e-4 && ! label.isBeingEdited(); }));
    settle();

    ASSERT_TRUE (screen.move (editor->getScreenBounds().getTopLeft() + juce::Point<int> (4, 4)));
    ASSERT_TRUE (until ([&] { return ! knob.isMouseOver (true); }));

    EXPECT_TRUE (until ([&] { return (last = shown()) == 0.0; })) << last << " of the knob differs from a fresh drawing";
}

// After a choice in one of the bar's menus, made with the pointer as a user makes it (a new
// zoom, a preset from the FACTORY sub-menu), the keys reach the interface at once: Ctrl+Z takes
// back a wheel notch given afterwards without a click, and a click into a value box gives that
// box the keys, so that Down moves its caret and not the knob, and Escape closes it.
TEST_F (ProductEditingTest, AfterAChoiceInTheBarsMenusTheKeysReachTheInterface)
{
    brindle::test::ScreenHand screen;
    const auto window = (unsigned long) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle();

    // Opens the menu with a click and clicks its items along the path, each in its own pop-up.
    const auto pick = [&] (const juce::String& menuName, std::initializer_list<const char*> path) {
        auto& box = widget<juce::ComboBox> (menuName);

        if (! screen.click (box.getScreenBounds().getCentre()))
            return false;

        const juce::PopupMenu* items = box.getRootMenu();
        juce::Component* popup = nullptr;

        for (const auto* name : path)
        {
            if (! until ([&] { auto* m = brindle::test::findMenuWindow(); return m != nullptr && m != popup && m->isShowing() && (popup = m) != nullptr; }))
                return false;

            // A menu takes no click in its first moments, as a hand takes that long to reach an item.
            settle();
            int position = 0;
            const juce::PopupMenu* next = nullptr;

            for (juce::PopupMenu::MenuItemIterator it (*items); it.next(); ++position)
                if (it.getItem().text == name)
                {
                    next = it.getItem().subMenu.get();
                    break;
                }

            if (position >= popup->getNumChildComponents())
                return false;

            // A sub-menu opens under the pointer resting on its item; the last item is clicked.
            const auto at = popup->getChildComponent (position)->getScreenBounds().getCentre();

            if (! (next != nullptr ? screen.move (at) : screen.click (at)))
                return false;

            items = next;
        }

        return until ([] { return brindle::test::findMenuWindow() == nullptr; });
    };

    // Ctrl+Z at the server takes back a wheel notch, which moves no keyboard.
    const auto undoesANotch = [&] {
        ASSERT_TRUE (until ([&] { return brindle::test::hasKeyboardWithin (window); })) << keyboardAndMouse();
        const auto before = values();
        ASSERT_TRUE (screen.wheel (widget<juce::Slider> ("LowFreq").getScreenBounds().getCentre(), true));
        ASSERT_TRUE (until ([&] { return ! same (values(), before); }));
        settle();
        ASSERT_TRUE (screen.key ("z", brindle::test::XHand::control));
        EXPECT_TRUE (until ([&] { return same (values(), before); })) << "Ctrl+Z; " << keyboardAndMouse();
    };

    // A load makes the controls anew.
    const auto valueBoxTakesTheKeys = [&] {
        auto& label = valueLabelOf ("MidQ");
        const auto q = values()["MidQ"];
        hand->pause();
        ASSERT_TRUE (screen.click (label.getScreenBounds().getCentre()));
        ASSERT_TRUE (until ([&] { return label.isBeingEdited(); }));
        settle();
        ASSERT_TRUE (screen.key ("Down"));
        settle();
        EXPECT_NEAR (values()["MidQ"], q, 1.0e-6) << "Down went to the knob; " << keyboardAndMouse();
        ASSERT_TRUE (screen.key ("Escape"));
        EXPECT_TRUE (until ([&] { return ! label.isBeingEdited(); })) << "Escape leaves the box open; " << keyboardAndMouse();
        EXPECT_NEAR (values()["MidQ"], q, 1.0e-6);
    };

    // The knob's box had the keys last before the menus, with a typed value.
    auto& label = valueLabelOf ("MidQ");
    ASSERT_TRUE (screen.click (label.getScreenBounds().getCentre()));
    ASSERT_TRUE (until ([&] { return label.isBeingEdited(); }));
    ASSERT_TRUE (screen.type ("3"));
    ASSERT_TRUE (screen.key ("Return"));
    ASSERT_TRUE (until ([&] { return std::abs (values()["MidQ"] - 3.0) < 1.0e-6 && ! label.isBeingEdited(); }));

    // The window gets its keyboard back after the menu from a window manager, or else with
    // the next click into it.
    const struct
    {
        const char* menu;
        std::initializer_list<const char*> path;
        bool keyboardBack;
        const char* what;
    } choices[] = {
        { "Zoom", { "125%" }, false, "a zoom from 100 to 125 %" },
        { "Zoom", { "100%" }, false, "a zoom from 125 to 100 %" },
        { "Zoom", { "150%" }, true, "a zoom from 100 to 150 %, the keyboard given back" },
        { "Zoom", { "100%" }, true, "a zoom from 150 to 100 %, the keyboard given back" },
        { "Preset", { "FACTORY", "Bright Edge" }, true, "Bright Edge from the FACTORY sub-menu, the keyboard given back" },
        { "Preset", { "FACTORY", "Dark Room" }, false, "Dark Room from the FACTORY sub-menu" },
    };

    for (const auto& c : choices)
    {
        SCOPED_TRACE (c.what);
        hand->pause();
        ASSERT_TRUE (pick (c.menu, c.path));
        settle();

        if (c.keyboardBack)
        {
            if (! brindle::test::hasKeyboardWithin (window))
            {
                ASSERT_TRUE (brindle::test::giveKeyboardTo (window));
            }

            undoesANotch();
            valueBoxTakesTheKeys();
        }
        else
        {
            valueBoxTakesTheKeys();
            undoesANotch();
        }
    }
}

namespace
{
juce::TextEditor* findShownTextEditor (juce::Component& c)
{
    if (auto* e = dynamic_cast<juce::TextEditor*> (&c); e != nullptr && e->isShowing())
        return e;

    for (auto* child : c.getChildren())
        if (auto* e = findShownTextEditor (*child))
            return e;

    return nullptr;
}

class ProductPresetSavingTest : public ProductEditingTest
{
protected:
    juce::ComboBox& menu() { return widget<juce::ComboBox> ("Preset"); }

    // Chooses the menu's item as a click in its pop-up would.
    void choose (const juce::String& item)
    {
        for (int i = 0; i < menu().getNumItems(); ++i)
            if (menu().getItemText (i) == item)
                menu().setSelectedItemIndex (i, juce::sendNotificationSync);
    }

    // Chooses "Save..." and types the name into the field that opens over the preset's name.
    bool saveAs (const juce::String& name)
    {
        // The bar names the preset again once the last choice was taken.
        if (! until ([&] { return menu().getText() != "Save..." && findShownTextEditor (view()) == nullptr; }))
            return false;

        choose ("Save...");

        juce::TextEditor* field = nullptr;

        if (! until ([&] { return (field = findShownTextEditor (view())) != nullptr && field->hasKeyboardFocus (false); }))
            return false;

        field->selectAll();
        return hand->type (name) && hand->key ("Return");
    }

    // Where the mark of a changed preset is drawn: amber pixels on the preset's name.
    int markPixels()
    {
        const auto area = view().getWidgetFor ("Preset")->getBounds();
        const auto image = editor->createComponentSnapshot (area);
        int n = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto p = image.getPixelAt (x, y); std::abs (p.getRed() - 0xE0) < 24 && std::abs (p.getGreen() - 0xA0) < 24 && std::abs (p.getBlue() - 0x5A) < 24)
                    ++n;

        return n;
    }

    juce::Array<juce::File> userPresets() { return getUserPresetDirectory().findChildFiles (juce::File::findFiles, false, "*.preset"); }

    // The value a preset file holds for a control; NaN where it holds none.
    static double presetValueOf (const juce::File& preset, const juce::String& id)
    {
        if (auto xml = juce::parseXML (preset))
            if (auto* content = xml->getChildByName ("Content"))
                for (auto* control : content->getChildWithTagNameIterator ("Control"))
                    if (control->getStringAttribute ("id") == id)
                        return control->getDoubleAttribute ("value");

        return std::numeric_limits<double>::quiet_NaN();
    }

    // Two user presets, "Other" with MidGain at 2 and "Named" at 7.5, the last one loaded.
    bool saveOtherAndNamed()
    {
        widget<juce::Slider> ("MidGain").setValue (2.0, juce::sendNotificationSync);

        if (! saveAs ("Other") || ! until ([&] { return menu().getText() == "Other" && markPixels() == 0; }))
            return false;

        widget<juce::Slider> ("MidGain").setValue (7.5, juce::sendNotificationSync);
        return saveAs ("Named") && until ([&] { return menu().getText() == "Named" && markPixels() == 0; });
    }

    bool deleteEnabled()
    {
        for (juce::PopupMenu::MenuItemIterator it (*menu().getRootMenu(), true); it.next();)
            if (it.getItem().text == "Delete")
                return it.getItem().isEnabled;

        return false;
    }

    // Chooses "Delete" in the menu and answers Yes when it asks.
    bool deleteAndAgree()
    {
        choose ("Delete");

        MessageBoxWindow* box = nullptr;

        if (! until ([&] { return (box = dynamic_cast<MessageBoxWindow*> (editor->getModalComponent())) != nullptr; }))
            return false;

        box->answer (true);
        return true;
    }
};
} // namespace

// A changed sound marks the preset's name; "Save..." writes it into the user folder under the
// typed name, the menu lists and names it at once and the mark goes; a fresh instance with the
// same folder lists it and loads it.
TEST_F (ProductPresetSavingTest, APresetSavedFromTheMenuIsListedAtOnceAndSurvivesARestart)
{
    ASSERT_TRUE (until ([&] { return markPixels() == 0; }));
    widget<juce::Slider> ("MidGain").setValue (7.5, juce::sendNotificationSync);
    ASSERT_TRUE (until ([&] { return markPixels() > 10; })) << "the changed sound is marked";

    ASSERT_TRUE (saveAs ("My Sound"));
    const auto saved = getUserPresetDirectory().getChildFile ("My Sound.preset");
    ASSERT_TRUE (until ([&] { return saved.existsAsFile() && menu().getText() == "My Sound"; }));
    EXPECT_TRUE (until ([&] { return markPixels() == 0; })) << "the saved preset is what the controls hold";

    open();
    widget<juce::Slider> ("MidGain").setValue (-3.0, juce::sendNotificationSync);

    choose ("My Sound");

    EXPECT_TRUE (until ([&] { return std::abs (values()["MidGain"] - 7.5) < 1.0e-4 && menu().getText() == "My Sound"; }));
}

// Chosen with the mouse in the menu's pop-up, "Save..." opens a field that takes the name typed
// at the keyboard and Enter straight away, without a click into it.
TEST_F (ProductPresetSavingTest, TheNameFieldOpenedFromThePopUpTakesKeysAtOnce)
{
    brindle::test::ScreenHand screen;
    ASSERT_TRUE (hand->click (centreOf (menu())));
    juce::Component* popup = nullptr;
    ASSERT_TRUE (until ([&] { return (popup = brindle::test::findMenuWindow()) != nullptr && popup->isShowing(); }));

    int position = 0;

    for (juce::PopupMenu::MenuItemIterator it (*menu().getRootMenu()); it.next() && it.getItem().text != "Save...";)
        ++position;

    ASSERT_LT (position, popup->getNumChildComponents());
    // A menu takes no click in its first moments, as a hand takes that long to reach an item.
    settle();
    const auto item = popup->getChildComponent (position)->getScreenBounds();
    ASSERT_TRUE (screen.click (item.getCentre()));
    ASSERT_TRUE (until ([&] { return findShownTextEditor (view()) != nullptr && brindle::test::findMenuWindow() == nullptr; }))
        << "menu open: " << (brindle::test::findMenuWindow() != nullptr) << ", item " << position << " at " << item.toString() << ", the bar names '"
        << menu().getText() << "'";
    // The server hands the keyboard back to the window once the menu's window went, and the
    // window, hearing it (at times only after the first keys came), gives it to the component
    // that had it before the menu.
    const auto window = (unsigned long) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle();
    ASSERT_TRUE (until ([&] { return brindle::test::hasKeyboardWithin (window); }));
    editor->getPeer()->handleFocusGain();
    settle();
    EXPECT_TRUE (findShownTextEditor (view())->hasKeyboardFocus (false));

    // The keys as the window hands them on.
    for (auto c : juce::String ("Quick"))
        editor->getPeer()->handleKeyPress (juce::KeyPress (juce::CharacterFunctions::toLowerCase (c), c != juce::CharacterFunctions::toLowerCase (c) ? juce::ModifierKeys::shiftModifier : 0, c));

    EXPECT_TRUE (until ([&] { auto* f = findShownTextEditor (view()); return f != nullptr && f->getText() == "Quick"; }));
    editor->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (until ([&] { return getUserPresetDirectory().getChildFile ("Quick.preset").existsAsFile(); }));
}

// The switches count as controls of the preset: flipping one marks the name, flipping it back clears it.
TEST_F (ProductPresetSavingTest, AFlippedSwitchMarksThePresetUntilItIsFlippedBack)
{
    ASSERT_TRUE (until ([&] { return markPixels() == 0; }));

    for (auto* name : { "CabinetOn", "RoomOn" })
    {
        auto& lamp = widget<juce::Button> (name);
        lamp.setToggleState (false, juce::sendNotificationSync);
        EXPECT_TRUE (until ([&] { return markPixels() > 10; })) << name;
        lamp.setToggleState (true, juce::sendNotificationSync);
        EXPECT_TRUE (until ([&] { return markPixels() == 0; })) << name;
    }
}

// A name that is empty, climbs out or holds a separator or a character a file system refuses
// gets a message and writes nothing.
TEST_F (ProductPresetSavingTest, ARefusedNameGetsAMessageAndWritesNothing)
{
    const auto before = userPresets();

    for (const char* name : { "", "..", "a/b", "a\\b", "x:y" })
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (saveAs (name));
        MessageBoxWindow* box = nullptr;
        ASSERT_TRUE (until ([&] { return (box = dynamic_cast<MessageBoxWindow*> (editor->getModalComponent())) != nullptr; }));
        EXPECT_EQ (userPresets(), before);
        box->answer (true);
        ASSERT_TRUE (until ([&] { return editor->getModalComponent() == nullptr; }));
    }
}
// Saving under a name that is there asks first: No keeps the old file, Yes replaces it. Delete
// removes the user's own preset and leaves the sound; the FACTORY bank offers no Delete.
TEST_F (ProductPresetSavingTest, AnExistingNameAsksBeforeItIsReplacedAndDeleteRemovesOnlyTheUsersOwn)
{
    EXPECT_FALSE (deleteEnabled()) << "FACTORY";
    const auto file = getUserPresetDirectory().getChildFile ("Mine.preset");
    widget<juce::Slider> ("MidGain").setValue (4.0, juce::sendNotificationSync);
    ASSERT_TRUE (saveAs ("Mine"));
    ASSERT_TRUE (until ([&] { return file.existsAsFile() && menu().getText() == "Mine"; }));
    const auto first = file.loadFileAsString();
    EXPECT_TRUE (until ([&] { return deleteEnabled(); }));

    for (const bool replace : { false, true })
    {
        SCOPED_TRACE (replace ? "Yes" : "No");
        widget<juce::Slider> ("MidGain").setValue (replace ? -8.0 : -2.0, juce::sendNotificationSync);
        ASSERT_TRUE (saveAs ("Mine"));
        MessageBoxWindow* box = nullptr;
        ASSERT_TRUE (until ([&] { return (box = dynamic_cast<MessageBoxWindow*> (editor->getModalComponent())) != nullptr; }));
        box->answer (replace);
        ASSERT_TRUE (until ([&] { return editor->getModalComponent() == nullptr; }));

        // A replaced file is written after the box went, in its own time: the wait is for it.
        if (replace)
            EXPECT_TRUE (until ([&] { return file.loadFileAsString() != first; })) << "Yes replaces the file";
        else
        {
            settle();
            EXPECT_EQ (file.loadFileAsString(), first) << "No keeps the file";
        }
    }

    ASSERT_TRUE (deleteAndAgree());
    ASSERT_TRUE (until ([&] { return ! file.exists(); }));
    EXPECT_NEAR (values()["MidGain"], -8.0, 1.0e-4) << "the sound stays";

    EXPECT_TRUE (until ([&] {
        for (int i = 0; i < menu().getNumItems(); ++i)
            if (menu().getItemText (i) == "Mine")
                return false;

        return true;
    })) << "the menu lists it no more";
}

// The interface asks its own question before it replaces a preset. Whatever the answer, and
// whichever box follows it, the answer that was given is what the file holds, and the controls
// show the sound that plays, marked as changed while it differs from the named preset.
TEST_F (ProductPresetSavingTest, AReplaceAnsweredOnceWritesOrKeepsAndTheControlsShowWhatSounds)
{
    const auto file = getUserPresetDirectory().getChildFile ("Mine.preset");
    widget<juce::Slider> ("MidGain").setValue (4.0, juce::sendNotificationSync);
    ASSERT_TRUE (saveAs ("Mine"));
    ASSERT_TRUE (until ([&] { return file.existsAsFile() && menu().getText() == "Mine" && markPixels() == 0; }));

    struct Case
    {
        bool replace;
        double edit, inTheFile;
        bool audioStopped;
    };

    // The answer runs the interface's save on the message thread while the host has stopped the audio.
    for (const auto& c : { Case { false, -2.0, 4.0, false }, Case { true, -8.0, -8.0, false }, Case { false, 1.0, -8.0, true }, Case { true, 3.0, 3.0, true } })
    {
        SCOPED_TRACE (juce::String (c.replace ? "Yes" : "No") + (c.audioStopped ? " with the audio stopped" : ""));

        if (c.audioStopped)
            stopTheAudio();

        widget<juce::Slider> ("MidGain").setValue (c.edit, juce::sendNotificationSync);
        ASSERT_TRUE (saveAs ("Mine"));

        juce::StringArray asked;
        MessageBoxWindow* box = nullptr;
        ASSERT_TRUE (until ([&] { return (box = dynamic_cast<MessageBoxWindow*> (editor->getModalComponent())) != nullptr; }));
        asked.add (box->getName());
        box->answer (c.replace);

        // Any box that follows asks the same again: it gets the same answer.
        for (int i = 0; i < 3; ++i)
        {
            box = nullptr;

            if (! until ([&] { return (box = dynamic_cast<MessageBoxWindow*> (editor->getModalComponent())) != nullptr; }, 1500))
                break;

            asked.add (box->getName());
            box->answer (c.replace);
        }

        EXPECT_EQ (asked.size(), 1) << "asked: " << asked.joinIntoString (", ");
        ASSERT_TRUE (until ([&] { return std::abs (presetValueOf (file, "MidGain") - c.inTheFile) < 1.0e-4; })) << presetValueOf (file, "MidGain");

        settle();
        EXPECT_NEAR (values()["MidGain"], c.edit, 1.0e-4) << "the sound keeps the edit";
        EXPECT_NEAR (widget<juce::Slider> ("MidGain").getValue(), c.edit, 1.0e-4) << "the knob shows it";
        EXPECT_EQ (menu().getText(), "Mine");
        EXPECT_EQ (markPixels() > 10, ! c.replace) << "the mark says whether the sound is the preset's";
    }
}

// A save that cannot write its file (a folder stands where it would go) says why in a box; the
// bar keeps naming the preset before, the knob shows the sound that plays and the mark stays, as
// the sound still differs from that preset.
TEST_F (ProductPresetSavingTest, ASaveThatCannotWriteSaysWhyAndTheControlsShowWhatSounds)
{
    const auto blocked = getUserPresetDirectory().getChildFile ("Blocked.preset");
    ASSERT_TRUE (blocked.createDirectory());
    ASSERT_TRUE (until ([&] { return markPixels() == 0; }));
    const auto named = menu().getText();
    widget<juce::Slider> ("MidGain").setValue (6.0, juce::sendNotificationSync);
    ASSERT_TRUE (until ([&] { return markPixels() > 10; }));

    ASSERT_TRUE (saveAs ("Blocked"));
    MessageBoxWindow* box = nullptr;
    EXPECT_TRUE (until ([&] { return (box = dynamic_cast<MessageBoxWindow*> (editor->getModalComponent())) != nullptr; }))
        << "no word of the save that wrote nothing";

    if (box != nullptr)
    {
        box->answer (true);
        ASSERT_TRUE (until ([&] { return editor->getModalComponent() == nullptr; }));
    }

    settle();
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_NEAR (values()["MidGain"], 6.0, 1.0e-4) << "the sound keeps the edit";
    EXPECT_NEAR (widget<juce::Slider> ("MidGain").getValue(), 6.0, 1.0e-4) << "the knob shows it";
    EXPECT_EQ (menu().getText(), named);
    EXPECT_GT (markPixels(), 10) << "the sound differs from the preset the bar names";
}

// A first try at "Save..." that is lost (the menu closed with Escape before a choice, or the name
// field left with Escape or with a click on the tooltip bar) writes nothing and leaves the edit as
// it is; the next try writes the edit, and the knob, the host's parameter and the file all hold
// the edited value.
TEST_F (ProductPresetSavingTest, AfterALostFirstTryTheNextSaveWritesTheEditThatTheControlsShow)
{
    auto* peakGain = [this]() -> juce::AudioProcessorParameter* {
        for (auto* p : product->getParameters())
            if (p->getName (100) == "Peak Gain")
                return p;

        return nullptr;
    }();
    ASSERT_NE (peakGain, nullptr);
    const auto sounding = [&] { return -18.0 + 36.0 * (double) peakGain->getValue(); };

    // Opens the preset menu with a click and waits for its pop-up.
    const auto openMenu = [&]() -> juce::Component* {
        juce::Component* popup = nullptr;

        if (! hand->click (centreOf (menu())) || ! until ([&] { return (popup = brindle::test::findMenuWindow()) != nullptr && popup->isShowing(); }))
            return nullptr;

        // A menu takes no click in its first moments.
        settle();
        return popup;
    };

    struct Case
    {
        const char* lost;
        bool fieldOpens, leftWithAClick;
        const char* name;
    };

    for (const auto& c : { Case { "the menu closed with Escape", false, false, "After The Menu" }, Case { "the field left with Escape", true, false, "After The Field" },
                           Case { "the field left with a click on the tooltip bar", true, true, "After The Click" } })
    {
        SCOPED_TRACE (c.lost);
        const auto before = userPresets();
        const auto start = values()["MidGain"];

        // Two notches on the knob at the server, each waited for.
        auto edited = start;

        for (int notch = 0; notch < 2; ++notch)
        {
            const auto last = edited;
            ASSERT_TRUE (hand->wheel (dialOf ("MidGain"), true));
            ASSERT_TRUE (until ([&] { return values()["MidGain"] > last + 1.0e-3 && std::abs (sounding() - values()["MidGain"]) < 0.05; }));
            edited = values()["MidGain"];
        }

        settle();
        ASSERT_NEAR (values()["MidGain"], edited, 1.0e-4) << "no notch more came";

        // The first try, with the mouse in the menu's pop-up and keys at the server.
        auto* popup = openMenu();
        ASSERT_NE (popup, nullptr);

        if (c.fieldOpens)
        {
            int position = 0;

            for (juce::PopupMenu::MenuItemIterator it (*menu().getRootMenu()); it.next() && it.getItem().text != "Save...";)
                ++position;

            ASSERT_LT (position, popup->getNumChildComponents());
            ASSERT_TRUE (brindle::test::ScreenHand().click (popup->getChildComponent (position)->getScreenBounds().getCentre()));
            ASSERT_TRUE (until ([&] { auto* f = findShownTextEditor (view()); return f != nullptr && f->hasKeyboardFocus (false) && brindle::test::findMenuWindow() == nullptr; }));
        }

        // The bar under the strip, clear of every control.
        ASSERT_TRUE (c.leftWithAClick ? hand->click ({ 8, editor->getHeight() - 8 }) : hand->key ("Escape"));
        ASSERT_TRUE (until ([&] { return findShownTextEditor (view()) == nullptr && brindle::test::findMenuWindow() == nullptr; }))
            << "the try ends; " << keyboardAndMouse();
        settle();
        EXPECT_EQ (userPresets(), before) << "the lost try writes nothing";
        EXPECT_NEAR (values()["MidGain"], edited, 1.0e-4);
        EXPECT_NEAR (widget<juce::Slider> ("MidGain").getValue(), edited, 1.0e-4);

        // The next try.
        ASSERT_TRUE (saveAs (c.name));
        const auto file = getUserPresetDirectory().getChildFile (juce::String (c.name) + ".preset");
        ASSERT_TRUE (until ([&] { return file.existsAsFile() && menu().getText() == c.name; })) << "'" << menu().getText() << "'";
        settle();
        EXPECT_NEAR (presetValueOf (file, "MidGain"), edited, 1.0e-4) << "the file holds the edit";
        EXPECT_NEAR (values()["MidGain"], edited, 1.0e-4) << "the control keeps the edit";
        EXPECT_NEAR (widget<juce::Slider> ("MidGain").getValue(), edited, 1.0e-4) << "the knob shows it";
        EXPECT_NEAR (sounding(), edited, 0.05) << "the sound keeps it";
        EXPECT_TRUE (until ([&] { return markPixels() == 0; })) << "the saved preset is what the controls hold";
    }
}

// Deleting the loaded preset leaves none loaded: the bar names no preset and marks nothing, nor
// after a move, as there is no preset to differ from; Delete is greyed. Previous then starts at
// the end of the list, and the mark follows the preset it loads.
TEST_F (ProductPresetSavingTest, AfterTheLoadedPresetIsDeletedTheBarNamesNoPresetAndMarksNothing)
{
    const auto file = getUserPresetDirectory().getChildFile ("Mine.preset");
    widget<juce::Slider> ("MidGain").setValue (4.0, juce::sendNotificationSync);
    ASSERT_TRUE (saveAs ("Mine"));
    ASSERT_TRUE (until ([&] { return file.existsAsFile() && menu().getText() == "Mine" && markPixels() == 0; }));

    ASSERT_TRUE (deleteAndAgree());
    ASSERT_TRUE (until ([&] { return ! file.exists(); }));

    const auto namesNoPreset = [&] { return menu().getSelectedId() == 0 && menu().getText().isEmpty() && menu().getTextWhenNothingSelected() == "No preset"; };
    EXPECT_TRUE (until (namesNoPreset)) << "'" << menu().getText() << "'";
    settle();
    EXPECT_EQ (markPixels(), 0);
    EXPECT_NEAR (values()["MidGain"], 4.0, 1.0e-4) << "the sound stays";

    EXPECT_FALSE (deleteEnabled());

    widget<juce::Slider> ("MidGain").setValue (-5.0, juce::sendNotificationSync);
    settle();
    EXPECT_EQ (markPixels(), 0) << "a move after the delete";
    EXPECT_TRUE (namesNoPreset());

    ASSERT_TRUE (hand->click (centreOf (*view().getWidgetFor ("PreviousPreset"))));
    ASSERT_TRUE (until ([&] { return menu().getText() == "Warm Body" && markPixels() == 0; })) << menu().getText();
    widget<juce::Slider> ("MidGain").setValue (-5.0, juce::sendNotificationSync);
    EXPECT_TRUE (until ([&] { return markPixels() > 10; })) << "a move from the loaded preset";
}

// A host's state names the preset its sound came from, of the user's or of the FACTORY bank.
// Restored into an instance that has another user preset loaded, it marks the name where the
// restored sound differs from what that preset's file holds, and not where the sound is the
// preset's own.
TEST_F (ProductPresetSavingTest, AStateNamingAnotherPresetIsMarkedOnlyWhereItsSoundDiffersFromThatPreset)
{
    const struct
    {
        const char* name;
        const char* preset;
        const char* path;
        double midGain;
        bool marked;
    } cases[] = {
        { "a user preset edited after it was loaded", "Named", "Named", -3.0, true },
        { "a user preset's own values", "Named", "Named", 7.5, false },
        { "a FACTORY preset edited after it was loaded", "Bright Edge", "FACTORY/Bright Edge", -3.0, true },
        { "a FACTORY preset's own values", "Bright Edge", "FACTORY/Bright Edge", 1.5, false },
    };

    ASSERT_TRUE (saveOtherAndNamed());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto own = presetValueOf (getUserPresetDirectory().getChildFile (juce::String (c.path) + ".preset"), "MidGain");
        ASSERT_EQ (std::abs (own - c.midGain) < 1.0e-4, ! c.marked) << own;
        open();
        choose (c.preset);
        ASSERT_TRUE (until ([&] { return menu().getText() == c.preset && std::abs (values()["MidGain"] - own) < 1.0e-4; }));
        widget<juce::Slider> ("MidGain").setValue (c.midGain, juce::sendNotificationSync);
        ASSERT_TRUE (until ([&] { return std::abs (values()["MidGain"] - c.midGain) < 1.0e-4; }));
        juce::MemoryBlock state;
        product->getStateInformation (state);

        // A fresh instance with the other preset loaded.
        open();
        choose ("Other");
        ASSERT_TRUE (until ([&] { return menu().getText() == "Other" && std::abs (values()["MidGain"] - 2.0) < 1.0e-4 && markPixels() == 0; }));
        product->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (until ([&] { return menu().getText() == c.preset && std::abs (values()["MidGain"] - c.midGain) < 1.0e-4; }))
            << menu().getText() << " " << values()["MidGain"];
        settle();

        if (c.marked)
            EXPECT_TRUE (until ([&] { return markPixels() > 10; })) << "the restored sound differs from the preset";
        else
            EXPECT_EQ (markPixels(), 0) << "the restored sound is the preset's";
    }
}

// A preset load starts the undo history afresh, whether the menu, the next button or a host's
// restore brings it: Ctrl+Z after it leaves the loaded sound as it is, and brings back no value
// of an edit made to the preset before.
TEST_F (ProductPresetSavingTest, CtrlZAfterAPresetLoadLeavesTheLoadedSound)
{
    enum Load
    {
        fromTheMenu,
        withTheNextButton,
        fromAHostsState
    };

    for (const auto load : { fromTheMenu, withTheNextButton, fromAHostsState })
    {
        SCOPED_TRACE ((int) load);
        open();

        // The mark of a changed sound goes once the load has ended.
        widget<juce::Slider> ("MidGain").setValue (9.0, juce::sendNotificationSync);
        ASSERT_TRUE (until ([&] { return markPixels() > 10; }));
        choose ("Tight Low End");
        ASSERT_TRUE (until ([&] { return menu().getText() == "Tight Low End" && std::abs (values()["LowGain"] + 6.0) < 1.0e-4 && markPixels() == 0; }));
        juce::MemoryBlock state;
        product->getStateInformation (state);

        const auto at = dialOf ("LowGain");
        ASSERT_TRUE (hand->drag (at, at.translated (0, -40)));
        ASSERT_TRUE (until ([&] { return values()["LowGain"] > -5.0; }));
        settle();
        ASSERT_EQ (undoSteps(), 1);

        if (load == fromTheMenu)
            choose ("Warm Body");
        else if (load == withTheNextButton)
            ASSERT_TRUE (hand->click (centreOf (*view().getWidgetFor ("NextPreset"))));
        else
            product->setStateInformation (state.getData(), (int) state.getSize());

        const auto expected = load == fromAHostsState ? "Tight Low End" : "Warm Body";
        ASSERT_TRUE (until ([&] { return menu().getText() == expected && markPixels() == 0; })) << menu().getText();
        settle();
        const auto loaded = values();

        ASSERT_TRUE (undoKey());
        settle();
        EXPECT_TRUE (same (values(), loaded)) << differences (values(), loaded);
        EXPECT_EQ (undoSteps(), 0);
    }
}

// The preset a restored state names is read for the mark from its file, which may be anything:
// a damaged one leaves the restored sound whole and the interface answering.
TEST_F (ProductPresetSavingTest, AStateNamingADamagedUserPresetRestoresItsSoundWhole)
{
    ASSERT_TRUE (saveOtherAndNamed());
    widget<juce::Slider> ("MidGain").setValue (-3.0, juce::sendNotificationSync);
    ASSERT_TRUE (until ([&] { return std::abs (values()["MidGain"] + 3.0) < 1.0e-4; }));
    juce::MemoryBlock state;
    product->getStateInformation (state);

    const auto named = getUserPresetDirectory().getChildFile ("Named.preset");
    const auto original = named.loadFileAsString();
    brindle::test::Mutator mutator (146150);

    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE (round);
        const auto damaged = mutator.mutate (original);
        ASSERT_TRUE (named.replaceWithData (damaged.getData(), damaged.getSize()));

        // A fresh instance with the other preset loaded.
        open();
        choose ("Other");
        ASSERT_TRUE (until ([&] { return menu().getText() == "Other" && std::abs (values()["MidGain"] - 2.0) < 1.0e-4; }));
        product->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (until ([&] { return std::abs (values()["MidGain"] + 3.0) < 1.0e-4; })) << values()["MidGain"];
    }
}

// A right-click on a knob's value offers learning as one on the knob does; the armed knob shows
// a ring round its dial until Escape stops the learning, and a controller then teaches nothing.
TEST_F (ProductEditingTest, TheArmedKnobShowsItUntilEscapeCancels)
{
    auto& knob = widget<NvSlider> ("MidGain");
    auto& table = *dynamic_cast<MidiControllerAutomationHandler*> (product->getMidiAutomationHandler());
    const auto ringColour = knob.findColour (juce::TextEditor::focusedOutlineColourId);
    const auto ringPixels = [&] {
        const auto image = knob.createComponentSnapshot (knob.getLocalBounds());
        int n = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getHeight(); ++x)
                if (const auto p = image.getPixelAt (x, y); std::abs (p.getRed() - ringColour.getRed()) + std::abs (p.getGreen() - ringColour.getGreen()) + std::abs (p.getBlue() - ringColour.getBlue()) < 40)
                    ++n;

        return n;
    };

    ASSERT_EQ (ringPixels(), 0);
    ASSERT_TRUE (hand->click (centreOf (valueLabelOf ("MidGain")), 3));
    ASSERT_TRUE (until ([] { return brindle::test::findMenuWindow() != nullptr; }));
    ASSERT_TRUE (brindle::test::pickMenuItem (1)) << "Learn MIDI CC";
    ASSERT_TRUE (until ([&] { return table.isLearning (knob.getProcessor(), knob.getParameterIndex()); }));
    EXPECT_TRUE (until ([&] { return ringPixels() > 40; })) << ringPixels();

    ASSERT_TRUE (hand->key ("Escape"));
    EXPECT_TRUE (until ([&] { return ! table.isLearning() && ringPixels() == 0; })) << ringPixels();
}
namespace
{
MidiLearnPanel* findLearnPanel (juce::Component& c)
{
    if (auto* p = dynamic_cast<MidiLearnPanel*> (&c))
        return p;

    for (auto* child : c.getChildren())
        if (auto* p = findLearnPanel (*child))
            return p;

    return nullptr;
}
} // namespace

// The "MIDI" switch shows the table of learned controllers over the bands, a row for each with
// the control it moves; the delete key on a row forgets that controller.
TEST_F (ProductEditingTest, TheLearnViewListsALearnedControllerAndForgetsIt)
{
    auto& knob = widget<NvSlider> ("MidGain");
    auto& table = *dynamic_cast<MidiControllerAutomationHandler*> (product->getMidiAutomationHandler());
    auto& tile = *view().getWidgetFor ("LearnTable");
    EXPECT_FALSE (tile.isVisible());

    knob.performLearnMenuItem (NvSlider::learnItem);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 64), 0);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    product->processBlock (block, midi);
    ASSERT_TRUE (until ([&] { return table.getMidiControllerNumber (knob.getProcessor(), knob.getParameterIndex()) == 21; }));

    ASSERT_TRUE (hand->click (centreOf (*view().getWidgetFor ("LearnView"))));
    ASSERT_TRUE (until ([&] { return tile.isShowing() && findLearnPanel (tile) != nullptr; }));
    auto& panel = *findLearnPanel (tile);
    ASSERT_TRUE (until ([&] { return panel.getNumRows() == 1; }));
    EXPECT_GT (panel.getBounds().getWidth(), 400);

    panel.deleteKeyPressed (0);
    EXPECT_TRUE (until ([&] { return table.getMidiControllerNumber (knob.getProcessor(), knob.getParameterIndex()) == -1 && panel.getNumRows() == 0; }));

    hand->pause();
    ASSERT_TRUE (hand->click (centreOf (*view().getWidgetFor ("LearnView"))));
    EXPECT_TRUE (until ([&] { return ! tile.isVisible(); }));
}

// The learn table hides the controls under it: what it shows stays the same while a knob under it
// turns.
TEST_F (ProductEditingTest, TheLearnTableHidesTheControlsUnderIt)
{
    auto& tile = *view().getWidgetFor ("LearnTable");
    ASSERT_TRUE (hand->click (centreOf (*view().getWidgetFor ("LearnView"))));
    ASSERT_TRUE (until ([&] { return tile.isShowing() && findLearnPanel (tile) != nullptr; }));
    settle();

    const auto area = editor->getLocalArea (&tile, tile.getLocalBounds());
    auto& knob = widget<juce::Slider> ("MidGain");
    ASSERT_TRUE (area.intersects (editor->getLocalArea (&knob, knob.getLocalBounds())));
    const auto before = editor->createComponentSnapshot (area);

    knob.setValue (knob.getMaximum(), juce::sendNotificationSync);
    settle();
    EXPECT_EQ (brindle::test::shareOfDifferentPixels (editor->createComponentSnapshot (area), before, 2), 0.0);
}
} // namespace
