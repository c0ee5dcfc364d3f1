/*
 * Runs table-driven cases that use a script component, or a widget's wrapper around one, on the
 * message thread while the module behind it is deleted. Each case adds a new script module, holds
 * on to one of its components and checks that the call works with the module in place. It then
 * repeats the call during the removal, and once more after a weak reference shows the module
 * deleted. The first test reads the outcome from a script global, so it has to run the message
 * loop, while the second compares the text that the call returns.
 */
#include "scripting/content/ContentKeys.h"
#include "scripting/content/ScriptComplexDataComponents.h"
#include "scripting/content/ScriptComponentTypes.h"
#include "scripting/content/ScriptMultipageDialog.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "scripting/content/views/TableWrapper.h"

#include "tests/support/MessageLoop.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace norvo::test
{
namespace
{
using ModuleGoesWhileShownTest = ContentTest;

// The message thread repaints a panel or sends a control's value, as a view does, while a builder
// deletes the panel's script module on its own thread: each call finds the module and its content
// whole or gone, what a call asks of the script while the module is there arrives, and a call
// once it is gone finds no content.
TEST_F (ModuleGoesWhileShownTest, ARepaintOrAValueSentWhileTheModuleGoesElsewhereFindsItsContentWholeOrGone)
{
    // Each row's callback has to leave 1 in Globals.arrived, because the loop below waits for
    // exactly that value.
    struct Case
    {
        const char* name;
        const char* onInit;
        const char* component;
        std::function<void (ScriptingApi::Content::ScriptComponent&)> send;
    };

    // The casts in these rows are to references, so a script that built another type of component
    // would throw std::bad_cast rather than send through a null pointer.
    const Case cases[] = {
        { "a panel's repaint", "const p = Content.addPanel(\"P\", 0, 0);\np.setPaintRoutine(function(g) { Globals.arrived = 1; });", "P",
          [] (ScriptingApi::Content::ScriptComponent& c) { dynamic_cast<ScriptingApi::Content::ScriptPanel&> (c).repaint(); } },
        { "a control's value", "const k = Content.addKnob(\"K\", 0, 0);\nk.setControlCallback(function(c, v) { Globals.arrived = v; });", "K",
          [] (ScriptingApi::Content::ScriptComponent& c) {
              // The callback copies v into arrived, so the value sent has to be 1: a value of 0.5
              // would be cast to 0 and the wait would run out.
              c.setValue (1.0);
              c.changed();
          } },
        { "a range slider's thumbs", "const r = Content.addKnob(\"R\", 0, 0);\nr.setControlCallback(function(c, v) { Globals.arrived = 1; });", "R",
          [] (ScriptingApi::Content::ScriptComponent& c) { dynamic_cast<ScriptingApi::Content::ScriptSlider&> (c).setRangeValuesFromInterface (0.25, 0.75); } },
        { "a viewport table's clicked cell",
          "const v = Content.addViewport(\"V\", 0, 0);\nv.setTableMode({});\nv.setTableColumns([{ ID: \"a\" }]);\nv.setTableRowData([{ a: 1 }]);\n"
          "v.setTableCallback(function(e) { Globals.arrived = 1; });",
          "V", [] (ScriptingApi::Content::ScriptComponent& c) { c.setValue (juce::Array<juce::var> { 0, 0 }); } },
        { "a slider pack's edit", "const s = Content.addSliderPack(\"S\", 0, 0);\ns.setControlCallback(function(c, v) { Globals.arrived = 1; });", "S",
          [] (ScriptingApi::Content::ScriptComponent& c) {
              // Calls the component's data event handler directly, so the case needs no slider
              // pack editor on screen.
              dynamic_cast<ScriptingApi::Content::ScriptSliderPack&> (c).onComplexDataEvent (ComplexDataUIUpdaterBase::EventType::ContentEdited, 0);
          } },
        { "a dialog's close", "const d = Content.addMultipageDialog(\"D\", 0, 0);\nd.set(\"visible\", true);\nd.setOnFinishCallback(function() { Globals.arrived = 1; });",
          "D", [] (ScriptingApi::Content::ScriptComponent& c) { dynamic_cast<ScriptingApi::Content::ScriptMultipageDialog&> (c).cancel(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The previous case left 1 here; without the reset this case's wait would end before its
        // own callback had run.
        mc.getGlobalVariableObject()->setProperty ("arrived", 0);
        auto& script = addScript ({ { JavascriptMidiProcessor::Callback::onInit, c.onInit } });
        // Held until the end of the case, because the component is still called after its module
        // has been deleted.
        const ScriptingApi::Content::ScriptComponent::Ptr shown (component (script, c.component));
        ASSERT_NE (shown, nullptr);
        // Taken while the module exists. The script reference dangles once the removal is done, so
        // from then on only this may be asked about the module.
        const juce::WeakReference<Processor> weak (&script);

        c.send (*shown);
        // Has to pass before the removal starts: it shows that the script and the call work, so
        // the calls that follow exercise a live path.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("arrived") == 1; }, 20000))
            << "the module is there: what the call asks for arrives";

        readWhileABuilderRemoves ([&] { midiChain().getHandler()->remove (&script, true); },
                                  [&] {
                                      // The send may only post work, so the short run of the
                                      // message loop lets that work be delivered during the
                                      // removal too.
                                      c.send (*shown);
                                      juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                                  });

        // The last send tests the state after deletion, so it must not start before the weak
        // reference reports the module gone.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return isDeleted (weak); }, 20000));
        c.send (*shown);
        // Runs whatever the last send posted while the component is still held, before its content
        // is checked.
        ASSERT_TRUE (brindle::test::deliverPostedMessages());
        EXPECT_EQ (shown->getContent(), nullptr) << "the module is gone, and its content with it";
    }
}

// A widget's wrapper kept past the interface's own view asks its component's content for a text
// or a font on the message thread while a builder deletes the module on its own thread: each call
// finds the module whole or gone, the script's answer arrives while it is there, and the widget's
// own answer once it is gone.
TEST_F (ModuleGoesWhileShownTest, AWidgetsCallWhileTheModuleGoesElsewhereFindsItsContentWholeOrGone)
{
    using Wrapper = ScriptCreatedComponentWrapper;
    namespace W = ScriptCreatedComponentWrappers;

    struct Case
    {
        const char* name;
        const char* onInit;
        const char* component;
        std::function<juce::String (Wrapper&)> ask;
        // What the call answers while the module is there, and once it is gone; null: anything.
        std::function<juce::String (Wrapper&)> answerOnceGone;
        const char* answerWhileThere;
    };

    // Passes the component's current font size back through the wrapper as if it had just changed.
    // The returned text is the same whatever the widget did, so these rows test that the call
    // completes.
    const auto fontChange = [] (Wrapper& w) {
        auto* sc = w.getScriptComponent();
        w.updateComponent (sc->getIndexFor (ContentKeys::fontSize), sc->getScriptObjectProperty (ContentKeys::fontSize));
        return juce::String();
    };
    const auto nothing = [] (Wrapper&) { return juce::String(); };

    const Case cases[] = {
        { "a slider's value popup", "const k = Content.addKnob(\"K\", 0, 0);\nk.setValuePopupFunction(function(v) { return \"script\"; });", "K",
          [] (Wrapper& w) { return w.getTextForValuePopup(); },
          [] (Wrapper& w) {
              // Works out the expected text from the slider's current value, so the test depends
              // on no particular number format.
              auto* s = dynamic_cast<juce::Slider*> (w.getComponent());
              return s->getTextFromValue (s->getValue());
          },
          "script" },
        { "a table's point popup", "const t = Content.addTable(\"T\", 0, 0);\nt.setTablePopupFunction(function(x, y) { return \"script\"; });", "T",
          [] (Wrapper& w) { return dynamic_cast<W::TableWrapper&> (w).getPopupTextFor (0.5f, 0.5f); },
          [] (Wrapper& w) { return dynamic_cast<W::TableWrapper&> (w).getEditor()->getPointText (0.5f, 0.5f); }, "script" },
        { "a combo box's font", "const c = Content.addComboBox(\"C\", 0, 0);", "C", fontChange, nothing, "" },
        { "a list viewport's font", "const v = Content.addViewport(\"V\", 0, 0);\nv.set(\"useList\", true);", "V", fontChange, nothing, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& script = addScript ({ { JavascriptMidiProcessor::Callback::onInit, c.onInit } });
        const ScriptingApi::Content::ScriptComponent::Ptr shown (component (script, c.component));
        ASSERT_NE (shown, nullptr);
        const juce::WeakReference<Processor> weak (&script);

        auto view = std::make_unique<ScriptContentComponent> (&script);
        // The component's index is looked up in the module's content, so the wrapper has to be
        // made before the removal. It is declared after the view and therefore destroyed before
        // it.
        const std::unique_ptr<Wrapper> kept (shown->createComponentWrapper (view.get(), content (script).getComponentIndex (shown.get())));
        ASSERT_NE (kept, nullptr);
        // The answer is returned directly, so no message loop has to run first, unlike in the test
        // above.
        EXPECT_EQ (c.ask (*kept), c.answerWhileThere) << "the module is there: the script answers";

        readWhileABuilderRemoves ([&] { midiChain().getHandler()->remove (&script, true); },
                                  [&] {
                                      // The answer is ignored: either the script's or the widget's
                                      // own can be right, depending on how far the removal has
                                      // got.
                                      c.ask (*kept);
                                      juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                                  });

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return isDeleted (weak); }, 20000));
        // Both sides ask the same kept widget. For the knob, the popup text has to change from
        // "script" to the slider's own text for its value.
        EXPECT_EQ (c.ask (*kept), c.answerOnceGone (*kept)) << "the module is gone: the widget answers";
        EXPECT_EQ (shown->getContent(), nullptr);
    }
}
} // namespace
} // namespace norvo::test
