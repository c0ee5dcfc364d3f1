#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/WorkerMessageLock.h"
#include "patchgraph/core/DspNetwork.h"
#include "engine/data/FilterGraph.h"
#include "patchgraph/editor/KeyboardPopup.h"
#include "patchgraph/editor/ContainerComponent.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/NetworkEditorWindow.h"
#include "patchgraph/editor/ParameterSlider.h"
#include "patchgraph/editor/RangeComponent.h"
#include "tests/support/PopupMenus.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/ToolRun.h"
#include "tests/support/WindowInput.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/toolkit/dialogs/TooltipBar.h"
#include "tests/support/MessageLoop.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "tools/workbench/Workbench.h"
#include "panels/FloatingTile.h"
#include "panels/InterfaceContentPanel.h"
#include "panels/JSONEditor.h"
#include "panels/debug/BroadcasterDisplay.h"
#include "panels/tests/PanelTestSupport.h"
#include "scripting/api/tests/FirstFrontInterface.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <cmath>
#include <optional>
#include <thread>
#include <typeinfo>

namespace norvo::workbench
{
namespace
{
using norvo::test::click;
using norvo::test::mouseEvent;

template <typename T>
T* findChild (
    juce::Component& root, const std::function<bool (T&)>& matches = [] (T&) { return true; })
{
    for (auto* c : root.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (c); t != nullptr && matches (*t))
            return t;

        if (auto* inner = findChild<T> (*c, matches))
            return inner;
    }

    return nullptr;
}

class WorkbenchTest : public ::testing::Test
{
protected:
    static WorkbenchOptions offline()
    {
        WorkbenchOptions o;
        o.useDevice = false;
        return o;
    }

    WorkbenchTest() : workbench (offline()), view (workbench)
    {
        view.addToDesktop (0);
        view.setVisible (true);
        brindle::test::runMessageLoopFor (100);
    }

    ~WorkbenchTest() override { view.removeFromDesktop(); }

    patchgraph::DspNetwork& network() { return *view.getShownNetwork(); }
    patchgraph::DspNetworkGraph& graph() { return *view.getNetworkPanel()->getEditor()->getGraph(); }

    // The loudness of a 1 kHz tone through the product, after the controls settled.
    double renderLevel() { return renderLevel (workbench, phase); }

    static double renderLevel (Workbench& through, juce::int64& phase)
    {
        juce::AudioSampleBuffer b (2, WorkbenchAudio::offlineBlockSize);
        double sum = 0.0;

        for (int block = 0; block < 40; ++block)
        {
            for (int i = 0; i < b.getNumSamples(); ++i)
                for (int c = 0; c < 2; ++c)
                    b.setSample (c, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) (phase + i) / WorkbenchAudio::offlineSampleRate));

            phase += b.getNumSamples();
            through.getAudio().render (b);

            if (block >= 30)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    sum += (double) (b.getSample (0, i) * b.getSample (0, i));
        }

        return sum;
    }

    // Whether the network's tree, which the audio path is built from, holds the node.
    bool hasNode (const juce::String& id) { return countNodes (network().getValueTree(), id) > 0; }

    static int countNodes (const juce::ValueTree& tree, const juce::String& id = {})
    {
        int n = tree.hasType (patchgraph::NetworkKeys::Node) && (id.isEmpty() || tree[patchgraph::NetworkKeys::ID].toString() == id) ? 1 : 0;

        for (const auto& child : tree)
            n += countNodes (child, id);

        return n;
    }
    // Whether a click at the component's centre reaches it, or a part of it.
    bool reachable (juce::Component& c)
    {
        auto* hit = c.isShowing() ? view.getComponentAt (view.getLocalPoint (&c, c.getLocalBounds().getCentre())) : nullptr;
        return hit == &c || c.isParentOf (hit);
    }

    // The knobs inside the component that a click at their centre reaches.
    juce::Array<patchgraph::ParameterSlider*> reachableKnobs (juce::Component& in)
    {
        juce::Array<patchgraph::ParameterSlider*> knobs;

        for (auto* child : in.getChildren())
        {
            if (auto* k = dynamic_cast<patchgraph::ParameterSlider*> (child); k != nullptr && reachable (*k))
                knobs.add (k);

            knobs.addArray (reachableKnobs (*child));
        }

        return knobs;
    }

    // The id of a node in view whose header and two knobs of its own a click reaches.
    juce::String nodeInView()
    {
        std::function<juce::String (juce::Component&)> find = [&] (juce::Component& c) -> juce::String {
            for (auto* child : c.getChildren())
            {
                if (auto* n = dynamic_cast<patchgraph::NodeComponent*> (child); n != nullptr && n->getNode() != nullptr && reachable (n->getHeader())
                                                                                && dynamic_cast<patchgraph::ContainerComponent*> (n) == nullptr && reachableKnobs (*n).size() >= 2)
                    return n->getNode()->getId();

                if (auto id = find (*child); id.isNotEmpty())
                    return id;
            }

            return {};
        };

        return find (graph());
    }

    // The interface's tile, with layout mode switched on from the bar.
    FloatingTile* interfaceTileInLayoutMode()
    {
        view.getLayoutModeSwitch().triggerClick();

        if (! brindle::test::runMessageLoopUntil ([this] { return view.getRootTile().isLayoutModeEnabled(); }))
            return nullptr;

        auto* interface = findChild<InterfaceContentPanel> (view.getRootTile());
        return interface != nullptr ? interface->getParentShell() : nullptr;
    }

    // The peak's gain, as the network's root drives it.
    patchgraph::Parameter& peakGain() { return *network().getRootNode()->getParameterFromName ("MidGain"); }

    const brindle::test::ScratchHome home;
    Workbench workbench;
    WorkbenchComponent view;
    juce::int64 phase = 0;
};
} // namespace

// One window: the interface, the editor of the product's network, the console and the script's
// entries.
TEST_F (WorkbenchTest, OneWindowHoldsTheInterfaceTheNetworkEditorAndTheDebugger)
{
    EXPECT_TRUE (workbench.getErrors().isEmpty()) << workbench.getErrors().joinIntoString ("\n");

    auto* interface = findChild<InterfaceContentPanel> (view.getRootTile());
    ASSERT_NE (interface, nullptr);
    EXPECT_NE (interface->getContentView(), nullptr);

    ASSERT_NE (view.getShownNetwork(), nullptr);
    EXPECT_EQ (view.getShownNetwork()->getId(), "script_fx1");
    ASSERT_NE (view.getNetworkPanel()->getEditor(), nullptr);
    EXPECT_NE (view.getNetworkPanel()->getEditor()->getGraph(), nullptr);

    auto* watch = view.getWatchPanel();
    ASSERT_NE (watch, nullptr);
    watch->refresh();
    EXPECT_GE (watch->findRow ("bands"), 0);
    EXPECT_GE (watch->findRow ("bandWatcher"), 0);
    EXPECT_NE (view.getConsolePanel(), nullptr);
}

// A knob of the network editor, moved with the mouse, changes what the running product plays.
TEST_F (WorkbenchTest, AKnobMovedInTheNetworkEditorChangesTheSound)
{
    const auto before = renderLevel();

    auto* knob = findChild<patchgraph::ParameterSlider> (graph(), [] (patchgraph::ParameterSlider& s) {
        return s.getParameter() != nullptr && s.getParameter()->getId() == "MidGain";
    });
    ASSERT_NE (knob, nullptr);
    const auto valueBefore = knob->getParameter()->getValue();

    const auto centre = knob->getLocalBounds().getCentre().toFloat();
    const auto drag = centre.translated (0.0f, -120.0f);
    knob->mouseDown (mouseEvent (*knob, centre, juce::ModifierKeys::leftButtonModifier, centre));
    knob->mouseDrag (mouseEvent (*knob, drag, juce::ModifierKeys::leftButtonModifier, centre));
    knob->mouseUp (mouseEvent (*knob, drag, {}, centre));

    EXPECT_GT (knob->getParameter()->getValue(), valueBefore + 3.0);
    const auto after = renderLevel();
    EXPECT_GT (after, before * 1.5) << "a boost at the tone's frequency";
}

// A node deleted with the key command leaves the audio path; with the editor's undo switched on,
// ctrl+Z brings it back.
TEST_F (WorkbenchTest, ANodeDeletedWithTheKeyGoesFromTheAudioAndUndoBringsItBack)
{
    peakGain().setValueSync (12.0);
    const auto boosted = renderLevel();

    view.getUndoSwitch().triggerClick();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return network().getUndoManager() != nullptr; }));

    network().addToSelection (network().getNodeWithId ("mid_band"), {});
    EXPECT_TRUE (graph().keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return ! hasNode ("mid_band"); }));
    EXPECT_LT (renderLevel(), boosted / 1.5) << "the boost went with the node";

    EXPECT_TRUE (graph().keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return hasNode ("mid_band"); }));
    EXPECT_NEAR (renderLevel(), boosted, boosted * 0.1);
}

// One drag of a network knob is one undo step, even when the editor's step clock ticks in the
// middle of it: ctrl+Z takes it back to where the drag began and no further, and ctrl+Y and
// ctrl+shift+Z bring it back.
TEST_F (WorkbenchTest, OneDragOfANetworkKnobIsOneUndoStepAndBothRedoKeysBringItBack)
{
    view.getUndoSwitch().triggerClick();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return network().getUndoManager() != nullptr; }));
    view.toFront (true);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return view.getPeer()->isFocused(); }));

    auto* knob = findChild<patchgraph::ParameterSlider> (graph(), [] (patchgraph::ParameterSlider& s) {
        return s.getParameter() != nullptr && s.getParameter()->getId() == "MidGain";
    });
    ASSERT_NE (knob, nullptr);
    const auto value = [knob] { return (double) knob->getParameter()->getTreeWithValue()[patchgraph::NetworkKeys::Value]; };

    // An edit just before the drag, inside the same tick of the clock.
    network().timerCallback();
    knob->setValue (2.0, juce::sendNotificationSync);
    ASSERT_EQ (value(), 2.0);

    const auto centre = knob->getLocalBounds().getCentre().toFloat();
    knob->mouseDown (mouseEvent (*knob, centre, juce::ModifierKeys::leftButtonModifier, centre));
    knob->mouseDrag (mouseEvent (*knob, centre.translated (0.0f, -30.0f), juce::ModifierKeys::leftButtonModifier, centre));
    network().timerCallback();
    knob->mouseDrag (mouseEvent (*knob, centre.translated (0.0f, -60.0f), juce::ModifierKeys::leftButtonModifier, centre));
    knob->mouseUp (mouseEvent (*knob, centre.translated (0.0f, -60.0f), {}, centre));
    const auto dragged = value();
    ASSERT_GT (dragged, 3.0);

    graph().grabKeyboardFocus();
    brindle::test::XHand hand (view);

    for (const auto& redo : brindle::test::redoChords)
    {
        SCOPED_TRACE (redo.keyName);
        ASSERT_TRUE (hand.key ("z", brindle::test::XHand::control));
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return value() != dragged; }));
        brindle::test::runMessageLoopFor (100);
        EXPECT_EQ (value(), 2.0) << "back to where the drag began";

        ASSERT_TRUE (hand.key (redo.keyName, redo.modifiers));
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return value() == dragged; })) << value();
    }
}

// Every field opened for typing, in the interface and in the network editor, ends when the mouse
// goes down anywhere else in the window, on the interface's bar, a knob, the network's canvas or
// another knob of the node: none stays open with the keys.
TEST_F (WorkbenchTest, EveryTypingFieldEndsOnAClickElsewhereInTheWindow)
{
    view.toFront (true);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return view.getPeer()->isFocused(); }));

    auto& content = *findChild<InterfaceContentPanel> (view.getRootTile())->getContentView();
    auto* midFreq = dynamic_cast<juce::Slider*> (content.getWidgetFor ("MidFreq"));
    auto* presets = dynamic_cast<juce::ComboBox*> (content.getWidgetFor ("Preset"));
    ASSERT_NE (midFreq, nullptr);
    ASSERT_NE (presets, nullptr);
    auto* valueBox = findChild<juce::Label> (*midFreq);
    ASSERT_NE (valueBox, nullptr);

    // The whole network in view, and a node of it looked up at each use: a rename lays the
    // network's nodes out again.
    view.getNetworkPanel()->getEditor()->getViewport().zoomToFitContent();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return nodeInView().isNotEmpty(); }));
    const auto id = nodeInView();
    const auto node = [&] {
        return findChild<patchgraph::NodeComponent> (graph(), [&] (patchgraph::NodeComponent& c) { return c.getNode() != nullptr && c.getNode()->getId() == id; });
    };
    // The knobs of the node the window hands a click at their centre to: the last one is clicked.
    const auto knobs = [&] { return node() != nullptr ? reachableKnobs (*node()) : juce::Array<patchgraph::ParameterSlider*>(); };
    ASSERT_NE (node(), nullptr);
    ASSERT_GE (knobs().size(), 2);

    const auto shownEditorIn = [] (juce::Component& c) { return findChild<juce::TextEditor> (c, [] (juce::TextEditor& e) { return e.isShowing(); }); };
    const auto inView = [this] (juce::Component& c, juce::Point<int> p) { return view.getLocalPoint (&c, p); };

    const struct
    {
        const char* field;
        std::function<void()> open;
        std::function<juce::TextEditor*()> editor;
    } fields[] = {
        { "the interface knob's value box", [&] { brindle::test::XHand (view).click (inView (*valueBox, valueBox->getLocalBounds().getCentre())); },
          [&] { return valueBox->getCurrentTextEditor(); } },
        { "the preset name field",
          [&] {
              // The bar names the preset again once the last choice was taken.
              brindle::test::runMessageLoopUntil ([&] { return presets->getText() != "Save..."; });

              for (int i = 0; i < presets->getNumItems(); ++i)
                  if (presets->getItemText (i) == "Save...")
                      presets->setSelectedItemIndex (i, juce::sendNotificationSync);
          },
          [&] { return shownEditorIn (content); } },
        { "a network node's name", [&] { node()->getHeader().setShowRenameLabel (true); },
          [&] { return node() != nullptr ? node()->getHeader().getRenameEditor() : nullptr; } },
    };

    // Places elsewhere, near and far from each field: the interface's bar under its strip, a knob
    // of the interface, a bare spot of the network's canvas and a knob of the node.
    const auto bar = inView (content, { 8, content.getHeight() - 8 });
    std::optional<juce::Point<int>> canvas;

    for (int y = 0; y < view.getHeight() && ! canvas; y += 6)
        for (int x = 0; x < view.getWidth() && ! canvas; x += 6)
            if (view.getComponentAt (juce::Point<int> (x, y)) == &graph())
                canvas = juce::Point<int> (x, y);

    ASSERT_TRUE (canvas.has_value());

    const struct
    {
        const char* place;
        juce::Point<int> at;
    } places[] = { { "the interface's bar", bar },
                   { "another interface knob", inView (*content.getWidgetFor ("LowGain"), content.getWidgetFor ("LowGain")->getLocalBounds().getCentre()) },
                   { "the network's canvas", *canvas },
                   { "another knob of the node", inView (*knobs().getLast(), knobs().getLast()->getLocalBounds().getCentre()) } };

    for (const auto& f : fields)
    {
        for (const auto& p : places)
        {
            SCOPED_TRACE (juce::String (f.field) + ", a click on " + p.place);
            f.open();
            juce::TextEditor* e = nullptr;
            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (e = f.editor()) != nullptr && e->isShowing() && e->hasKeyboardFocus (false); }))
                << "not open with the keys: " << (e != nullptr) << " " << (e != nullptr && e->isShowing()) << ", the keyboard with " << [] {
                       const auto* focused = juce::Component::getCurrentlyFocusedComponent();
                       return focused != nullptr ? typeid (*focused).name() : "nobody";
                   }();
            brindle::test::XHand hand (view);
            ASSERT_TRUE (hand.type ("12"));
            hand.pause();
            ASSERT_TRUE (hand.click (p.at));
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return f.editor() == nullptr || ! f.editor()->isShowing(); }))
                << "still open; the keyboard with " << [] {
                       const auto* focused = juce::Component::getCurrentlyFocusedComponent();
                       return focused != nullptr ? typeid (*focused).name() : "nobody";
                   }()
                << "; " << brindle::test::describePointer();

            // A field left open is closed for the next one.
            if (auto* left = f.editor())
                left->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));

            brindle::test::runMessageLoopUntil ([&] { return f.editor() == nullptr; });
            hand.pause();
        }
    }
}

// A menu opened by a real click stays open in a window that has never had the keyboard, as on a
// fresh display: the toolkit closes a menu by itself while no window of the process has had the
// keys, so the click that opens it gives the window the keys, as a press on any control does.
// One menu a process: once a window of it had the keys, the toolkit takes the process to have them.
class WorkbenchMenuTest : public WorkbenchTest, public ::testing::WithParamInterface<int>
{
};

TEST_P (WorkbenchMenuTest, OpenedByAClickStaysOpenInAWindowThatNeverHadTheKeyboard)
{
    auto& content = *findChild<InterfaceContentPanel> (view.getRootTile())->getContentView();
    view.getNetworkPanel()->getEditor()->getViewport().zoomToFitContent();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return nodeInView().isNotEmpty(); }));
    const auto id = nodeInView();
    auto* node = findChild<patchgraph::NodeComponent> (graph(), [&] (patchgraph::NodeComponent& c) { return c.getNode() != nullptr && c.getNode()->getId() == id; });
    ASSERT_NE (node, nullptr);
    auto* knob = reachableKnobs (*node).getFirst();

    const auto centreOf = [this] (juce::Component& c) { return view.getLocalPoint (&c, c.getLocalBounds().getCentre()); };

    const struct
    {
        const char* menu;
        std::function<juce::Point<int>()> at;
        unsigned int button;
    } menus[] = {
        { "the preset menu", [&] { return centreOf (*content.getWidgetFor ("Preset")); }, 1 },
        { "the interface knob's menu", [&] { return centreOf (*content.getWidgetFor ("MidGain")); }, 3 },
        { "a network node's menu", [&] { return centreOf (node->getHeader()); }, 3 },
        { "a network knob's range menu",
          [&] {
              knob->showRangeComponent (false);
              auto* range = knob->getRangeComponent();
              brindle::test::runMessageLoopUntil ([&] { return range != nullptr && ! range->isTimerRunning(); });
              return range != nullptr ? centreOf (*range) : juce::Point<int>();
          },
          3 },
    };

    const auto& m = menus[GetParam()];
    SCOPED_TRACE (m.menu);
    ASSERT_FALSE (juce::Process::isForegroundProcess()) << "the process had the keys before the click";

    brindle::test::XHand hand (view);
    ASSERT_TRUE (hand.click (m.at(), m.button));
    juce::Component* shown = nullptr;
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (shown = brindle::test::findMenuWindow()) != nullptr && shown->isShowing(); }));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([] { return juce::Process::isForegroundProcess() || brindle::test::findMenuWindow() == nullptr; }));

    // Past the menu's own looks at whether the process has the keys, a few of its ticks.
    brindle::test::runMessageLoopFor (400);
    EXPECT_NE (brindle::test::findMenuWindow(), nullptr) << "the menu closed by itself; " << brindle::test::describePointer();
    juce::PopupMenu::dismissAllActiveMenus();
}

INSTANTIATE_TEST_SUITE_P (EachMenu, WorkbenchMenuTest, ::testing::Range (0, 4));

// The network editor's filter display draws the curve the filter runs with, its automated
// parameters' running values included: a cut at 440 Hz, and a resonant low pass.
TEST_F (WorkbenchTest, TheFilterDisplayDrawsTheCurveTheFilterRuns)
{
    auto* peak = findChild<patchgraph::NodeComponent> (graph(), [] (patchgraph::NodeComponent& c) { return c.getNode() != nullptr && c.getNode()->getId() == "peak"; });
    ASSERT_NE (peak, nullptr);
    auto* display = findChild<norvo::FilterGraph> (*peak);
    ASSERT_NE (display, nullptr);
    auto* root = network().getRootNode();

    const auto decibelsAt = [display] (float hz) { return display->getTooltipTextAt (display->freqToX (hz)).fromFirstOccurrenceOf ("Hz, ", false, false).getDoubleValue(); };

    const struct
    {
        const char* name;
        double mode, frequency, gain, q;
        float lookAt;
        double low, high;
    } cases[] = {
        { "a cut of 18 dB at 440 Hz", 4.0, 440.0, -18.0, 1.0, 440.0f, -19.0, -17.0 },
        { "a resonant low pass at 1 kHz, above it", 0.0, 1000.0, 0.0, 9.9, 8000.0f, -200.0, -24.0 },
        { "a resonant low pass at 1 kHz, at it", 0.0, 1000.0, 0.0, 9.9, 1000.0f, 12.0, 40.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        network().getNodeWithId ("peak")->getParameterFromName ("Mode")->setValueSync (c.mode);
        root->getParameterFromName ("MidFreq")->setValueSync (c.frequency);
        root->getParameterFromName ("MidGain")->setValueSync (c.gain);
        root->getParameterFromName ("MidQ")->setValueSync (c.q);
        renderLevel();

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return decibelsAt (c.lookAt) > c.low && decibelsAt (c.lookAt) < c.high; }))
            << display->getTooltipTextAt (display->freqToX (c.lookAt));

        // The picture: the curve leaves the 0 dB line.
        display->rebuildResponsePath();
        EXPECT_GT (display->rebuildResponsePath().getBounds().getHeight(), 10.0f);
    }
}

// The interface in the workbench is live: with a loud tone playing, the IN and OUT meters show
// their levels and GR the limiter's reduction, and with the input turned down the reduction goes.
TEST_F (WorkbenchTest, TheInterfacesMetersFollowTheAudio)
{
    const juce::TemporaryFile tone (".wav");
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (tone.getFile()), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioSampleBuffer loud (2, 44100);

        for (int i = 0; i < loud.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                loud.setSample (c, i, 0.95f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 44100.0));

        writer->writeFromAudioSampleBuffer (loud, 0, loud.getNumSamples());
    }

    ASSERT_TRUE (workbench.getAudio().setInputFile (tone.getFile()).wasOk());
    auto* interface = findChild<InterfaceContentPanel> (view.getRootTile());
    ASSERT_NE (interface, nullptr);
    auto& content = *interface->getContentView();

    // Pixels of the colour in the widget's picture, as the window draws it.
    const auto pixels = [&] (const char* name, juce::uint32 argb) {
        auto* w = content.getWidgetFor (name);

        if (w == nullptr)
            return -1;

        const auto image = view.createComponentSnapshot (view.getLocalArea (w, w->getLocalBounds()));
        const juce::Colour wanted (argb);
        int n = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto p = image.getPixelAt (x, y); std::abs (p.getRed() - wanted.getRed()) + std::abs (p.getGreen() - wanted.getGreen()) + std::abs (p.getBlue() - wanted.getBlue()) < 30)
                    ++n;

        return n;
    };

    const juce::uint32 level = 0xFF90BBB8, reduction = 0xFFE0A05A;
    workbench.startAudio();

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return pixels ("InputMeter", level) > 40 && pixels ("OutputMeter", level) > 40; }, 8000))
        << pixels ("InputMeter", level) << " " << pixels ("OutputMeter", level);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return pixels ("Meters", reduction) > 40; }, 8000)) << pixels ("Meters", reduction);

    dynamic_cast<juce::Slider*> (content.getWidgetFor ("InputGain"))->setValue (-24.0, juce::sendNotificationSync);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return pixels ("Meters", reduction) < 5; }, 8000)) << pixels ("Meters", reduction);
    workbench.stopAudio();
}

// Each knob of the network editor draws its dial above its label: no row of the dial's ink lies
// where the label is.
TEST_F (WorkbenchTest, TheNetworkKnobsLabelsStandClearOfTheirDials)
{
    juce::Array<patchgraph::ParameterSlider*> knobs;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (auto* k = dynamic_cast<patchgraph::ParameterSlider*> (child); k != nullptr && k->isShowing())
                knobs.add (k);

            collect (*child);
        }
    };
    collect (graph());
    ASSERT_FALSE (knobs.isEmpty());

    for (auto* knob : knobs)
    {
        SCOPED_TRACE (knob->getName() + " " + knob->getBounds().toString());
        juce::Label* label = nullptr;

        for (auto* c : knob->getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (c); l != nullptr && l->isVisible())
                label = l;

        ASSERT_NE (label, nullptr);

        // The dial alone, as the look draws it.
        juce::Image dial (juce::Image::ARGB, knob->getWidth(), knob->getHeight(), true);
        {
            juce::Graphics g (dial);
            knob->paint (g);
        }

        int lowestInk = -1;

        for (int y = 0; y < dial.getHeight(); ++y)
            for (int x = 0; x < dial.getWidth(); ++x)
                if (dial.getPixelAt (x, y).getAlpha() > 40)
                    lowestInk = y;

        EXPECT_LT (lowestInk, label->getY()) << "label " << label->getBounds().toString();
    }
}

// "n" opens the node-creation popup at the selection; accepting an entry adds the node.
TEST_F (WorkbenchTest, TheCreationPopupAddsANode)
{
    network().addToSelection (network().getNodeWithId ("high_band"), {});
    ASSERT_TRUE (graph().keyPressed (juce::KeyPress ('n')));

    auto* viewport = &view.getNetworkPanel()->getEditor()->getViewport();
    auto* popup = findChild<patchgraph::KeyboardPopup> (*viewport);
    ASSERT_NE (popup, nullptr);

    const auto before = countNodes (network().getValueTree());
    popup->addNodeAndClose ("math.mul");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return countNodes (network().getValueTree()) == before + 1; }));
}

// A double-click on a script object opens its JSON view in the layout's pop-up.
TEST_F (WorkbenchTest, TheDebuggerOpensTheJsonViewOfAScriptObject)
{
    auto* watch = view.getWatchPanel();
    watch->refresh();
    const auto row = watch->findRow ("bands");
    ASSERT_GE (row, 0);

    auto* popup = watch->openEntry (row, click (watch->getTable(), { 10.0f, 10.0f }));
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (view.getRootTile().getCurrentPopup() != nullptr ? view.getRootTile().getCurrentPopup()->getContent() : nullptr, popup);

    auto* json = findChild<JSONEditor> (*view.getRootTile().getCurrentPopup());
    auto* editor = json != nullptr ? json : dynamic_cast<JSONEditor*> (popup);
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->getDocument().getAllContent().contains ("LOW SHELF"));

    // A broadcaster opens its live view, with the button to its map.
    const auto broadcaster = watch->findRow ("bandWatcher");
    ASSERT_GE (broadcaster, 0);
    auto* live = watch->openEntry (broadcaster, click (watch->getTable(), { 10.0f, 10.0f }));
    ASSERT_NE (live, nullptr);
    EXPECT_EQ (dynamic_cast<JSONEditor*> (live), nullptr);
}

// The script changes an object the table shows on its own thread, under the script lock, while the
// table refreshes and opens the object's JSON view: each text and view shows the object as the
// script left it at some step, and the last ones show its last value.
TEST_F (WorkbenchTest, TheWatchTableShowsAnObjectTheScriptChangesOnItsThreadWholeAndEndsAtItsLastValue)
{
    auto* front = norvo::test::firstFrontInterface (&workbench.getProcessor());
    ASSERT_NE (front, nullptr);
    auto& scriptLock = front->getMainController()->getScriptLock();
    const auto run = [front] (const juce::String& code) {
        const auto r = front->getScriptEngine()->execute (code);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    };

    {
        const juce::ScopedLock sl (scriptLock);
        run ("var watched = {\"k\": 0};");
        front->getScriptEngine()->rebuildDebugInformation();
    }

    auto* watch = view.getWatchPanel();
    watch->refresh();
    const auto row = watch->findRow ("watched");
    ASSERT_GE (row, 0);

    // The k of a text of the object, -1 for a text that is no such object.
    const auto kOf = [] (const juce::String& text) {
        const auto v = juce::JSON::parse (text);
        return v.getDynamicObject() != nullptr && v.hasProperty ("k") ? (int) v["k"] : -1;
    };
    const auto shownValue = [&] { return watch->getShownText (row, ScriptWatchPanel::valueColumn); };
    const auto viewText = [&] {
        auto* json = dynamic_cast<JSONEditor*> (watch->openEntry (row, click (watch->getTable(), { 10.0f, 10.0f })));
        return json != nullptr ? json->getDocument().getAllContent() : juce::String();
    };
    constexpr int numWrites = 400;

    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int k = 1; k <= numWrites; ++k)
        {
            const juce::ScopedLock sl (scriptLock);
            run ("watched[\"p" + juce::String (k % 7) + "\"] = 0; watched.k = " + juce::String (k) + ";");
        }

        done = true;
    });

    int unwritten = 0;

    while (! done.load())
    {
        watch->refresh();

        for (const auto& text : { shownValue(), viewText() })
            unwritten += text.isEmpty() || juce::isPositiveAndNotGreaterThan (kOf (text), numWrites) ? 0 : 1;
    }

    script.join();
    watch->refresh();
    EXPECT_EQ (unwritten, 0) << "a text the script never left";
    EXPECT_EQ (kOf (shownValue()), numWrites);
    EXPECT_EQ (kOf (viewText()), numWrites);
}

// A script's builder deletes the interface script on its thread while a job elsewhere (a sample
// load, a callback) keeps it whole: the watch table reads nothing of it from the announcement on,
// and nothing once it went on the job's thread.
TEST_F (WorkbenchTest, TheWatchTableReadsNothingOfAScriptABuilderDeletesElsewhere)
{
    auto* front = norvo::test::firstFrontInterface (&workbench.getProcessor());
    ASSERT_NE (front, nullptr);
    auto* watch = view.getWatchPanel();
    watch->refresh();
    ASSERT_GT (watch->getNumEntries(), 0);

    auto* chain = dynamic_cast<Chain*> (front->getParentProcessor());
    ASSERT_NE (chain, nullptr);

    const juce::WeakReference<Processor> weak (front);
    auto job = norvo::test::jobOnAnotherThread (*front);
    std::atomic<bool> gone { false };
    std::thread builder ([&] {
        {
            const WorkerMessageLock mm;
            front->setMarkedForDeletion();
            front->sendDeleteMessage();
        }

        chain->getHandler()->remove (front, true);
        gone = true;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        watch->refresh();
        return gone.load();
    }));
    builder.join();
    watch->refresh();
    EXPECT_EQ (watch->getNumEntries(), 0) << "the table read the script being deleted";

    job->release();
    EXPECT_TRUE (norvo::test::isDeleted (weak));
    watch->refresh();
    EXPECT_EQ (watch->getNumEntries(), 0);
}

// The broadcaster's live view follows the broadcaster: a band's moved gain shows in its value, and
// each listener's row names the listener.
TEST_F (WorkbenchTest, TheBroadcasterViewFollowsItsValueAndNamesItsListeners)
{
    auto* watch = view.getWatchPanel();
    watch->refresh();
    const auto row = watch->findRow ("bandWatcher");
    ASSERT_GE (row, 0);
    auto* display = dynamic_cast<ScriptingObjects::ScriptBroadcaster::Display*> (watch->openEntry (row, click (watch->getTable(), { 10.0f, 10.0f })));
    ASSERT_NE (display, nullptr);

    for (auto* r : display->getRows())
        EXPECT_EQ (r->getTargetText(), "redraws the curve");

    auto& content = *findChild<InterfaceContentPanel> (view.getRootTile())->getContentView();

    for (const double gain : { 5.5, -7.0 })
    {
        dynamic_cast<juce::Slider*> (content.getWidgetFor ("MidGain"))->setValue (gain, juce::sendNotificationSync);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return display->getValueLabel().getText().contains (juce::String (gain)); }))
            << display->getValueLabel().getText();
    }
}

// Layout mode opens the interface tile's JSON from its move button; applying an edit retitles it.
TEST_F (WorkbenchTest, InLayoutModeTheJsonEditorChangesTheInterfaceTile)
{
    auto* tile = interfaceTileInLayoutMode();
    ASSERT_NE (tile, nullptr);
    tile->resized();

    auto* move = findChild<juce::Button> (*tile, [] (juce::Button& b) { return b.getName() == "Move" && b.isVisible(); });
    ASSERT_NE (move, nullptr);

    // The move button's menu, whose second item edits the JSON (picked as the menu would: a menu
    // window on a display that parallel tests share can lose its focus).
    const auto menu = tile->createMoveMenu();
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next() && items.next());
    ASSERT_EQ (items.getItem().text, "Edit JSON");
    tile->performMoveMenuItem (items.getItem().itemID);

    JSONEditor* editor = nullptr;
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        auto* popup = view.getRootTile().getCurrentPopup();
        editor = popup != nullptr ? dynamic_cast<JSONEditor*> (popup->getContent()) : nullptr;
        return editor != nullptr;
    }));

    auto description = juce::JSON::parse (editor->getDocument().getAllContent());
    description.getDynamicObject()->setProperty ("Title", "The product");
    editor->getDocument().replaceAllContent (juce::JSON::toString (description));
    editor->getApplyButton().triggerClick();

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        auto* panel = findChild<InterfaceContentPanel> (view.getRootTile());
        return panel != nullptr && panel->getCustomTitle() == "The product";
    }));
}

// The interface tile's size toggle in layout mode keeps every pane where it was: turned into a
// share of the window and back into pixels, the interface keeps its width, and so do the tools.
TEST_F (WorkbenchTest, TheSizeToggleKeepsThePanesWhereTheyWere)
{
    auto* tile = interfaceTileInLayoutMode();
    ASSERT_NE (tile, nullptr);
    auto* tools = findChild<FloatingTile> (view.getRootTile(), [] (FloatingTile& t) { return t.getLayoutData().getID().toString() == "Tools"; });
    ASSERT_NE (tools, nullptr);
    const auto width = tile->getWidth(), toolsWidth = tools->getWidth();
    ASSERT_EQ (width, 740);

    for (const auto* step : { "as a share of the window", "in pixels again" })
    {
        SCOPED_TRACE (step);
        tile->toggleAbsoluteSize();
        brindle::test::runMessageLoopFor (300);
        EXPECT_NEAR (tile->getWidth(), width, 1);
        EXPECT_NEAR (tools->getWidth(), toolsWidth, 1);
    }

    EXPECT_TRUE (tile->getLayoutData().isAbsolute());
}

// The interface's tooltip bar tells of the interface alone: the pointer resting on a knob of the
// network editor, which shares the window, leaves the bar as it was; on a knob of the interface
// the bar shows that knob's tooltip.
TEST_F (WorkbenchTest, TheInterfacesTooltipBarShowsOnlyTheInterfacesTooltips)
{
    auto* interface = findChild<InterfaceContentPanel> (view.getRootTile());
    ASSERT_NE (interface, nullptr);
    TooltipBar* bar = nullptr;
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        bar = interface->getContentView() != nullptr ? findChild<TooltipBar> (*interface) : nullptr;
        return bar != nullptr;
    }));
    auto* knob = dynamic_cast<juce::Slider*> (interface->getContentView()->getWidgetFor ("MidGain"));
    ASSERT_NE (knob, nullptr);

    view.getNetworkPanel()->getEditor()->getViewport().zoomToFitContent();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return nodeInView().isNotEmpty(); }));
    const auto id = nodeInView();
    auto* node = findChild<patchgraph::NodeComponent> (graph(), [&] (patchgraph::NodeComponent& c) { return c.getNode() != nullptr && c.getNode()->getId() == id; });
    ASSERT_NE (node, nullptr);
    auto* networkKnob = reachableKnobs (*node).getFirst();
    ASSERT_NE (networkKnob, nullptr);
    ASSERT_TRUE (networkKnob->getTooltip().isNotEmpty());

    brindle::test::ScreenHand hand;
    const auto rest = [&] (juce::Component& c) { return hand.move (c.getScreenBounds().getCentre()); };

    // The control: the interface's own knob shows in the bar.
    ASSERT_TRUE (rest (*knob));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return bar->getCurrentText() == knob->getTooltip(); })) << bar->getCurrentText();

    ASSERT_TRUE (rest (*networkKnob));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() == networkKnob; }));

    // Long enough for the bar's fade to end: a tooltip it showed would stand in its text.
    brindle::test::runMessageLoopFor (1500);
    EXPECT_NE (bar->getCurrentText(), networkKnob->getTooltip());
    EXPECT_TRUE (bar->getCurrentText().isEmpty()) << bar->getCurrentText();
    hand.park();
}

// A duplicated node is told from its original on the canvas: the copy gets a name of its own.
TEST_F (WorkbenchTest, ADuplicatedNodeShowsANameOfItsOwn)
{
    auto* original = network().getNodeWithId ("peak");
    ASSERT_NE (original, nullptr);
    ASSERT_EQ (network().getNodeWithId ("peak1"), nullptr);

    network().addToSelection (original, {});
    EXPECT_TRUE (graph().keyPressed (juce::KeyPress ('d', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return network().getNodeWithId ("peak1") != nullptr; }));

    EXPECT_EQ (original->getName(), "peak");
    EXPECT_EQ (network().getNodeWithId ("peak1")->getName(), "peak1");
}

// The workbench's own panes cannot be turned into something else by a layout edit.
TEST_F (WorkbenchTest, TheWorkbenchsOwnPanesAreLocked)
{
    for (auto* panel : { (FloatingTileContent*) view.getNetworkPanel(), (FloatingTileContent*) view.getConsolePanel(),
                         (FloatingTileContent*) view.getWatchPanel() })
        EXPECT_TRUE (panel->getParentShell()->isLocked()) << panel->getTitleText();
}

// "Save network" writes the product's network file format; a missing folder or a folder of the
// file's name is refused, and a file that is no network opens nothing.
TEST_F (WorkbenchTest, ANetworkSavedAndOpenedAgainComesBackAsItWasEdited)
{
    peakGain().setValueSync (7.0);

    const juce::TemporaryFile saved (".xml");
    ASSERT_TRUE (Workbench::saveNetwork (network(), saved.getFile()).wasOk());
    const auto xml = juce::parseXML (saved.getFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Network");
    EXPECT_EQ (xml->getStringAttribute ("ID"), "script_fx1");

    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("missing", "").getChildFile ("n.xml");
    const auto refused = Workbench::saveNetwork (network(), missing);
    EXPECT_TRUE (refused.getErrorMessage().contains ("the folder does not exist")) << refused.getErrorMessage();

    // A folder of the chosen name stays a folder.
    const brindle::test::ScratchFolder scratch ("workbench-network");
    const auto folder = scratch.folder.getChildFile ("network.xml");
    ASSERT_TRUE (folder.createDirectory());
    const auto onAFolder = Workbench::saveNetwork (network(), folder);
    EXPECT_TRUE (onAFolder.getErrorMessage().contains ("it is a folder")) << onAFolder.getErrorMessage();
    EXPECT_TRUE (folder.isDirectory());
    folder.deleteRecursively();

    // A fresh product opens the saved network in place of its own.
    auto o = offline();
    o.network = saved.getFile();
    Workbench reopened (o);
    EXPECT_TRUE (reopened.getErrors().isEmpty()) << reopened.getErrors().joinIntoString ("\n");
    ASSERT_EQ (reopened.getNetworks().size(), 1);
    EXPECT_NEAR (reopened.getNetworks()[0]->getRootNode()->getParameterFromName ("MidGain")->getValue(), 7.0, 0.01);

    const juce::TemporaryFile notANetwork (".xml");
    ASSERT_TRUE (notANetwork.getFile().replaceWithText ("<Preset/>"));
    EXPECT_TRUE (reopened.loadNetworkFile (notANetwork.getFile()).getErrorMessage().contains ("it is no network file"));
    EXPECT_NEAR (reopened.getNetworks()[0]->getRootNode()->getParameterFromName ("MidGain")->getValue(), 7.0, 0.01);
}

// The network list holds what it lists: a script's thread lets go of the product's networks under
// the script lock, as a recompile does, and the message thread then ends the one it showed, while
// a list taken before is still held; the listed network stands whole until the list goes.
TEST_F (WorkbenchTest, TheNetworkListKeepsItsNetworksWhileAScriptsThreadLetsGoOfThem)
{
    const auto listed = workbench.getNetworks();
    ASSERT_EQ (listed.size(), 1);
    const juce::WeakReference<patchgraph::DspNetwork> first (listed.getFirst().get());
    auto* holder = first->getNetworkHolder();
    ASSERT_NE (holder, nullptr);
    view.showNetwork (-1);

    brindle::test::PostedMarker handedOver;
    std::thread script ([&] {
        const LockHelpers::SafeLock sl (workbench.getProcessor(), LockHelpers::Type::ScriptLock);
        holder->clearAllNetworks();

        // Posted after the shown network's end, so it runs once that ran.
        handedOver.post();
    });

    EXPECT_TRUE (handedOver.runLoopUntilRun (20000));
    script.join();

    EXPECT_TRUE (workbench.getNetworks().isEmpty());
    ASSERT_NE (first.get(), nullptr) << "the listed network went while the list held it";
    EXPECT_EQ (first->getId(), "script_fx1");
}

// A saved network holds the values the canvas shows: an automated parameter is written at the
// value it runs with, not the one stored before its source moved it.
TEST_F (WorkbenchTest, ASavedNetworkHoldsTheRunningValuesOfAutomatedParameters)
{
    network().getRootNode()->getParameterFromName ("MidFreq")->setValueSync (440.0);
    peakGain().setValueSync (-18.0);
    auto* peak = network().getNodeWithId ("peak");

    const juce::TemporaryFile saved (".xml");
    ASSERT_TRUE (Workbench::saveNetwork (network(), saved.getFile()).wasOk());
    const auto tree = juce::ValueTree::fromXml (saved.getFile().loadFileAsString());
    ASSERT_TRUE (tree.isValid());

    for (const auto* id : { "Frequency", "Gain" })
    {
        SCOPED_TRACE (id);
        const auto shown = peak->getParameterFromName (id)->getValue();
        std::function<juce::ValueTree (const juce::ValueTree&)> findPeak = [&] (const juce::ValueTree& t) {
            if (t.hasType (patchgraph::NetworkKeys::Node) && t[patchgraph::NetworkKeys::ID].toString() == "peak")
                return t;

            for (const auto& child : t)
                if (auto found = findPeak (child); found.isValid())
                    return found;

            return juce::ValueTree();
        };
        const auto written = findPeak (tree);
        ASSERT_TRUE (written.isValid());
        const auto parameter = written.getChildWithName (patchgraph::NetworkKeys::Parameters).getChildWithProperty (patchgraph::NetworkKeys::ID, id);
        EXPECT_NEAR ((double) parameter[patchgraph::NetworkKeys::Value], shown, 1.0e-3);
    }

    EXPECT_NEAR (peak->getParameterFromName ("Frequency")->getValue(), 440.0, 0.5);
}

// The interface's knobs drive the network's root past its tree: the file gets every parameter at
// the value the canvas shows, and a fresh product that opens it plays as this one does.
TEST_F (WorkbenchTest, ASavedNetworkHoldsEveryParameterAsTheCanvasShowsIt)
{
    auto* interface = findChild<InterfaceContentPanel> (view.getRootTile());
    ASSERT_NE (interface, nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return interface->getContentView() != nullptr; }));
    auto& content = *interface->getContentView();
    const struct
    {
        const char* knob;
        double value;
    } knobs[] = { { "MidFreq", 900.0 }, { "MidGain", -18.0 }, { "MidQ", 2.0 } };

    for (const auto& k : knobs)
    {
        auto* slider = dynamic_cast<juce::Slider*> (content.getWidgetFor (k.knob));
        ASSERT_NE (slider, nullptr) << k.knob;
        slider->setValue (k.value, juce::sendNotificationSync);
    }

    const auto level = renderLevel();
    auto* root = network().getRootNode();

    for (const auto& k : knobs)
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return std::abs (root->getParameterFromName (k.knob)->getValue() - k.value) < 1.0e-3; }))
            << k.knob << " shows " << root->getParameterFromName (k.knob)->getValue();

    const juce::TemporaryFile saved (".xml");
    ASSERT_TRUE (Workbench::saveNetwork (network(), saved.getFile()).wasOk());
    const auto tree = juce::ValueTree::fromXml (saved.getFile().loadFileAsString());
    const auto written = tree.getChildWithName (patchgraph::NetworkKeys::Node).getChildWithName (patchgraph::NetworkKeys::Parameters);
    ASSERT_TRUE (written.isValid());

    for (const auto& k : knobs)
        EXPECT_NEAR ((double) written.getChildWithProperty (patchgraph::NetworkKeys::ID, k.knob)[patchgraph::NetworkKeys::Value], k.value, 1.0e-3) << k.knob;

    auto o = offline();
    o.network = saved.getFile();
    Workbench reopened (o);
    ASSERT_TRUE (reopened.getErrors().isEmpty()) << reopened.getErrors().joinIntoString ("\n");
    juce::int64 reopenedPhase = 0;
    const auto reopenedLevel = renderLevel (reopened, reopenedPhase);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (reopenedLevel / level), 0.0, 0.5) << "the tone through the opened file is off by that many dB";

    // The control: the tone through the product's own settings is louder, so the match is no chance.
    Workbench fresh (offline());
    juce::int64 freshPhase = 0;
    EXPECT_GT (juce::Decibels::gainToDecibels (renderLevel (fresh, freshPhase) / level), 6.0);
}

// Damaged files given to --network and --input: each opens or is refused with the tool's own
// reason, and a refused network leaves the one that plays in place.
TEST_F (WorkbenchTest, DamagedNetworkAndInputFilesOpenOrAreRefusedWithAReason)
{
    const juce::TemporaryFile saved (".xml");
    ASSERT_TRUE (Workbench::saveNetwork (network(), saved.getFile()).wasOk());
    const auto text = saved.getFile().loadFileAsString();
    ASSERT_GT (text.length(), 100);

    juce::Random random (7);
    juce::StringArray damaged;

    for (int i = 1; i <= 12; ++i)
        damaged.add (text.substring (0, text.length() * i / 13));

    for (int i = 0; i < 24; ++i)
    {
        auto bytes = text;
        const auto at = random.nextInt (bytes.length());
        bytes = bytes.substring (0, at) + juce::String::charToString ((juce::juce_wchar) (1 + random.nextInt (126))) + bytes.substring (at + 1);
        damaged.add (bytes);
    }

    for (const auto* number : { "nan", "inf", "-1e308", "1e400", "", "-", "99999999999999999999" })
        damaged.add (text.replace ("Value=\"", juce::String ("Value=\"") + number));

    // Nested far deeper than any network, which would run the XML parser out of stack.
    juce::MemoryOutputStream deep;
    deep << "<Network ID=\"deep\">";

    for (int i = 0; i < 100000; ++i)
        deep << "<Node>";

    damaged.add (deep.toString());

    const juce::TemporaryFile file (".xml");

    for (const auto& d : damaged)
    {
        ASSERT_TRUE (file.getFile().replaceWithText (d));

        if (const auto r = workbench.loadNetworkFile (file.getFile()); r.failed())
        {
            EXPECT_TRUE (r.getErrorMessage().startsWith ("cannot open the network ")) << r.getErrorMessage();
        }

        ASSERT_EQ (workbench.getNetworks().size(), 1) << d.substring (0, 200);
        EXPECT_NE (workbench.getNetworks()[0]->getRootNode(), nullptr);
        juce::AudioSampleBuffer b (2, WorkbenchAudio::offlineBlockSize);
        b.clear();
        workbench.getAudio().render (b);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (c, i)));
    }

    // A wave file cut short, a header alone and bytes that are no audio at all.
    juce::MemoryBlock wave;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (wave, false);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.release(), 44100.0, 2, 16, {}, 0));
        juce::AudioSampleBuffer tone (2, 4410);

        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            tone.setSample (0, i, 0.5f * (float) std::sin (0.06 * i));
            tone.setSample (1, i, tone.getSample (0, i));
        }

        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    const juce::TemporaryFile input (".wav");
    ASSERT_TRUE (input.getFile().replaceWithData (wave.getData(), wave.getSize()));
    ASSERT_TRUE (workbench.getAudio().setInputFile (input.getFile()).wasOk());

    for (const auto size : { wave.getSize() / 2, (size_t) 44, (size_t) 10, (size_t) 0 })
    {
        ASSERT_TRUE (input.getFile().replaceWithData (wave.getData(), size));
        const auto r = workbench.getAudio().setInputFile (input.getFile());
        EXPECT_TRUE (r.failed()) << size << " bytes";
        EXPECT_TRUE (r.getErrorMessage().contains (input.getFile().getFullPathName())) << r.getErrorMessage();
    }

    ASSERT_TRUE (input.getFile().replaceWithText ("RIFF????WAVEfmt no audio here"));
    EXPECT_TRUE (workbench.getAudio().setInputFile (input.getFile()).getErrorMessage().startsWith ("cannot read '"));
}

// Each input the tool cannot play gets its own reason: a missing file, a folder, a text file
// and a file it may not open.
TEST_F (WorkbenchTest, EachUnplayableInputIsRefusedWithItsOwnReason)
{
    const brindle::test::ScratchFolder scratch ("workbench-input");
    const auto folder = scratch.folder.getChildFile ("take.wav");
    ASSERT_TRUE (folder.createDirectory());
    const auto text = scratch.folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("the take from Tuesday, not audio"));
    const auto locked = scratch.folder.getChildFile ("locked.wav");
    ASSERT_TRUE (locked.replaceWithText ("RIFF"));
    ASSERT_TRUE (locked.setReadOnly (true));
    ::chmod (locked.getFullPathName().toRawUTF8(), 0);

    const struct
    {
        juce::File file;
        const char* says;
        bool checked;
    } cases[] = {
        { scratch.folder.getChildFile ("missing.wav"), ": there is no such file", true },
        { folder, ": it is a folder, not an audio file", true },
        { text, ": it is no audio file this tool reads (", true },
        // Root opens any file whatever its mode.
        { locked, ": the file cannot be opened (", ! juce::FileInputStream (locked).openedOk() },
    };

    juce::StringArray messages;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());

        if (! c.checked)
            continue;

        const auto r = workbench.getAudio().setInputFile (c.file);
        EXPECT_EQ (r.getErrorMessage().upToFirstOccurrenceOf (c.says, true, false), "cannot read '" + c.file.getFullPathName() + "'" + c.says) << r.getErrorMessage();
        EXPECT_FALSE (messages.contains (r.getErrorMessage())) << r.getErrorMessage();
        messages.add (r.getErrorMessage());
    }

    ::chmod (locked.getFullPathName().toRawUTF8(), 0644);
}

// The command line: its options, and a clear line for what it cannot read.
TEST (WorkbenchOptionsTest, ReadsItsOptionsAndRefusesWhatItCannotRead)
{
    juce::String error;
    const auto o = WorkbenchOptions::parse ({ "--input", "in.wav", "--quit-after", "1500", "--screenshot", "w.png" }, error);
    ASSERT_TRUE (o.has_value()) << error;
    EXPECT_EQ (o->quitAfterMs, 1500);
    EXPECT_EQ (o->input.getFileName(), "in.wav");

    const struct
    {
        juce::StringArray args;
        const char* error;
    } refused[] = {
        { { "--quit-after", "soon" }, "--quit-after takes a time in milliseconds above 0, not 'soon'" },
        { { "--quit-after", "0" }, "--quit-after takes a time in milliseconds above 0, not '0'" },
        { { "--input" }, "--input needs a value" },
        { { "--volume", "11" }, "unknown argument '--volume'" },
        { { "--screenshot", "w.png" }, "--screenshot is written when the tool quits: give --quit-after too" },
        { { "--quit-after", "100", "--screenshot", "w.jpg" }, "--screenshot writes a PNG picture: give a name ending in .png, not 'w.jpg'" },
        { { "--quit-after", "100", "--screenshot", "w" }, "--screenshot writes a PNG picture: give a name ending in .png, not 'w'" },
    };

    for (const auto& r : refused)
    {
        error.clear();
        EXPECT_FALSE (WorkbenchOptions::parse (r.args, error).has_value()) << r.error;
        EXPECT_EQ (error, r.error);
    }
}

// The built tool opens its window, plays, and writes the window's picture before it quits.
TEST (WorkbenchTool, QuitsAfterItsTimeAndLeavesThePictureOfItsWindow)
{
    const brindle::test::ScratchHome home;
    const juce::TemporaryFile picture (".png");
    const auto r = brindle::test::runTool (BRINDLE_WORKBENCH_EXE, { "--quit-after", "2500", "--screenshot", picture.getFile().getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const auto image = juce::ImageFileFormat::loadFrom (picture.getFile());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (1600, 900));

    const auto bad = brindle::test::runTool (BRINDLE_WORKBENCH_EXE, { "--quit-after", "soon" });
    EXPECT_EQ (bad.exitCode, 2);
    EXPECT_TRUE (bad.output.contains ("usage: brindle-workbench")) << bad.output;
}

// A picture the tool could not write at its end is refused before its window opens: a name in
// a folder that does not exist, or the name of a folder, which stays as it was.
TEST (WorkbenchTool, AScreenshotItCouldNotWriteIsRefusedBeforeItsWindowOpens)
{
    const brindle::test::ScratchHome home;
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const brindle::test::ScratchFolder scratch ("workbench-shots");
    const auto folder = scratch.folder.getChildFile ("shots.png");
    ASSERT_TRUE (folder.createDirectory());
    const auto inNoFolder = temp.getNonexistentChildFile ("missing", "").getChildFile ("w.png");

    const struct
    {
        juce::File target;
        juce::String says;
    } cases[] = {
        { folder, "--screenshot names a folder, '" + folder.getFullPathName() + "': give the name of a .png file" },
        { inNoFolder, "--screenshot cannot be written into '" + inNoFolder.getParentDirectory().getFullPathName() + "': the folder does not exist" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target.getFullPathName());
        const auto r = brindle::test::runTool (BRINDLE_WORKBENCH_EXE, { "--quit-after", "20000", "--screenshot", c.target.getFullPathName() });
        EXPECT_EQ (r.exitCode, 2) << r.output;
        EXPECT_TRUE (r.output.contains ("brindle-workbench: " + c.says)) << r.output;
    }

    EXPECT_TRUE (folder.isDirectory());
    EXPECT_FALSE (inNoFolder.getParentDirectory().exists());
    folder.deleteRecursively();
}

// A file the tool cannot open for --input or --network is an error: it says which and why, and
// exits with a failure before it opens its window.
TEST (WorkbenchTool, AnUnreadableInputOrNetworkFileEndsItWithAFailure)
{
    const brindle::test::ScratchHome home;
    const juce::TemporaryFile noAudio (".wav");
    ASSERT_TRUE (noAudio.getFile().replaceWithText ("RIFF????WAVEfmt no audio here"));
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brindle-no-such-network.xml");
    const brindle::test::ScratchFolder scratch ("workbench-network");
    const auto folder = scratch.folder.getChildFile ("network.xml");
    ASSERT_TRUE (folder.createDirectory());

    const struct
    {
        const char* option;
        juce::File file;
        juce::String says;
    } cases[] = {
        { "--input", noAudio.getFile(), "cannot read '" },
        { "--network", missing, "cannot open the network " },
        { "--input", folder, "cannot read '" + folder.getFullPathName() + "'" },
        { "--network", folder, "cannot open the network '" + folder.getFullPathName() + "': it is a folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.option);
        const auto r = brindle::test::runTool (BRINDLE_WORKBENCH_EXE, { c.option, c.file.getFullPathName(), "--quit-after", "20000" });
        EXPECT_EQ (r.exitCode, 1) << r.output;
        EXPECT_TRUE (r.output.contains (juce::String ("brindle-workbench: ") + c.says)) << r.output;
        EXPECT_TRUE (r.output.contains (c.file.getFileName())) << r.output;
    }

    folder.deleteRecursively();
}
} // namespace norvo::workbench
