#include "engine/core/processors/FactoryType.h"
#include "engine/data/EditorRegistry.h"
#include "engine/modules/effects/MasterEffectProcessor.h"
#include "engine/modules/midi/MidiKeys.h"
#include "frontend/FrontendEditor.h"
#include "frontend/tests/CompiledInterface.h"
#include "panels/FloatingTile.h"
#include "panels/InterfaceContentPanel.h"
#include "panels/JSONEditor.h"
#include "panels/debug/BroadcasterDisplay.h"
#include "panels/debug/StackViewer.h"
#include "frontend/SuspendUpdater.h"
#include "engine/core/controller/LockFreeDispatcher.h"
#include "engine/core/controller/WorkerMessageLock.h"
#include "engine/core/tests/RemovalRace.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/CloneOptionComponent.h"
#include "patchgraph/editor/CombinerEditors.h"
#include "patchgraph/editor/PmaEditor.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/content/ScriptingApiContent.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "ui/toolkit/dataeditors/SliderPack.h"
#include "ui/toolkit/dataeditors/TableEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include <typeinfo>

namespace
{
using Editor = norvo::FrontendProcessorEditor;

// An undoable edit that changes nothing.
struct EmptyEdit : public juce::UndoableAction
{
    bool perform() override { return true; }
    bool undo() override { return true; }
};

// Counts the ticks of the controller's own timer.
struct CountingProcessor : public norvo::FrontendProcessor
{
    void beginUndoTransaction() override
    {
        ++ticks;
        FrontendProcessor::beginUndoTransaction();
    }

    int ticks = 0;
};

// A module with suspendable timers of its own: it notes every state it is told.
struct TimerWitness : public norvo::MasterEffectProcessor, public norvo::SuspendableTimer::Manager
{
    explicit TimerWitness (norvo::MainController* mc) : MasterEffectProcessor (mc, "TimerWitness")
    {
        finaliseEffectConstruction();
    }

    void suspendStateChanged (bool shouldBeSuspended) override { states.push_back (shouldBeSuspended); }

    juce::Identifier getType() const override { return "TimerWitness"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }
    void applyEffect (juce::AudioSampleBuffer&, int, int) override {}

    std::vector<bool> states;
};

TimerWitness& addWitness (norvo::FrontendProcessor& p)
{
    auto& chain = dynamic_cast<norvo::ModulatorSynth&> (*p.getMainSynthChain());
    auto* w = new TimerWitness (&p);
    EXPECT_TRUE (chain.getEffectChain().getHandler()->add (w, nullptr));
    return *w;
}

// A front interface script whose content has the given size (0 by 0: as the content starts).
norvo::ScriptingApi::Content& addFrontInterface (norvo::FrontendProcessor& p, int width, int height)
{
    auto& midiChain = dynamic_cast<norvo::ModulatorSynth&> (*p.getMainSynthChain()).getMidiProcessorChain();
    auto* factory = midiChain.getFactoryType();
    auto* script = dynamic_cast<norvo::JavascriptMidiProcessor*> (
        factory->createProcessor (factory->getProcessorTypeIndex (norvo::MidiTypeIds::ScriptProcessor), "Interface"));
    EXPECT_NE (script, nullptr);
    EXPECT_TRUE (midiChain.getHandler()->add (script, nullptr));
    script->setFrontInterface (true);

    auto& content = *dynamic_cast<norvo::ScriptingApi::Content*> (script->getScriptingContent());

    if (width > 0 && height > 0)
    {
        content.setWidth (width);
        content.setHeight (height);
    }

    return content;
}
} // namespace

TEST (FrontendEditor, SizingRules)
{
    EXPECT_EQ (Editor::getScaledSize (600, 400, 1.25f), juce::Rectangle<int> (750, 500));
    EXPECT_EQ (Editor::getScaledSize (601, 401, 0.85f), juce::Rectangle<int> (510, 340));

    EXPECT_FALSE (Editor::isUsableScaleFactor (0.2f));
    EXPECT_FALSE (Editor::isUsableScaleFactor (-1.0f));
    EXPECT_TRUE (Editor::isUsableScaleFactor (0.21f));

    struct Case
    {
        double displayScale;
        int usableHeight, editorHeight;
        bool fits;
    };

    const Case cases[] = {
        { 1.0, 1000, 961, true },  // a margin of 39 pixels
        { 1.0, 1000, 960, false }, // 40
        { 1.0, 500, 600, true },   // taller than the display
        { 2.0, 1000, 990, false }, // a scaled display is left alone
        { 1.0, 0, 0, false },      // no display
    };

    for (const auto& c : cases)
        EXPECT_EQ (Editor::needsDisplayFit (c.displayScale, c.usableHeight, c.editorHeight), c.fits)
            << c.displayScale << " " << c.usableHeight << " " << c.editorHeight;
}

// The interface is laid out at its own size in the holder; the editor is that size times the
// global scale and follows both.
TEST (FrontendEditor, TakesTheInterfaceSizeTimesTheScale)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    auto& content = addFrontInterface (processor, 600, 400);
    processor.setGlobalScaleFactor (1.25, juce::dontSendNotification);

    Editor editor (processor);
    EXPECT_EQ (editor.getLocalBounds(), juce::Rectangle<int> (750, 500));
    EXPECT_EQ (editor.getContentHolder().getBounds(), juce::Rectangle<int> (600, 400));
    EXPECT_EQ (editor.getContentHolder().getTransform().mat00, 1.25f);
    EXPECT_EQ (editor.getDebugLogStrip().getBounds(), juce::Rectangle<int> (0, 310, 600, 90));
    EXPECT_FALSE (editor.getDebugLogStrip().isVisible());

    // The interface lies below the overlay and the log strip, at the interface size.
    auto& holder = editor.getContentHolder();
    auto& panel = editor.getInterfacePanel();
    ASSERT_NE (panel.getContentView(), nullptr);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (600, 400));
    EXPECT_EQ (panel.getContentView()->getBounds(), juce::Rectangle<int> (600, 400));
    EXPECT_LT (holder.getIndexOfChildComponent (&panel), holder.getIndexOfChildComponent (&editor.getLoaderOverlay()));
    EXPECT_LT (holder.getIndexOfChildComponent (&panel), holder.getIndexOfChildComponent (&editor.getDebugLogStrip()));

    editor.applyScaleFactor (false, 0.2f);
    EXPECT_EQ (editor.getScaleFactor(), 1.25f);
    EXPECT_EQ (editor.getLocalBounds(), juce::Rectangle<int> (750, 500));

    processor.setGlobalScaleFactor (1.0, juce::sendNotificationSync);
    EXPECT_EQ (editor.getLocalBounds(), juce::Rectangle<int> (600, 400));

    content.setWidth (800);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return editor.getWidth() == 800; }));
    EXPECT_EQ (editor.getInterfaceBounds(), juce::Rectangle<int> (800, 400));
    EXPECT_EQ (editor.getContentHolder().getBounds(), juce::Rectangle<int> (800, 400));
    EXPECT_EQ (panel.getContentView()->getBounds(), juce::Rectangle<int> (800, 400));
    EXPECT_EQ (panel.getContentView()->getModule(), content.getProcessor());
}

// A scale whose editor size no int holds (a settings file's 1e30, Infinity) is ignored as one of
// 0.2 is: the editor keeps its scale and size.
TEST (FrontendEditor, AScaleNoEditorSizeHoldsIsIgnored)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    addFrontInterface (processor, 600, 400);
    processor.setGlobalScaleFactor (1.25, juce::dontSendNotification);
    Editor editor (processor);

    for (const float scale : { 1.0e30f, std::numeric_limits<float>::infinity(), 1.0e7f })
    {
        editor.applyScaleFactor (true, scale);
        EXPECT_EQ (editor.getScaleFactor(), 1.25f) << scale;
        EXPECT_EQ (editor.getLocalBounds(), juce::Rectangle<int> (750, 500)) << scale;
    }

    EXPECT_EQ (Editor::getScaledSize (std::numeric_limits<int>::max(), 400, 2.0f),
               juce::Rectangle<int> (std::numeric_limits<int>::max(), 800));
}

// An interface whose script never set its size has the content's own.
TEST (FrontendEditor, AnUnsizedInterfaceHasTheContentsSize)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    auto& content = addFrontInterface (processor, 0, 0);
    content.width = 640;
    content.height = 480;

    Editor editor (processor);
    EXPECT_EQ (editor.getLocalBounds(), juce::Rectangle<int> (640, 480));
}

// The editor is the content the host asks for; without an interface script it keeps its size.
TEST (FrontendEditor, ProcessorCreatesItWithoutAnInterface)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    ASSERT_TRUE (processor.hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<Editor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getLocalBounds(), juce::Rectangle<int>());
    EXPECT_EQ (dynamic_cast<Editor&> (*editor).getInterfacePanel().getContentView(), nullptr);
    EXPECT_EQ (processor.getSuspendUpdater().getNumOpenEditors(), 1);

    editor.reset();
    EXPECT_EQ (processor.getSuspendUpdater().getNumOpenEditors(), 0);
}

// Without a front interface the panel stays empty; once there is one it connects, and a view it
// has is kept.
TEST (FrontendEditor, InterfacePanelConnectsOnceThereIsAFrontInterface)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    norvo::FloatingTile tile (&processor, nullptr, juce::JSON::parse (R"({"Type":"InterfacePanel"})"));
    tile.setSize (300, 200);
    auto& panel = *dynamic_cast<norvo::InterfaceContentPanel*> (tile.getCurrentFloatingPanel());
    EXPECT_FALSE (panel.connectToScript());
    EXPECT_EQ (panel.getContentView(), nullptr);

    auto& content = addFrontInterface (processor, 300, 200);
    ASSERT_TRUE (panel.connectToScript());
    auto* view = panel.getContentView();
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getModule(), content.getProcessor());
    EXPECT_EQ (view->getBounds(), panel.getLocalBounds());
    EXPECT_TRUE (view->isVisible());

    EXPECT_TRUE (panel.connectToScript());
    EXPECT_EQ (panel.getContentView(), view);
}

// A script's builder announces under the message manager's lock that it deletes the interface,
// then deletes it on its own thread: an editor made between the two takes the size of the
// interface that stays and shows that one, and keeps nothing of the one going.
TEST (FrontendEditor, AnEditorMadeWhileABuilderDeletesTheInterfaceElsewhereTakesTheOneThatStays)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    auto* doomed = addFrontInterface (processor, 600, 400).getProcessor();
    auto& stays = addFrontInterface (processor, 300, 200);
    auto& midiChain = dynamic_cast<norvo::ModulatorSynth&> (*processor.getMainSynthChain()).getMidiProcessorChain();
    const juce::WeakReference<norvo::Processor> weak (doomed);

    std::atomic<bool> announced { false }, editorMade { false }, gone { false };
    std::thread builder ([&] {
        {
            const norvo::WorkerMessageLock mm;
            doomed->setMarkedForDeletion();
            doomed->sendDeleteMessage();
        }

        announced = true;

        // A builder's thread slower than the message thread from here on.
        while (! editorMade.load())
            std::this_thread::yield();

        midiChain.getHandler()->remove (doomed, true);
        gone = true;
    });

    const bool wasAnnounced = brindle::test::runMessageLoopUntil ([&] { return announced.load(); });
    auto editor = wasAnnounced ? std::make_unique<Editor> (processor) : nullptr;
    editorMade = true;
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return gone.load(); }));
    builder.join();
    ASSERT_TRUE (wasAnnounced);
    ASSERT_TRUE (norvo::test::isDeleted (weak));

    EXPECT_EQ (editor->getInterfaceBounds(), juce::Rectangle<int> (300, 200));
    EXPECT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (300, 200));
    auto* view = editor->getInterfacePanel().getContentView();
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getModule(), stays.getProcessor());
}

// An editor that goes leaves the size listeners of the interface that stays; one whose interface a
// builder deleted meanwhile leaves nothing of that one to touch.
TEST (FrontendEditor, AnEditorThatGoesLeavesTheInterfacesSizeListeners)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    auto& stays = addFrontInterface (processor, 300, 200);

    {
        Editor editor (processor);
        EXPECT_EQ (stays.interfaceSizeBroadcaster.getNumListeners(), 1);
        stays.setWidth (500);
    }

    EXPECT_EQ (stays.interfaceSizeBroadcaster.getNumListeners(), 0);

    auto editor = std::make_unique<Editor> (processor);
    EXPECT_EQ (editor->getInterfaceBounds(), juce::Rectangle<int> (500, 200));

    auto* doomed = stays.getProcessor();
    const juce::WeakReference<norvo::Processor> weak (doomed);
    std::atomic<bool> gone { false };
    std::thread builder ([&] {
        {
            const norvo::WorkerMessageLock mm;
            doomed->setMarkedForDeletion();
            doomed->sendDeleteMessage();
        }

        auto& midiChain = dynamic_cast<norvo::ModulatorSynth&> (*processor.getMainSynthChain()).getMidiProcessorChain();
        midiChain.getHandler()->remove (doomed, true);
        gone = true;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return gone.load(); }));
    builder.join();
    ASSERT_TRUE (norvo::test::isDeleted (weak));
    editor.reset();
}

// The first editor fills the registry, so a module's table and pack show in their editors.
TEST (FrontendEditor, OpeningItGivesTablesAndSliderPacksTheirEditors)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    norvo::SampleLookupTable::Ptr table (new norvo::SampleLookupTable());
    norvo::SliderPackData::Ptr pack (new norvo::SliderPackData());
    auto tableEditor = norvo::EditorRegistry::createEditor (table.get());
    auto packEditor = norvo::EditorRegistry::createEditor (pack.get());

    auto* te = dynamic_cast<norvo::TableEditor*> (tableEditor.get());
    auto* sp = dynamic_cast<norvo::SliderPack*> (packEditor.get());
    ASSERT_NE (te, nullptr);
    ASSERT_NE (sp, nullptr);
    EXPECT_EQ (te->getEditedTable(), table.get());
    EXPECT_EQ (sp->getData(), pack.get());
}

// The interface timers rest half a second after construction or after the last editor closed;
// an editor that opens in between keeps them running, and a second editor changes nothing.
TEST (FrontendEditor, InterfaceTimersRunOnlyWhileAnEditorIsOpen)
{
    brindle::test::ScratchHome home;
    CountingProcessor processor;
    auto& witness = addWitness (processor);
    auto& updater = processor.getSuspendUpdater();

    {
        Editor early (processor);
        brindle::test::runMessageLoopFor (700);
        EXPECT_TRUE (witness.states.empty()) << "an editor within 500 ms cancels the first suspension";
    }

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return updater.isSuspended(); }));
    EXPECT_EQ (witness.states, std::vector<bool> ({ true }));

    const int ticksWhileSuspended = processor.ticks;
    brindle::test::runMessageLoopFor (1100);
    EXPECT_EQ (processor.ticks, ticksWhileSuspended);

    auto first = std::make_unique<Editor> (processor);
    EXPECT_EQ (witness.states, std::vector<bool> ({ true, false })) << "the first editor resumes at once";
    // The controller's own timer wakes for an edit only.
    processor.getControlUndoManager()->perform (new EmptyEdit());
    brindle::test::runMessageLoopFor (1100);
    EXPECT_GT (processor.ticks, ticksWhileSuspended);

    auto second = std::make_unique<Editor> (processor);
    second.reset();
    EXPECT_EQ (updater.getNumOpenEditors(), 1);
    EXPECT_FALSE (updater.isSuspensionRequested());
    EXPECT_TRUE (typeid (juce::LookAndFeel::getDefaultLookAndFeel()) == typeid (juce::LookAndFeel_V3))
        << "the editors' look-and-feel stays while one is open";

    first.reset();
    EXPECT_TRUE (updater.isSuspensionRequested());
    brindle::test::runMessageLoopFor (200);
    first = std::make_unique<Editor> (processor);
    EXPECT_FALSE (updater.isSuspensionRequested());
    brindle::test::runMessageLoopFor (700);
    EXPECT_EQ (witness.states, std::vector<bool> ({ true, false })) << "reopened within 500 ms";

    first.reset();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return updater.isSuspended(); }));
    EXPECT_EQ (witness.states, std::vector<bool> ({ true, false, true }));
}

// While no editor is open the pooled UI updater's drawing clients rest, and the engine's own
// message-thread work (deferred calls, dispatched jobs) goes on; an editor brings the drawing back.
TEST (FrontendEditor, ClosedEditorsRestTheDrawingButNotTheEngineWork)
{
    struct DrawingClient : public norvo::PooledUIUpdater::SimpleTimer
    {
        using SimpleTimer::SimpleTimer;
        void timerCallback() override { ++ticks; }
        int ticks = 0;
    };

    struct DeferredCall : public norvo::LockfreeAsyncUpdater
    {
        using LockfreeAsyncUpdater::LockfreeAsyncUpdater;
        void handleAsyncUpdate() override { ++calls; }
        int calls = 0;
    };

    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    auto& updater = processor.getSuspendUpdater();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return updater.isSuspended(); }));

    DrawingClient drawing (processor.getGlobalUIUpdater(), true);
    DeferredCall deferred (&processor);
    std::atomic<int> jobsRun { 0 };

    for (int round = 0; round < 2; ++round)
    {
        deferred.triggerAsyncUpdate();
        std::thread ([&] { processor.getLockFreeDispatcher().dispatchOnMessageThread (processor.getMainSynthChain(), [&] (norvo::Dispatchable*) {
                               ++jobsRun;
                               return norvo::Dispatchable::Status::Done;
                           }); }).join();

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return deferred.calls == round + 1 && jobsRun.load() == round + 1; }));
        brindle::test::runMessageLoopFor (100);
    }

    EXPECT_EQ (drawing.ticks, 0) << "no drawing tick while suspended";

    Editor editor (processor);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return drawing.ticks > 0; })) << "an editor resumes the drawing";
}

// A state restore with no editor open runs with the timers going and asks for the suspension
// again afterwards.
TEST (FrontendEditor, StateRestoreResumesTheTimersWhileItRuns)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    auto& witness = addWitness (processor);
    auto& updater = processor.getSuspendUpdater();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return updater.isSuspended(); }));

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (witness.states, std::vector<bool> ({ true, false }));
    EXPECT_TRUE (updater.isSuspensionRequested());

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return updater.isSuspended(); }));
    EXPECT_EQ (witness.states, std::vector<bool> ({ true, false, true }));
}

// A host that restores the state on a thread of its own while the message thread's delay applies
// the suspension: the two agree on it, every state the modules hear is a change, and the last
// restore's request is applied.
TEST (FrontendEditor, RestoresFromAHostThreadAndTheSuspensionDelayAgree)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    auto& witness = addWitness (processor);
    auto& updater = processor.getSuspendUpdater();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return updater.isSuspended(); }));

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    std::atomic<bool> done { false };

    // Some restores come before the delay ends, some after it applied the suspension.
    std::thread host ([&] {
        for (int i = 0; i < 6; ++i)
        {
            processor.setStateInformation (state.getData(), (int) state.getSize());
            juce::Thread::sleep (i % 2 == 0 ? 100 : 560);
        }

        done = true;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done.load(); }, 30000));
    host.join();

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return updater.isSuspended(); }));
    EXPECT_TRUE (updater.isSuspensionRequested());
    ASSERT_GE (witness.states.size(), 3u);
    EXPECT_TRUE (witness.states.back());

    for (size_t i = 1; i < witness.states.size(); ++i)
        EXPECT_NE (witness.states[i], witness.states[i - 1]) << "state " << i;
}

// A compiled interface script's panels, data editors, viewport and web view have their widgets
// in the editor, and a panel's paint routine shows there.
TEST (FrontendEditor, ShowsTheScriptsPanelsDataEditorsViewportsAndWebViews)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    auto* script = brindle::test::compileInterface (processor, "Content.makeFrontInterface(400, 300);\n"
                                                               "const p = Content.addPanel(\"P\", 10, 10);\n"
                                                               "p.set(\"width\", 60); p.set(\"height\", 40);\n"
                                                               "p.setPaintRoutine(function(g) { g.fillAll(0xFFFF0000); });\n"
                                                               "const t = Content.addTable(\"T\", 100, 10);\n"
                                                               "const s = Content.addSliderPack(\"S\", 100, 120);\n"
                                                               "const w = Content.addAudioWaveform(\"W\", 200, 10);\n"
                                                               "const v = Content.addViewport(\"V\", 10, 200);\n"
                                                               "const web = Content.addWebView(\"Web\");\n");
    ASSERT_NE (script, nullptr);

    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    auto* view = editor->getInterfacePanel().getContentView();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (view = editor->getInterfacePanel().getContentView()) != nullptr; }));

    for (const auto* name : { "P", "T", "S", "W", "V", "Web" })
        EXPECT_NE (view->getWidgetFor (name), nullptr) << name;

    EXPECT_NE (dynamic_cast<norvo::TableEditor*> (view->getWidgetFor ("T")), nullptr);
    EXPECT_NE (dynamic_cast<norvo::SliderPack*> (view->getWidgetFor ("S")), nullptr);
    EXPECT_NE (dynamic_cast<juce::Viewport*> (view->getWidgetFor ("V")), nullptr);

    const auto red = [&] {
        return view->createComponentSnapshot ({ 40, 30, 1, 1 }, true, 1.0f).getPixelAt (0, 0) == juce::Colour (0xFFFF0000);
    };
    EXPECT_TRUE (brindle::test::runMessageLoopUntil (red)) << "the panel's drawing at its bounds";
}

// With the editor open, the interface script's debug list hands out the live views of its
// objects and the JSON view of its values.
TEST (FrontendEditor, OpeningItLetsTheScriptsDebugListHandOutItsViews)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    auto* script = brindle::test::compileInterface (processor, "Content.makeFrontInterface(400, 300);\n"
                                                               "const var f = Engine.createFixObjectFactory({\"a\": 0});\n"
                                                               "const var stack = f.createStack(4);\n"
                                                               "const var b = Engine.createBroadcaster({\"id\": \"b\", \"args\": [\"x\"]});\n"
                                                               "var list = [1, 2];\n"
                                                               "const var rm = Engine.getGlobalRoutingManager();\n");
    ASSERT_NE (script, nullptr);

    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);

    auto popupOf = [&] (const juce::String& name) -> std::unique_ptr<juce::Component> {
        for (int i = 0; i < script->getNumDebugListEntries(); ++i)
            if (auto e = script->getDebugListEntry (i); e != nullptr && e->getNameText() == name)
            {
                const auto now = juce::Time::getCurrentTime();
                const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                              editor.get(), editor.get(), now, {}, now, 2, false);
                return e->createPopupComponent (click, editor.get());
            }

        return nullptr;
    };

    EXPECT_NE (dynamic_cast<norvo::fixobj::Stack::Viewer*> (popupOf ("stack").get()), nullptr);
    EXPECT_NE (dynamic_cast<norvo::ScriptingObjects::ScriptBroadcaster::Display*> (popupOf ("b").get()), nullptr);

    auto routing = popupOf ("rm");
    ASSERT_NE (routing, nullptr);
    EXPECT_EQ (routing->getName(), "Global Routing Viewer");

    auto list = popupOf ("list");
    ASSERT_NE (dynamic_cast<norvo::JSONEditor*> (list.get()), nullptr);
    EXPECT_EQ (list->getName(), "Show Array: list");
}

// Opening the editor lets the logic and math nodes of a script's network hand out their own
// editors, and clone containers their header.
TEST (FrontendEditor, OpeningItLetsCombinerNodesHandOutTheirEditors)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    auto* script = brindle::test::compileInterface (processor, "const var net = Engine.createDspNetwork(\"net\");\n");
    ASSERT_NE (script, nullptr);
    auto* network = script->getActiveNetwork();
    ASSERT_NE (network, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    namespace Keys = patchgraph::NetworkKeys;
    const auto nodeOf = [network] (const juce::String& path, const juce::String& id) {
        juce::ValueTree tree (Keys::Node);
        tree.setProperty (Keys::ID, id, nullptr);
        tree.setProperty (Keys::FactoryPath, path, nullptr);
        tree.getOrCreateChildWithName (Keys::Nodes, nullptr);
        return network->createFromValueTree (false, tree, true);
    };

    const std::pair<const char*, const std::type_info&> editors[] = {
        { "control.logic_op", typeid (patchgraph::control::logic_op_editor) },
        { "control.minmax", typeid (patchgraph::control::minmax_editor) },
        { "control.intensity", typeid (patchgraph::control::intensity_editor) },
        { "control.blend", typeid (patchgraph::control::blend_editor) },
        { "control.bipolar", typeid (patchgraph::control::bipolar_editor) },
        { "control.pma", typeid (patchgraph::control::pma_editor<patchgraph::control::multilogic::pma>) },
        { "control.pma_unscaled", typeid (patchgraph::control::pma_editor<patchgraph::control::multilogic::pma_unscaled>) },
    };

    for (const auto& [path, type] : editors)
    {
        SCOPED_TRACE (path);
        auto* node = dynamic_cast<patchgraph::WrapperNode*> (nodeOf (path, juce::String (path).fromFirstOccurrenceOf (".", false, false)));
        ASSERT_NE (node, nullptr);
        std::unique_ptr<juce::Component> c (node->createExtraComponent (nullptr));
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (typeid (*c), type);
    }

    auto* clone = dynamic_cast<patchgraph::NodeContainer*> (nodeOf ("container.clone", "clone"));
    ASSERT_NE (clone, nullptr);
    std::unique_ptr<juce::Component> header (clone->createToolbarComponent());
    EXPECT_NE (dynamic_cast<patchgraph::CloneOptionComponent*> (header.get()), nullptr);
}

namespace
{
// What a standalone application's window holds: a strip on top and the editor under it, the
// holder following the editor's size and giving it what the window gives the holder.
struct EditorHolder : public juce::Component, public juce::ComponentListener
{
    explicit EditorHolder (Editor& e) : editor (e)
    {
        addAndMakeVisible (editor);
        editor.addComponentListener (this);
        componentMovedOrResized (editor, false, true);
    }

    ~EditorHolder() override { editor.removeComponentListener (this); }

    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        const juce::ScopedValueSetter<bool> scope (following, true);
        setSize (editor.getWidth(), editor.getHeight() + strip);
    }

    void resized() override
    {
        if (following)
            editor.setTopLeftPosition (0, strip);
        else
            editor.setBoundsConstrained (getLocalBounds().withTrimmedTop (strip));
    }

    static constexpr int strip = 30;
    Editor& editor;
    bool following = false;
};
} // namespace

// A window of fixed size around the editor takes the editor's size back when it is resized by
// hand, instead of showing the interface in a corner of a black field, and a zoom that would
// push it over the display's edge moves it back onto the display.
TEST (FrontendEditor, AFixedWindowKeepsTheEditorsSizeAndAZoomKeepsItOnTheDisplay)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    auto& content = addFrontInterface (processor, 0, 0);
    content.width = 400;
    content.height = 300;

    Editor editor (processor);
    EditorHolder holder (editor);
    juce::DocumentWindow window ("Editor", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (false);
    window.setContentNonOwned (&holder, true);
    window.setResizable (false, false);
    window.setVisible (true);

    const auto contentSize = [&] { return window.getContentComponent()->getBounds().getBottomRight(); };
    const auto expected = window.getContentComponent()->getPosition() + juce::Point<int> (400, 300 + EditorHolder::strip);
    ASSERT_EQ (contentSize(), expected);

    window.setSize (900, 800);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, EditorHolder::strip, 400, 300));
    EXPECT_EQ (contentSize(), expected) << "the window takes the editor's size back";

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;
    window.setTopLeftPosition (area.getRight() - 500, area.getBottom() - 400);
    editor.applyScaleFactor (false, 1.5f);
    ASSERT_EQ (editor.getWidth(), 600);
    EXPECT_TRUE (area.contains (window.getScreenBounds())) << window.getScreenBounds().toString() << " in " << area.toString();
}
