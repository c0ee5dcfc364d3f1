#include "scripting/content/tests/ViewTestSupport.h"

#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/tests/NetworkEndUnderScriptLock.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/views/ComponentDragInfo.h"
#include "scripting/content/views/PanelWrapper.h"
#include "ui/css/widgets/BorderPanel.h"
#include "ui/toolkit/ScreenLimits.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
using Panel = ScriptingApi::Content::ScriptPanel;
using Wrapper = ScriptCreatedComponentWrappers::PanelWrapper;

class PanelWrapperTest : public ContentViewTest
{
protected:
    Panel* panel (const char* name) { return dynamic_cast<Panel*> (shownContent().getComponentWithName (name)); }
    Wrapper* panelWrapper (const char* name) { return dynamic_cast<Wrapper*> (wrapper (name)); }
    BorderPanel* borderPanel (const char* name) { return dynamic_cast<BorderPanel*> (widget (name)); }
    // Under the script lock: the scripting thread may be running a paint routine.
    int runs (const char* counter = "runs")
    {
        const juce::ScopedLock sl (mc.getScriptLock());
        return (int) eval (module(), counter);
    }

    // Waits for the paints queued before the call: a slow build can still have the paint that
    // the widget's creation asked for waiting on the scripting thread.
    void paintsQueuedSoFarHaveRun()
    {
        std::atomic<bool> reached { false };
        JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::LowPriorityCallbackExecution, &module(), [&reached] (JavascriptProcessor*) {
            reached = true;
            return juce::Result::ok();
        });
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return reached.load(); }, 10000));
    }

    // Repaint requests from a thread the kill-state handler knows as an audio thread.
    void repaintFromAudioThread (Panel& p, int times)
    {
        std::thread t ([&] {
            mc.getKillStateHandler().registerAudioThread();

            for (int i = 0; i < times; ++i)
                p.repaint();
        });
        t.join();
    }

    static juce::MouseEvent clickOn (juce::Component& c, juce::Point<float> where)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, where, now, 1, false);
    }

    // A thread that runs the dragging panel's drag() under the script lock, then sets done.
    std::thread dragOnScriptThread (int times, std::atomic<bool>& done)
    {
        return std::thread ([this, times, &done] {
            for (int i = 0; i < times; ++i)
            {
                const juce::ScopedLock sl (mc.getScriptLock());
                eval (module(), "drag()");
            }

            done.store (true);
        });
    }

    // drag() starts, redraws and asks about a drag; a redraw that found no drag, a target found
    // and an end that was valid or had a target are counted.
    static constexpr const char* draggingPanel = "Content.makeFrontInterface(300, 200);\n"
                                                 "var ends = 0, wrongEnds = 0, missedRedraws = 0, wrongTargets = 0;\n"
                                                 "const p = Content.addPanel(\"P\", 10, 10);\n"
                                                 "p.set(\"width\", 100); p.set(\"height\", 60);\n"
                                                 "const data = { paintRoutine: function(g, obj) { g.fillAll(0xFF0000FF); },\n"
                                                 "  dragCallback: function(valid, target) { ends++; if (valid || target != \"\") wrongEnds++; } };\n"
                                                 "function drag() {\n"
                                                 "  p.startInternalDrag(data);\n"
                                                 "  if (! Content.refreshDragImage()) missedRedraws++;\n"
                                                 "  if (typeof Content.getComponentUnderDrag() != \"undefined\") wrongTargets++;\n"
                                                 "}\n";

    static constexpr const char* countingPanel = "Content.makeFrontInterface(200, 100);\n"
                                                 "var runs = 0;\n"
                                                 "const p = Content.addPanel(\"P\", 10, 10);\n"
                                                 "p.set(\"width\", 50); p.set(\"height\", 40);\n"
                                                 "p.setPaintRoutine(function(g) { runs++; g.fillAll(0xFFFF0000); });\n";
};
} // namespace

// The stand's road: requests from an audio thread set a flag that the content's dispatcher
// turns into one paint per period; the paint's drawing shows at the panel's bounds.
TEST_F (PanelWrapperTest, AudioThreadRequestsPaintOncePerDispatcherPeriodAndTheDrawingShows)
{
    showInterface (countingPanel);
    deliverUpdates();
    ASSERT_NE (panel ("P"), nullptr);
    ASSERT_NE (borderPanel ("P"), nullptr);
    EXPECT_GE (runs(), 1) << "the widget's creation paints the panel";

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return pixelAt (35, 30) == juce::Colour (0xFFFF0000); }));
    EXPECT_EQ (pixelAt (5, 5), juce::Colour (0xff252525)) << "outside the panel";

    const int before = runs();
    repaintFromAudioThread (*panel ("P"), 2);
    deliverUpdates();
    EXPECT_EQ (runs(), before + 1) << "two requests in one period";

    repaintFromAudioThread (*panel ("P"), 1);
    deliverUpdates();
    repaintFromAudioThread (*panel ("P"), 1);
    deliverUpdates();
    EXPECT_EQ (runs(), before + 3) << "one request in each of two periods";

    EXPECT_DOUBLE_EQ (module().getScriptEngine()->maximumExecutionTime.inSeconds(), 15.0) << "the paint's 5 s limit ends with the paint";
}

// A child panel that is gone by the time its queued request comes up is skipped.
TEST_F (PanelWrapperTest, APanelDeletedAfterItsRequestIsSkipped)
{
    showInterface (juce::String (countingPanel) + "var childRuns = 0;\nvar child = p.addChildPanel();\n"
                   + "child.setPaintRoutine(function(g) { childRuns++; });\n");
    deliverUpdates();

    juce::WeakReference<ScriptingApi::Content::ScriptComponent> child (panel ("P")->getChildPanels().getFirst().get());
    ASSERT_NE (child.get(), nullptr);
    paintsQueuedSoFarHaveRun();
    const int before = runs ("childRuns");
    repaintFromAudioThread (*dynamic_cast<Panel*> (child.get()), 1);

    eval (module(), "child.removeFromParent()");
    eval (module(), "child = 0");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return child.get() == nullptr; })) << "the child is deleted";
    deliverUpdates();
    EXPECT_EQ (runs ("childRuns"), before);
}

// A child panel taken off its parent paints no more, though something else (a view that has
// not yet heard of the removal) still holds it when its queued request comes up. Such a child
// once ran its routine: the request held it too, and was skipped only when nothing else did.
TEST_F (PanelWrapperTest, AChildPanelTakenOffItsParentIsNotPaintedWhileAViewStillHoldsIt)
{
    showInterface (juce::String (countingPanel) + "var childRuns = 0;\nvar child = p.addChildPanel();\n"
                   + "child.setPaintRoutine(function(g) { childRuns++; });\n");
    deliverUpdates();

    ScriptingApi::Content::ScriptComponent::Ptr heldByAView (panel ("P")->getChildPanels().getFirst().get());
    ASSERT_NE (heldByAView, nullptr);
    paintsQueuedSoFarHaveRun();
    const int before = runs ("childRuns");
    repaintFromAudioThread (*dynamic_cast<Panel*> (heldByAView.get()), 1);

    eval (module(), "child.removeFromParent()");
    deliverUpdates();
    paintsQueuedSoFarHaveRun();
    EXPECT_EQ (runs ("childRuns"), before);

    dynamic_cast<Panel*> (heldByAView.get())->repaint();
    paintsQueuedSoFarHaveRun();
    EXPECT_EQ (runs ("childRuns"), before) << "a repaint asked for on the message thread";
}

// Only a panel that shows and has a pixel at the paint scale is painted.
TEST_F (PanelWrapperTest, PaintScaleAndVisibilityDecideWhetherThePanelIsPainted)
{
    struct Case
    {
        float global;
        bool highResolution;
        double width;
        float scale;
        bool paints;
    };

    for (const auto& c : { Case { 0.5f, false, 1.0, 0.5f, false }, Case { 0.5f, true, 1.0, 1.0f, true }, Case { 3.0f, false, 1.0, 2.0f, true },
                           Case { 3.0f, true, 1.0, 2.0f, true }, Case { 1.0f, false, 0.0, 1.0f, false } })
    {
        const auto scale = Panel::getPaintScale (c.global, c.highResolution);
        EXPECT_FLOAT_EQ (scale, c.scale) << c.global << (c.highResolution ? " high" : "");
        EXPECT_EQ (Panel::hasPixels (c.width, 10.0, scale), c.paints) << c.global << " " << c.width;
    }

    showInterface (juce::String (countingPanel) + "const hidden = Content.addPanel(\"H\", 0, 0);\nhidden.set(\"visible\", false);\n"
                   + "const flat = Content.addPanel(\"F\", 0, 0);\nflat.set(\"height\", 0);\n");
    deliverUpdates();
    EXPECT_TRUE (panel ("P")->shouldPaint());
    EXPECT_FALSE (panel ("H")->shouldPaint());
    EXPECT_FALSE (panel ("F")->shouldPaint());
}

// A paint routine that throws ends only its own job: the other panel's paint queued behind it
// in the same pass still runs, and the error reaches the console.
TEST_F (PanelWrapperTest, AFailingPaintRoutineDoesNotStopTheOtherPanelsPaints)
{
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "var good = 0;\n"
                   "const a = Content.addPanel(\"A\", 0, 0);\n"
                   "a.setPaintRoutine(function(g) { g.fillAll(0xFF000000); brokenPaintHelper(); });\n"
                   "const b = Content.addPanel(\"B\", 0, 0);\n"
                   "b.setPaintRoutine(function(g) { good++; g.fillAll(0xFF00FF00); });\n");
    deliverUpdates();
    ASSERT_NE (panel ("A"), nullptr);
    ASSERT_NE (panel ("B"), nullptr);
    const int before = runs ("good");

    // The loading thread queues paints for the scripting thread, which runs them in one pass.
    std::thread loader ([&] {
        mc.getKillStateHandler().setSampleLoadingThread (std::this_thread::get_id());
        panel ("A")->repaint();
        panel ("B")->repaint();
        mc.getKillStateHandler().setSampleLoadingThread ({});
    });
    loader.join();

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return runs ("good") == before + 1; })) << "B's paint was dropped";
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return consoleShows ("This expression is not a function"); }));
}

// A popup panel has its close button; a modal one shows over the dimmed view, and a click on
// the dimmed part closes it.
TEST_F (PanelWrapperTest, PopupPanelsCloseButtonOverlayAndClickToClose)
{
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "const plain = Content.addPanel(\"Plain\", 0, 0);\n"
                   "const pop = Content.addPanel(\"Pop\", 20, 20);\n"
                   "pop.set(\"width\", 80); pop.set(\"height\", 50);\n"
                   "pop.set(\"isPopupPanel\", true);\n"
                   "pop.setIsModalPopup(true);\n");
    deliverUpdates();

    auto* pop = borderPanel ("Pop");
    ASSERT_NE (pop, nullptr);
    pop->resized();
    EXPECT_TRUE (pop->closeButton.isVisible());
    EXPECT_EQ (pop->closeButton.getBounds(), juce::Rectangle<int> (56, 0, 24, 24));
    EXPECT_FALSE (borderPanel ("Plain")->closeButton.isVisible());
    EXPECT_FALSE (pop->isVisible()) << "a popup panel shows only as popup";

    eval (module(), "pop.showAsPopup(true)");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return view().getCurrentPopupPanel() == panel ("Pop"); }));
    auto& overlay = view().getPopupOverlay();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (pop->isVisible());
    EXPECT_GT (view().getIndexOfChildComponent (pop), view().getIndexOfChildComponent (&overlay));

    const auto dimmed = pixelAt (150, 90);
    EXPECT_NEAR (dimmed.getBrightness(), juce::Colour (0xff252525).getBrightness() * 0.4f, 0.02f) << "0x99000000 over the interface";

    overlay.mouseDown (clickOn (overlay, { 150.0f, 90.0f }));
    deliverUpdates();
    EXPECT_FALSE (panel ("Pop")->isShownAsPopup());
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (pop->isVisible());

    eval (module(), "pop.showAsPopup(true)");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return pop->isVisible(); }));
    pop->closeButton.triggerClick();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! pop->isVisible() && ! overlay.isVisible(); })) << "the close button closes it";
}

// A child panel made at run time and a knob whose parent is a panel show inside the panel's
// widget; a drag of the panel writes "x", then "y".
TEST_F (PanelWrapperTest, ChildPanelsAndChildComponentsShowInsideAndADragWritesXThenY)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const p = Content.addPanel(\"P\", 10, 10);\n"
                   "p.set(\"width\", 200); p.set(\"height\", 150);\n"
                   "const k = Content.addKnob(\"K\", 5, 5);\n"
                   "k.set(\"parentComponent\", \"P\");\n");
    deliverUpdates();

    auto* w = panelWrapper ("P");
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (widget ("K")->getParentComponent(), w->getComponent());

    eval (module(), "p.addChildPanel()");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return w->getNumChildWrappers() == 1; }));
    auto* child = w->getChildWrapper (0)->getComponent();
    EXPECT_EQ (child->getParentComponent(), w->getComponent());
    EXPECT_TRUE (child->isVisible());

    w->subComponentAdded (w->getChildWrapper (0)->getScriptComponent());
    EXPECT_EQ (w->getNumChildWrappers(), 1) << "the same child twice gives one widget";

    juce::StringArray order;
    struct Order : public juce::ValueTree::Listener
    {
        explicit Order (juce::StringArray& o) : names (o) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { names.add (id.toString()); }
        juce::StringArray& names;
    } listener (order);

    auto tree = panel ("P")->getPropertyTree();
    tree.addListener (&listener);
    w->boundsChanged ({ 40, 60, 200, 150 });
    tree.removeListener (&listener);
    EXPECT_EQ (order, juce::StringArray ({ "x", "y" }));
    EXPECT_EQ ((int) panel ("P")->getScriptObjectProperty (ContentKeys::x), 40);
    EXPECT_EQ ((int) panel ("P")->getScriptObjectProperty (ContentKeys::y), 60);
}

// Drags of the panel on the message thread while a script's thread holds the lock and lets go
// of a network, whose end waits for the message thread: their bounds are written once the lock
// is free, in order, so the last drag's stand.
TEST_F (PanelWrapperTest, DragsWhileAScriptsThreadEndsANetworkUnderTheLockWriteTheLastBounds)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const p = Content.addPanel(\"P\", 10, 10);\n");
    deliverUpdates();

    auto* w = panelWrapper ("P");
    ASSERT_NE (w, nullptr);

    ASSERT_TRUE (endNetworkUnderScriptLockWhile (mc, [w] {
        w->boundsChanged ({ 40, 60, 100, 50 });
        w->boundsChanged ({ 50, 70, 100, 50 });
    }));

    const auto at = [this] {
        auto* p = panel ("P");
        return juce::Point<int> ((int) p->getScriptObjectProperty (ContentKeys::x), (int) p->getScriptObjectProperty (ContentKeys::y));
    };

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return at() == juce::Point<int> (50, 70); })) << at().toString();
}

// A drag kept while a script's thread holds the lock, then the view goes on the message thread
// before the lock frees: the kept write is dropped and the panel stays where the script put it.
TEST_F (PanelWrapperTest, ADragKeptAsTheViewGoesIsDropped)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const p = Content.addPanel(\"P\", 10, 10);\n");
    deliverUpdates();

    auto* w = panelWrapper ("P");
    ASSERT_NE (w, nullptr);

    const auto at = [this] {
        auto* p = panel ("P");
        return juce::Point<int> ((int) p->getScriptObjectProperty (ContentKeys::x), (int) p->getScriptObjectProperty (ContentKeys::y));
    };

    ASSERT_TRUE (endNetworkUnderScriptLockWhile (mc, [&] {
        w->boundsChanged ({ 40, 60, 100, 50 });
        contentView.reset();
    }));

    EXPECT_TRUE (earlierKeptCallsHadTheirTurn());
    EXPECT_EQ (at(), juce::Point<int> (10, 10));
}

TEST_F (PanelWrapperTest, PopupMenuItemsDropBlankLines)
{
    EXPECT_EQ (Wrapper::parsePopupMenuItems ("a\n\n  \nb"), juce::StringArray ({ "a", "b" }));
}

//==============================================================================
// An internal drag: one at a time, the picture of "area" with an invisible source of its size,
// and the drag callback once, also when the view goes.
TEST_F (PanelWrapperTest, InternalDragsAreOneAtATimeAndTheScriptHearsTheirEndOnce)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "var ends = [];\n"
                   "const p = Content.addPanel(\"P\", 10, 10);\n"
                   "p.set(\"width\", 100); p.set(\"height\", 60);\n"
                   "const data = { area: [10, 10, 50, 20],\n"
                   "  paintRoutine: function(g, obj) { g.fillAll(0xFF0000FF); },\n"
                   "  dragCallback: function(valid, target) { ends.push((valid ? \"valid\" : \"invalid\") + \"|\" + target); } };\n");
    deliverUpdates();

    EXPECT_TRUE ((bool) eval (module(), "p.startInternalDrag({ paintRoutine: 5, dragCallback: 7 })"));
    EXPECT_EQ (view().getActiveDrag(), nullptr) << "a drag without callable functions is refused";

    eval (module(), "p.startInternalDrag(data)");
    auto* drag = view().getActiveDrag();
    ASSERT_NE (drag, nullptr);

    juce::var offered (eval (module(), "data"));
    EXPECT_FALSE (view().handleComponentDrag (0, panel ("P"), offered)) << "a second start is refused";

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return drag->getSourceProxy() != nullptr; }));
    EXPECT_EQ (drag->getSourceProxy()->getBounds(), juce::Rectangle<int> (10, 10, 50, 20));
    EXPECT_EQ (drag->getSourceProxy()->getParentComponent(), widget ("P"));
    EXPECT_FALSE (drag->getSourceProxy()->isVisible());
    EXPECT_EQ (drag->getDragImage().getBounds(), juce::Rectangle<int> (0, 0, 50, 20));
    EXPECT_EQ (drag->getDragImage().getPixelAt (25, 10), juce::Colour (0xFF0000FF));

    const juce::DragAndDropTarget::SourceDetails details (offered, widget ("P"), {});
    view().itemDropped (details);
    view().dragOperationEnded (details);
    EXPECT_EQ (view().getActiveDrag(), nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) eval (module(), "ends.length") >= 1; }));
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (eval (module(), "ends.join(\",\")").toString(), "invalid|") << "dropped once, ended once: one callback";
    EXPECT_EQ (eval (module(), "typeof Content.getComponentUnderDrag()").toString(), "undefined") << "no drag, no target";

    eval (module(), "p.startInternalDrag(data)");
    ASSERT_NE (view().getActiveDrag(), nullptr) << "a new drag after the end";
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return view().getActiveDrag()->getSourceProxy() != nullptr; }));
    view().getActiveDrag()->mouseUp (clickOn (*widget ("P"), {}));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return view().getActiveDrag() == nullptr; })) << "released before it could start";
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) eval (module(), "ends.length") == 2; }));
    EXPECT_EQ (eval (module(), "ends[1]").toString(), "invalid|");

    eval (module(), "p.startInternalDrag(data)");
    ASSERT_NE (view().getActiveDrag(), nullptr) << "and one after that";
    contentView.reset();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) eval (module(), "ends.length") == 3; })) << "the view's end tells the script";
    EXPECT_EQ (eval (module(), "ends[2]").toString(), "invalid|");
}

// A picture redrawn while the framework drag runs replaces the one the drag shows. The display is
// shared with other tests' windows, and a pointer event from one of them ends the framework's drag
// (its picture deletes itself): such an attempt is dropped and made again.
TEST_F (PanelWrapperTest, ARedrawnPictureReachesTheRunningDrag)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "var colour = 0xFF0000FF;\n"
                   "const p = Content.addPanel(\"P\", 10, 10);\n"
                   "p.set(\"width\", 100); p.set(\"height\", 60);\n"
                   "const data = { area: [0, 0, 50, 20],\n"
                   "  paintRoutine: function(g, obj) { g.fillAll(colour); },\n"
                   "  dragCallback: function(valid, target) {} };\n");
    deliverUpdates();

    view().addToDesktop (0);
    view().setVisible (true);
    auto* peer = view().getPeer();
    ASSERT_NE (peer, nullptr);

    // The framework starts a drag only for a mouse that drags: pressed, then moved well away.
    using Source = juce::MouseInputSource;
    const auto press = [&] (juce::Point<float> at, juce::ModifierKeys mods) {
        peer->handleMouseEvent (Source::InputSourceType::mouse, at, mods, Source::defaultPressure, 0.0f, (juce::int64) juce::Time::getMillisecondCounter());
    };

    juce::Component::SafePointer<juce::Component> shown;
    const auto centre = [&] { return shown != nullptr ? shown->createComponentSnapshot (shown->getLocalBounds(), true, 1.0f).getPixelAt (25, 10) : juce::Colour(); };
    bool redrawnWhileShown = false;

    for (int attempt = 0; attempt < 10 && ! redrawnWhileShown; ++attempt)
    {
        eval (module(), "colour = 0xFF0000FF");
        press ({ 30.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier);
        juce::Thread::sleep (20);
        press ({ 60.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier);
        ASSERT_TRUE (juce::Desktop::getInstance().getMainMouseSource().isDragging());

        eval (module(), "p.startInternalDrag(data)");
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return view().isDragAndDropActive(); }));

        // The framework's picture of the drag is the view's newest child.
        shown = view().getChildComponent (view().getNumChildComponents() - 1);
        ASSERT_NE (shown.getComponent(), nullptr);
        EXPECT_EQ (shown->getBounds().getWidth(), 50);
        const auto first = centre();

        eval (module(), "colour = 0xFFFF0000");
        EXPECT_TRUE ((bool) eval (module(), "Content.refreshDragImage()"));
        const bool redrawn = brindle::test::runMessageLoopUntil ([&] { return shown == nullptr || centre() == juce::Colour (0xFFFF0000); }, 2000);

        if (shown != nullptr)
        {
            EXPECT_EQ (first, juce::Colour (0xFF0000FF));
            EXPECT_TRUE (redrawn) << "still the first picture";
            redrawnWhileShown = true;
        }

        press ({ 60.0f, 50.0f }, juce::ModifierKeys::noModifiers);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! view().isDragAndDropActive() && view().getActiveDrag() == nullptr; }));
    }

    EXPECT_TRUE (redrawnWhileShown) << "the framework's drag never stayed up for a redraw";
    view().removeFromDesktop();
}

// Drag data that holds itself is refused with the error before any view copies it: no drag starts.
TEST_F (PanelWrapperTest, DragDataThatHoldsItselfStartsNoDrag)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const p = Content.addPanel(\"P\", 10, 10);\n"
                   "const data = { area: [10, 10, 50, 20], paintRoutine: function(g, obj) { g.fillAll(0xFF0000FF); },\n"
                   "  dragCallback: function(valid, target) {} };\n"
                   "data.self = data;\n");
    deliverUpdates();

    EXPECT_TRUE ((bool) eval (module(), "p.startInternalDrag(data)"));
    EXPECT_TRUE (consoleShows ("P: the drag data refers to itself"));
    EXPECT_EQ (view().getActiveDrag(), nullptr);
}

// A script starts, redraws and asks about drags on its own thread while the message thread
// ends them and rebuilds the view: every drag the view took hears its end once.
TEST_F (PanelWrapperTest, DragsFromTheScriptThreadThatTheMessageThreadEndsEachEndOnce)
{
    showInterface (draggingPanel);
    deliverUpdates();

    // Listed after the view: asked only for the starts the view refused.
    struct RefusedStarts : public ScriptingApi::Content::RebuildListener
    {
        void contentWasRebuilt() override {}

        bool handleComponentDrag (int action, ScriptingApi::Content::ScriptComponent*, juce::var&) override
        {
            if (action == 0)
                refused.fetch_add (1);

            return false;
        }

        std::atomic<int> refused { 0 };
    } refusedStarts;

    shownContent().addRebuildListener (&refusedStarts);
    constexpr int attempts = 300;
    std::atomic<bool> done { false };
    auto scriptThread = dragOnScriptThread (attempts, done);

    const juce::DragAndDropTarget::SourceDetails details ({}, nullptr, {});

    for (int i = 0; ! done.load(); ++i)
    {
        if (i % 2 == 0)
            view().dragOperationEnded (details);
        else
            view().itemDropped (details);

        if (i % 5 == 0)
            view().setNewContent (&shownContent());

        brindle::test::runMessageLoopFor (1);
    }

    scriptThread.join();
    view().dragOperationEnded (details);
    shownContent().removeRebuildListener (&refusedStarts);

    const int taken = attempts - refusedStarts.refused.load();
    EXPECT_GT (taken, 0);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return runs ("ends") >= taken; }));
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (runs ("ends"), taken) << "one end for every drag the view took";
    EXPECT_EQ (runs ("wrongEnds"), 0) << "no drag found a target nor a valid drop";
    EXPECT_EQ (runs ("wrongTargets"), 0);
}

// Views come and go on the message thread while a script starts, redraws and asks about drags on
// its own thread: the view that lives throughout keeps answering, and each view that took a drag
// hears its end once, whether it is taken off the list first or by its own end.
TEST_F (PanelWrapperTest, ViewsMadeAndDeletedWhileAScriptDragsAnswerWhileTheyLive)
{
    showInterface (draggingPanel);
    deliverUpdates();

    {
        const juce::ScopedLock sl (mc.getScriptLock());
        eval (module(), "p.startInternalDrag(data)");
    }

    ASSERT_NE (view().getActiveDrag(), nullptr) << "the lasting view holds a drag, so every redraw finds one";

    // The script drags until the passing views have taken a few drags: on a loaded machine the
    // message thread may make only a handful of views in a fixed number of drags.
    std::atomic<bool> done { false }, enough { false };
    auto scriptThread = std::thread ([this, &done, &enough] {
        for (int i = 0; i < 300 || ! enough.load(); ++i)
        {
            const juce::ScopedLock sl (mc.getScriptLock());
            eval (module(), "drag()");
        }

        done.store (true);
    });

    int counted = 0, uncounted = 0;
    const auto giveUp = juce::Time::getMillisecondCounter() + 60000;

    for (int i = 0; ! done.load(); ++i)
    {
        if (counted >= 3 || juce::Time::getMillisecondCounter() > giveUp)
            enough.store (true);

        auto passing = std::make_unique<ScriptContentComponent> (interfaceModule);
        brindle::test::runMessageLoopFor (1);

        if (i % 2 == 0)
        {
            // Off the list first: no drag can start on it after this returns.
            shownContent().removeRebuildListener (passing.get());
            counted += passing->getActiveDrag() != nullptr ? 1 : 0;
        }
        else
        {
            ++uncounted;
        }

        passing.reset();
    }

    scriptThread.join();
    EXPECT_NE (view().getActiveDrag(), nullptr) << "the lasting view's drag was never replaced";
    view().dragOperationEnded ({ {}, nullptr, {} });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return runs ("ends") >= 1 + counted; }));
    brindle::test::runMessageLoopFor (50);
    EXPECT_GT (counted, 0) << "the passing views took drags";
    EXPECT_GE (runs ("ends"), 1 + counted);
    EXPECT_LE (runs ("ends"), 1 + counted + uncounted) << "no drag ended twice";
    EXPECT_EQ (runs ("wrongEnds"), 0);
    EXPECT_EQ (runs ("missedRedraws"), 0) << "the lasting view's drag is found while it lives";
    EXPECT_EQ (runs ("wrongTargets"), 0);
}

// A stored tree with sizes and positions near the int range: the panel gets a border, a radius
// and bounds a screen can show, and the view draws it.
TEST_F (PanelWrapperTest, HostileSizesInAStoredTreeGiveThePanelWhatAScreenCanShow)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const p = Content.addPanel(\"P\", 10, 10);\n"
                   "p.set(\"width\", 200); p.set(\"height\", 150);\n");
    deliverUpdates();

    struct Case
    {
        const juce::Identifier& property;
        double value;
    };

    for (const auto& c : { Case { ContentKeys::borderSize, -2147483648.0 }, Case { ContentKeys::borderSize, 2147483648.0 },
                           Case { ContentKeys::borderRadius, 1073741824.0 }, Case { ContentKeys::borderRadius, -1073741824.0 },
                           Case { ContentKeys::x, -900000.0 }, Case { ContentKeys::width, 1000000.0 }, Case { ContentKeys::height, 999999.0 } })
    {
        auto stored = panel ("P")->getPropertyTree();
        const auto before = stored.getProperty (c.property);
        stored.setProperty (c.property, c.value, nullptr);
        shownContent().rebuildComponentsFromValueTree();
        deliverUpdates();

        auto* b = borderPanel ("P");
        ASSERT_NE (b, nullptr) << c.property.toString();
        EXPECT_TRUE (b->borderSize >= 0.0f && b->borderSize <= (float) maxScreenPixels) << c.property.toString() << ": " << b->borderSize;
        EXPECT_TRUE (b->borderRadius >= 0.0f && b->borderRadius <= (float) maxScreenPixels) << c.property.toString() << ": " << b->borderRadius;

        const auto bounds = b->getBounds();

        for (const auto v : { bounds.getX(), bounds.getY(), bounds.getRight(), bounds.getBottom() })
            EXPECT_LE (std::abs (v), (int) maxScreenPixels) << c.property.toString() << ": " << bounds.toString();

        juce::Image img (juce::Image::ARGB, 300, 200, true);
        juce::Graphics g (img);
        view().paintEntireComponent (g, false);

        stored = panel ("P")->getPropertyTree();
        stored.setProperty (c.property, before, nullptr);
    }
}
} // namespace norvo::test
