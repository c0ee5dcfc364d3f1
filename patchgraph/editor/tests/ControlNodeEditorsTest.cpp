/*
 * Builds control nodes in small networks and checks the editor each one shows inside its node
 * component. Input comes from both sides: parameters and properties set on the node, or mouse
 * events and box picks on the editor. Results arrive by two routes, and a check made before the
 * right one sees the old state: property changes reach the box through deliver(), which runs the
 * message loop, while polled values are picked up by a timerCallback() that the test calls by
 * hand. Tests that loop over cases clear the holder first, after the previous round's editor has
 * left scope; the last test clears it while the editors still live.
 */
#include "patchgraph/editor/ControlNodeEditors.h"
#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "patchgraph/nodes/control/SmoothedParameter.h"

#include <atomic>
#include <thread>

namespace patchgraph::test
{
namespace
{
class ControlNodeEditorsTest : public EditorTest
{
protected:
    ControlNodeEditorsTest()
    {
        // googletest builds a new fixture for each test, so these registrations run again with
        // every test in the process and have to bear repeating.
        nodes::installFactories();
        TestFactory::install();
        registerNodeEditors();
    }

    // Laid out at the node's room in the canvas, as the view places it.
    static std::unique_ptr<DefaultParameterNodeComponent> componentOf (NodeBase* n)
    {
        // The unique_ptr takes over the raw pointer that createEditorComponent() returns. A node
        // whose component is of another type gives null here, which is why the bounds are set only
        // after a check and why show() tests the result before using it.
        std::unique_ptr<DefaultParameterNodeComponent> c (dynamic_cast<DefaultParameterNodeComponent*> (n->createEditorComponent()));

        if (c != nullptr)
            c->setBounds (n->getBoundsInCanvas ({}));

        return c;
    }

    // Gives the node's own object as T, or null when the node is not a WrapperNode. The
    // static_cast checks nothing, so T has to be the class that really sits behind the node's
    // path, as control::xfader does for "control.xfader".
    template <typename T>
    static T* objectOf (NodeBase* n)
    {
        auto* w = dynamic_cast<WrapperNode*> (n);
        return w != nullptr ? static_cast<T*> (w->getWrappedObject()) : nullptr;
    }

    // Null means either that there is no extra component or that it is of another type, so one
    // ASSERT_NE on the result covers both. The pointer is borrowed from the component and must not
    // outlive it.
    template <typename T>
    static T* editorIn (DefaultParameterNodeComponent& c)
    {
        return dynamic_cast<T*> (c.getExtraComponent());
    }

    // What show() hands back, meant to be unpacked with a structured binding. The component has to
    // stay in scope for as long as the editor is used, because the editor is only a view into it;
    // the network and node pointers end with holder.clearAllNetworks().
    template <typename T>
    struct Shown
    {
        DspNetwork* network;
        NodeBase* node;
        std::unique_ptr<DefaultParameterNodeComponent> component;
        T* editor;
    };

    /** A network of one node of the path, and the node's component with its editor. */
    template <typename T>
    Shown<T> show (const juce::String& path, const juce::String& id)
    {
        auto* n = load (makeChain ("root", { makeNode (path, id) }));
        auto* node = n->getNodeWithId (id);
        auto component = componentOf (node);
        // The editor is looked up before the component is moved into the result, since the local
        // pointer is null after the move. A null component gives a null editor, so callers need to
        // assert only the editor.
        auto* editor = component != nullptr ? editorIn<T> (*component) : nullptr;
        return { n, node, std::move (component), editor };
    }
};
} // namespace

// A mode set on another thread reaches the box only once the message loop ran.
TEST_F (ControlNodeEditorsTest, AModeSetOnAWorkerThreadShowsInTheBoxAfterTheMessageLoop)
{
    auto* n = load (makeChain ("root", { makeNode ("control.xfader", "fader") }));
    auto component = componentOf (n->getNodeWithId ("fader"));
    auto* editor = editorIn<faders::editor> (*component);
    ASSERT_NE (editor, nullptr);

    auto& box = editor->getModeSelector();
    EXPECT_EQ (box.getNumItems(), 9);
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), juce::Colour (0xffaaaaaa));
    EXPECT_NE (dynamic_cast<norvo::PatchgraphComboBoxLookAndFeel*> (&box.getLookAndFeel()), nullptr);
    // The first deliver() lets the box take up the node's initial mode, so that the later "Linear"
    // check shows an unchanged box and not one that was never filled.
    deliver();
    EXPECT_EQ (box.getText(), "Linear");

    // join() returns before this thread reads anything, so the property is already "Cosine" while
    // the box still shows "Linear". Only the display waits for the message loop.
    std::thread worker ([n] { n->getNodeWithId ("fader")->setNodeProperty (Keys::Mode, "Cosine"); });
    worker.join();

    EXPECT_EQ (box.getText(), "Linear") << "not from the worker thread";
    deliver();
    EXPECT_EQ (box.getText(), "Cosine");
    EXPECT_EQ (objectOf<control::xfader> (n->getNodeWithId ("fader"))->getFader().getModeIndex(), faders::dynamic::Cosine);
}

// The pad divides by its travel: a pad no larger than its circle sends nothing.
TEST_F (ControlNodeEditorsTest, TheXYPadSendsOnlyWhenItHasRoomToTravel)
{
    struct Case
    {
        int w, h;
        juce::Point<float> at;
        bool sends;
        double x, y;
    };

    // At 200 x 210 the circle's centre travels from 13 to 159 on both axes, which is 146 pixels. Y
    // runs upwards: the last case sits at 73 / 146 = 0.5 for X and at 1 - 109.5 / 146 = 0.25 for
    // Y. The 24 x 24 and 0 x 0 pads leave no travel to divide by.
    const Case cases[] = {
        { 24, 24, { 12.0f, 12.0f }, false, 0.0, 0.0 },
        { 0, 0, { 0.0f, 0.0f }, false, 0.0, 0.0 },
        { 200, 210, { 13.0f, 13.0f }, true, 0.0, 1.0 },
        { 200, 210, { 13.0f + 146.0f, 13.0f + 146.0f }, true, 1.0, 0.0 },
        { 200, 210, { 13.0f + 73.0f, 13.0f + 109.5f }, true, 0.5, 0.25 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        holder.clearAllNetworks();
        auto [n, node, component, editor] = show<control::xy_editor> ("control.xy", "pad");
        ASSERT_NE (editor, nullptr);

        // Neither 0.3 nor 0.7 is a result of any case that sends, so a value written by mistake,
        // or one that was not written at all, shows up in the checks below.
        node->getParameterFromIndex (0)->setValueSync (0.3);
        node->getParameterFromIndex (1)->setValueSync (0.7);
        editor->setSize (c.w, c.h);

        // The drag comes without a mouseDown before it, so mouseDrag has to work out the position
        // from the event alone. The values are then read from the parameter trees and from the
        // node's output list, which covers both ends of the path.
        editor->mouseDrag (mouse (*editor, c.at, juce::ModifierKeys::leftButtonModifier, c.at));

        const auto x = (double) node->getParameterFromIndex (0)->getTreeWithValue()[Keys::Value];
        const auto y = (double) node->getParameterFromIndex (1)->getTreeWithValue()[Keys::Value];
        auto& list = objectOf<control::xy> (node)->getParameter();

        if (c.sends)
        {
            EXPECT_NEAR (x, c.x, 1e-6);
            EXPECT_NEAR (y, c.y, 1e-6);
            EXPECT_NEAR (list.getLastValue (0), c.x, 1e-6) << "the output carries the new X";
        }
        else
        {
            EXPECT_NEAR (x, 0.3, 1e-9);
            EXPECT_NEAR (y, 0.7, 1e-9);
            EXPECT_NEAR (list.getLastValue (0), 0.3, 1e-6);
        }
    }
}

// One drag over the pad is one undo step, even when the network's step clock ticks in the
// middle of it: an undo brings back where the drag began, no further.
TEST_F (ControlNodeEditorsTest, ADragOverThePadIsOneUndoStep)
{
    auto [n, node, component, editor] = show<control::xy_editor> ("control.xy", "pad");
    ASSERT_NE (editor, nullptr);
    editor->setSize (200, 210);
    n->setUndoEnabled (true);
    auto* x = node->getParameterFromIndex (0);

    // The tick closes the step that came before, so that 0.4 starts one of its own. No tick
    // follows before the press, so the press itself has to separate the drag from the 0.4;
    // otherwise the undo would go back past it.
    n->timerCallback();
    x->getTreeWithValue().setProperty (Keys::Value, 0.4, n->getUndoManager());

    const juce::Point<float> start (40.0f, 40.0f);
    editor->mouseDown (mouse (*editor, start, juce::ModifierKeys::leftButtonModifier, start));
    editor->mouseDrag (mouse (*editor, { 60.0f, 60.0f }, juce::ModifierKeys::leftButtonModifier, start));
    // This is the tick in the middle of the drag. If it split the drag in two, the undo would stop
    // at the X of the first move, (60 - 13) / 146 or about 0.32, and not at 0.4. The last move
    // gives (120 - 13) / 146, about 0.73, which the check above 0.5 confirms.
    n->timerCallback();
    editor->mouseDrag (mouse (*editor, { 120.0f, 90.0f }, juce::ModifierKeys::leftButtonModifier, start));
    editor->mouseUp (mouse (*editor, { 120.0f, 90.0f }, {}, start));
    ASSERT_GT ((double) x->getTreeWithValue()[Keys::Value], 0.5);

    ASSERT_TRUE (n->getUndoManager()->undo());
    EXPECT_EQ ((double) x->getTreeWithValue()[Keys::Value], 0.4);
    n->setUndoEnabled (false);
}

TEST_F (ControlNodeEditorsTest, TheXYPadLaysOutItsHandlesAndLabelsThem)
{
    auto* n = load (makeChain ("root", { makeNode ("control.xy", "pad") }));
    auto component = componentOf (n->getNodeWithId ("pad"));
    auto* editor = editorIn<control::xy_editor> (*component);
    ASSERT_NE (editor, nullptr);
    editor->setSize (200, 210);

    // The handles are 24 thick and end 2 pixels from the right edge: 174 + 24 = 198 of 200. Both
    // are 168 long, so they border a square, and the extra height of 210 stays free below them.
    // Handle 1 stands upright for Y and handle 0 lies flat for X.
    EXPECT_EQ (editor->getHandle (1).getBounds(), juce::Rectangle<int> (174, 2, 24, 168));
    EXPECT_EQ (editor->getHandle (0).getBounds(), juce::Rectangle<int> (2, 174, 168, 24));
    EXPECT_EQ (control::xy_editor::outputLabel (0), "X");
    EXPECT_EQ (control::xy_editor::outputLabel (1), "Y");
}

// The audio side sets the flag while the editor clears it: the value set last is shown.
TEST_F (ControlNodeEditorsTest, AFaderValueSetWhileTheGraphClearsItsFlagIsKept)
{
    auto* n = load (makeChain ("root", { makeNode ("control.xfader", "fader") }));
    n->getNodeWithId ("fader")->setNodeProperty (Keys::NumParameters, 3);
    auto* fader = objectOf<control::xfader> (n->getNodeWithId ("fader"));
    faders::editor editor (fader, nullptr);
    auto& graph = editor.getGraph();

    for (int round = 0; round < 50; ++round)
    {
        std::atomic<bool> done { false };
        // The final value runs from 0.5 to 0.549 over the rounds. It differs from the 0.99 that
        // the loop sets just before it and from the final value of the round before, so a lost
        // update cannot pass as the right one.
        const auto last = 0.5 + round * 0.001;

        std::thread audio ([&] {
            for (int i = 0; i < 200; ++i)
                fader->setValue ((double) (i % 100) / 100.0);

            fader->setValue (last);
            done = true;
        });

        // This thread ticks as fast as it can so that clearing the flag meets setValue() on the
        // other thread as often as possible.
        while (! done)
            graph.timerCallback();

        audio.join();
        // The loop may leave after a tick that ran before the final setValue(), so one more tick
        // is needed. It follows join(), when nothing writes any more, and so it has to show the
        // last value if the flag survived.
        graph.timerCallback();
        ASSERT_FLOAT_EQ ((float) graph.getShownInput(), (float) last) << round;
    }
}

TEST_F (ControlNodeEditorsTest, TheFaderGraphDrawsOneCurvePerOutput)
{
    // The network is rebuilt for each count and the property is set before the editor exists, so
    // the editor has to read the count when it is built. The layout stays the same for 0, 3 and 8
    // outputs: the graph ends at 34 + 70 = 104, where the list begins.
    for (const int outputs : { 0, 3, 8 })
    {
        holder.clearAllNetworks();
        auto* n = load (makeChain ("root", { makeNode ("control.xfader", "fader") }));
        n->getNodeWithId ("fader")->setNodeProperty (Keys::NumParameters, outputs);
        faders::editor editor (objectOf<control::xfader> (n->getNodeWithId ("fader")), nullptr);
        EXPECT_EQ (editor.getGraph().getNumPaths(), outputs);
        EXPECT_EQ (editor.getGraph().getBounds(), juce::Rectangle<int> (0, 34, 256, 70));
        EXPECT_EQ (editor.getListEditor().getBounds(), juce::Rectangle<int> (0, 104, 256, 80));
    }
}

// Only eight curves fit the graph, but each is the fade of its output among all of them.
TEST_F (ControlNodeEditorsTest, TheFaderGraphDrawsTheCurvesOfAllOutputsEvenBeyondEight)
{
    auto* n = load (makeChain ("root", { makeNode ("control.xfader", "fader") }));
    n->getNodeWithId ("fader")->setNodeProperty (Keys::NumParameters, 10);
    faders::editor editor (objectOf<control::xfader> (n->getNodeWithId ("fader")), nullptr);
    const auto& graph = editor.getGraph();
    ASSERT_EQ (graph.getNumPaths(), 8);

    // Among ten outputs the first has faded out at an input of 1/9; among eight it would not have yet at 1/8.
    const auto atAnEighth = 2.0f + 32.0f * (float) (graph.getWidth() - 4) / 255.0f;
    // In steps of 1/255 the tested point is 32. The first of ten curves ends at 255 / 9, about 28,
    // and the first of eight would end at 255 / 7, about 36, so only a curve computed for eight
    // outputs would contain it. The next check, near input 0 at the same height, shows that the
    // curve does reach this height where it has not faded.
    EXPECT_FALSE (graph.getPath (0).contains (atAnEighth, (float) graph.getHeight() - 4.0f));
    EXPECT_TRUE (graph.getPath (0).contains (2.5f, (float) graph.getHeight() - 4.0f));
}

// Blocks that move the smoother light it; a tick without one turns it grey again.
TEST_F (ControlNodeEditorsTest, TheSmootherLightsWhileItSmoothsAndGoesGreyAfter)
{
    auto [n, node, component, editor] = show<smoothers::editor> ("control.smoothed_parameter", "smoother");
    ASSERT_NE (editor, nullptr);

    // The ramp leaves its start on the block after the one that set the target.
    node->getParameterFromIndex (0)->setValueSync (1.0);
    RampBlock block (0);
    auto d = block.data();

    for (int i = 0; i < 2; ++i)
        n->process (d);

    editor->timerCallback();
    EXPECT_EQ (editor->getIndicatorColour(), juce::Colour (0xff90ffb1));
    EXPECT_EQ (editor->getModeSelector().getNumItems(), 3);

    // No block is processed between the two ticks, so the second one finds no movement to report.
    editor->timerCallback();
    EXPECT_EQ (editor->getIndicatorColour(), juce::Colour (0xff808080));
}

TEST_F (ControlNodeEditorsTest, TheCloneCablePlotsOneDotPerClone)
{
    auto [n, node, component, editor] = show<duplilogic::editor> ("control.clone_cable", "cc");
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getHeight(), 236);
    EXPECT_EQ (editor->getGraphArea(), juce::Rectangle<float> (0.0f, 38.0f, (float) editor->getWidth(), 150.0f));

    // Parameter 0 is the number of clones and parameter 1 the value spread over them. The tick has
    // to come before paint(), as it is what brings the new values into the plot.
    node->getParameterFromIndex (0)->setValueSync (4.0);
    node->getParameterFromIndex (1)->setValueSync (1.0);
    editor->timerCallback();
    EXPECT_EQ (editor->getModeSelector().getNumItems(), 9);

    const auto image = paint (*editor);
    const auto area = editor->getGraphArea();
    // The dots are placed in the graph area less 5 pixels on each side. From the area's top of 38
    // and height of 150 this gives y0 = 43 and h = 140, so clone 0 sits at y = 183 and clone 3 at
    // y = 43.
    const auto x0 = area.getX() + 5.0f, y0 = area.getY() + 5.0f, w = area.getWidth() - 10.0f, h = area.getHeight() - 10.0f;

    // Spread at value 1: clone i of 4 gets i / 3, so the dots run from bottom left to top right.
    for (int i = 0; i < 4; ++i)
    {
        const auto x = x0 + (float) i * w / 3.0f, y = y0 + h * (1.0f - (float) i / 3.0f);
        const auto px = image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y));
        EXPECT_GT (px.getBrightness(), 0.5f) << "dot " << i;
    }
}

TEST_F (ControlNodeEditorsTest, TheMidiEditorShowsItsModesAndValue)
{
    auto* n = load (makeChain ("root", { makeNode ("control.midi", "m") }));
    auto component = componentOf (n->getNodeWithId ("m"));
    auto* editor = editorIn<midi_logic::editor> (*component);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getHeight(), 58);
    EXPECT_EQ (editor->getModeSelector().getNumItems(), 5);
    // The box spans 26 to 50, which leaves 8 pixels under it in the height of 58. Unlike the meter
    // above, it has a fixed width and does not follow the editor's.
    EXPECT_EQ (editor->getModeSelector().getBounds(), juce::Rectangle<int> (0, 26, 100, 24));
    EXPECT_EQ (editor->getMeter().getBounds(), juce::Rectangle<int> (0, 0, editor->getWidth(), 8));
}

TEST_F (ControlNodeEditorsTest, TheTempoDisplayShowsTheDurationOfTheNode)
{
    auto* n = load (makeChain ("root", { makeNode ("control.tempo_sync", "tempo") }));
    auto* node = n->getNodeWithId ("tempo");
    // The duration is set before the component is built, and the display is ticked before its
    // value is read.
    node->getParameterFromIndex (3)->setValueSync (642.857);

    auto component = componentOf (node);
    auto* display = editorIn<control::TempoDisplay> (*component);
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (display->getHeight(), 40);

    display->timerCallback();
    EXPECT_NEAR (display->getShownTempoMs(), 642.857, 1e-3);
    EXPECT_GT (paint (*display).getPixelAt (40, 20).getAlpha(), 0);
}

// An impulse flashes the light on the next tick, which then fades to its rest; two impulses
// between ticks flash once.
TEST_F (ControlNodeEditorsTest, TheResetterFlashesOnceForTheImpulsesBetweenTicks)
{
    auto [n, node, component, editor] = show<control::resetter_editor> ("control.resetter", "reset");
    ASSERT_NE (editor, nullptr);

    // Two impulses in one call send 0.5 and then 1.5, so each value differs from the one before it
    // within the call.
    const auto fire = [node] (int times) {
        for (int i = 0; i < times; ++i)
            node->getParameterFromIndex (0)->setValueSync (0.5 + i);
    };

    struct Step
    {
        int impulses;
        float alpha;
    };

    // The impulse the node sent when it was built has faded after ten ticks.
    for (int i = 0; i < 10; ++i)
        editor->timerCallback();

    // The light jumps to 0.7, loses a fifth per tick and rests at 0.1: 0.7 * 0.8 = 0.56, then 0.56
    // * 0.8 = 0.448. Nine fades after a flash give about 0.094, which the rest value lifts to 0.1,
    // so the ten ticks above are just enough. Two impulses give 0.7 like one, since a tick only
    // asks whether any came.
    for (const auto& step : { Step { 0, 0.1f }, Step { 1, 0.7f }, Step { 0, 0.56f }, Step { 2, 0.7f }, Step { 0, 0.56f }, Step { 0, 0.448f } })
    {
        fire (step.impulses);
        editor->timerCallback();
        EXPECT_NEAR (editor->getAlpha(), step.alpha, 1e-5) << step.impulses;
    }
}

// Once per editor, the MIDI controller node is checked for a place that events reach.
TEST_F (ControlNodeEditorsTest, TheMidiControllerEditorReportsAPlaceWithoutEventsOnce)
{
    struct Case
    {
        bool insideMidiChain;
        bool error;
    };

    for (const auto& c : { Case { false, true }, Case { true, false } })
    {
        holder.clearAllNetworks();
        // The tree is made anew in each round because a ValueTree can have only one parent, and
        // the node ends up either in the MIDI chain or directly in the root.
        auto cc = makeNode ("control.midi_cc", "cc");
        auto* n = load (c.insideMidiChain ? makeChain ("root", { container ("container.midichain", "midi", { cc }) }) : makeChain ("root", { cc }));
        auto* node = n->getNodeWithId ("cc");
        auto component = componentOf (node);
        auto* editor = editorIn<control::midi_cc_editor> (*component);
        ASSERT_NE (editor, nullptr);

        editor->timerCallback();
        EXPECT_EQ (n->getErrorHandler().getErrorMessage (node).contains ("Can't find suitable parent node"), c.error) << c.insideMidiChain;

        // Removing the error makes a second check visible: if the next tick looked again, the
        // misplaced node would get its message back.
        n->getErrorHandler().removeError (node);
        editor->timerCallback();
        EXPECT_TRUE (n->getErrorHandler().getErrorMessage (node).isEmpty()) << "checked once";
    }
}

TEST_F (ControlNodeEditorsTest, TheConverterShowsTheConversionAndAPickedModeSetsTheInputRange)
{
    auto [n, node, component, editor] = show<conversion_logic::editor> ("control.converter", "conv");
    ASSERT_NE (editor, nullptr);
    editor->timerCallback();
    deliver();

    auto& box = editor->getModeSelector();
    ASSERT_EQ (box.getNumItems(), 14);
    EXPECT_EQ (box.getText(), "Ms2Freq");
    // The conversion is 1000 / ms, so 100 ms is 10 Hz and 0.25 ms is 4000 Hz. Whole numbers
    // written without an exponent keep a trailing dot.
    EXPECT_EQ (editor->getConversionText (100.0), "100.ms -> 10.Hz");
    EXPECT_EQ (editor->getConversionText (0.25), "0.25ms -> 4000.Hz");

    // Values far from the range keep their exponents and their digits.
    const std::pair<double, const char*> farOut[] = { { 1e20, "1e+20ms -> 1e-17Hz" },
                                                      { -1e20, "-1e+20ms -> -1e-17Hz" },
                                                      { 1e13, "10000000000000.ms -> 1e-10Hz" },
                                                      { 1.5e-10, "1.5e-10ms -> 6.66667e+12Hz" } };

    for (const auto& [v, text] : farOut)
        EXPECT_EQ (editor->getConversionText (v), juce::String (text)) << v;

    struct Case
    {
        const char* mode;
        double min, max, skew;
    };

    // Each skew matches the value that lies halfway along the slider, by log(0.5) / log((centre -
    // min) / (max - min)). For 20 to 20000 with a centre of 1000 that is 0.2299, and for -100 to 0
    // with a centre of -12 it is 5.4223. A skew of 1 is linear.
    for (const auto& c : { Case { "Freq2Ms", 20.0, 20000.0, 0.22990455846863825 }, Case { "db2Gain", -100.0, 0.0, 5.422270979580217 },
                           Case { "Ms2BPM", 0.0, 2000.0, 1.0 } })
    {
        // The synchronous notification stands in for a user's pick: the box's listeners have run
        // by the time setText() returns, so the range can be read without deliver().
        box.setText (c.mode, juce::sendNotificationSync);
        const auto tree = node->getParameterFromIndex (0)->getTreeWithValue();
        EXPECT_DOUBLE_EQ ((double) tree[Keys::MinValue], c.min) << c.mode;
        EXPECT_DOUBLE_EQ ((double) tree[Keys::MaxValue], c.max) << c.mode;
        EXPECT_NEAR ((double) tree[Keys::SkewFactor], c.skew, 1e-9) << c.mode;
    }

    // A mode set elsewhere is shown but writes no range.
    const auto before = node->getParameterFromIndex (0)->getTreeWithValue().createCopy();
    // The copy above is detached from the live tree and holds the 0 to 2000 range of the last
    // pick, so any range written for "Gain2dB" would make the two differ.
    node->setNodeProperty (Keys::Mode, "Gain2dB");
    deliver();
    EXPECT_EQ (box.getText(), "Gain2dB");
    EXPECT_TRUE (node->getParameterFromIndex (0)->getTreeWithValue().isEquivalentTo (before));
}

TEST_F (ControlNodeEditorsTest, TheInputToggleLightsTheBarOfTheInputItPasses)
{
    // The width is split into thirds, and the bars fill the second and third with 3 pixels free on
    // each side: 103 to 197 and 203 to 297. The pixels read below, x = 150 and x = 250 at y = 46,
    // lie inside these bars.
    const auto [first, second] = control::input_toggle_editor::getBars (300.0f, 59.0f);
    EXPECT_EQ (first, juce::Rectangle<float> (103.0f, 44.0f, 94.0f, 5.0f));
    EXPECT_EQ (second, juce::Rectangle<float> (203.0f, 44.0f, 94.0f, 5.0f));

    auto* n = load (makeChain ("root", { makeNode ("control.input_toggle", "toggle") }));
    auto* node = n->getNodeWithId ("toggle");
    control::input_toggle_editor editor (objectOf<control::input_toggle> (node), nullptr);

    for (const bool useFirst : { true, false })
    {
        node->getParameterFromIndex (0)->setValueSync (useFirst ? 0.0 : 1.0);
        ASSERT_EQ (objectOf<control::input_toggle> (node)->isUsingValue1(), useFirst);
        const auto image = paint (editor);
        // The bar of the input passed on is opaque and the other has a fifth of that alpha, 0x33
        // of 0xff. Checking both in both positions shows that the light moves and is not just
        // added.
        EXPECT_EQ (image.getPixelAt (150, 46).getAlpha(), useFirst ? 0xff : 0x33) << useFirst;
        EXPECT_EQ (image.getPixelAt (250, 46).getAlpha(), useFirst ? 0x33 : 0xff) << useFirst;
    }
}

TEST_F (ControlNodeEditorsTest, TheSliderBankShowsItsPackAboveItsOutputs)
{
    auto* n = load (makeChain ("root", { makeNode ("control.sliderbank", "bank") }));
    auto* node = n->getNodeWithId ("bank");
    // The one property drives both halves: the pack has to get four sliders and the list four drag
    // components. The list builds its components on a tick, hence the timerCallback() before they
    // are counted.
    node->setNodeProperty (Keys::NumParameters, 4);

    auto component = componentOf (node);
    auto* editor = editorIn<control::sliderbank_editor> (*component);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getHeight(), 200);
    EXPECT_EQ (editor->getPackEditor().getBounds(), juce::Rectangle<int> (0, 0, editor->getWidth(), 130));
    EXPECT_EQ (editor->getListEditor().getBounds(), juce::Rectangle<int> (0, 130, editor->getWidth(), 70));

    // The pack sits in the slot's editor, whose menu switches it to the module's packs.
    auto* pack = dynamic_cast<norvo::SliderPack*> (editor->getPackEditor().getEditorComponent());
    ASSERT_NE (pack, nullptr);
    ASSERT_NE (pack->getData(), nullptr);
    EXPECT_EQ (pack->getData()->getNumSliders(), 4);
    EXPECT_NE (editor->getPackEditor().getDragger(), nullptr);
    editor->getListEditor().timerCallback();
    EXPECT_EQ (editor->getListEditor().getNumDragComponents(), 4);
}

// The editors reach the running product through the table the front-end editor fills.
TEST_F (ControlNodeEditorsTest, Reachable)
{
    auto* n = load (makeChain ("root", { makeNode ("control.xfader", "fader"), makeNode ("control.xy", "pad"), makeNode ("control.clone_cable", "cc"),
                                         makeNode ("control.midi", "m"), makeNode ("control.smoothed_parameter", "sp"),
                                         makeNode ("control.smoothed_parameter_unscaled", "spu"), makeNode ("control.tempo_sync", "tempo"),
                                         makeNode ("control.transport", "transport"), makeNode ("control.ppq", "ppq"), makeNode ("control.midi_cc", "midicc"),
                                         makeNode ("control.resetter", "reset"), makeNode ("control.converter", "conv"),
                                         makeNode ("control.input_toggle", "toggle"), makeNode ("control.sliderbank", "bank") }));

    // The network runs while its editors are shown.
    RampBlock block (0);
    auto d = block.data();
    n->process (d);

    DspNetworkGraph graph (n);
    graph.setSize (1200, 900);

    // The second argument is a null pointer that only carries the editor type into the generic
    // lambda. An ASSERT in here leaves the lambda and not the test, so the remaining nodes are
    // still checked after one fails; this needs the lambda to return void.
    const auto reaches = [&] (const char* id, auto* typed) {
        auto c = componentOf (n->getNodeWithId (id));
        ASSERT_NE (c, nullptr) << id;

        using T = std::remove_pointer_t<decltype (typed)>;
        auto* editor = editorIn<T> (*c);
        ASSERT_NE (editor, nullptr) << id;
        // The graph does not own the component. It dies with c at the end of the lambda, and its
        // destructor takes it out of the graph again.
        graph.addAndMakeVisible (*c);

        // The editor, laid out in its node, draws itself and its children.
        ASSERT_FALSE (editor->getBounds().isEmpty()) << id;
        const auto image = paint (*editor);
        int drawn = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                drawn += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        EXPECT_GT (drawn, 0) << id;
    };

    reaches ("fader", (faders::editor*) nullptr);
    reaches ("pad", (control::xy_editor*) nullptr);
    reaches ("cc", (duplilogic::editor*) nullptr);
    reaches ("m", (midi_logic::editor*) nullptr);
    reaches ("sp", (smoothers::editor*) nullptr);
    // The two smoothed parameter nodes share one editor type, and so do transport and ppq below,
    // so each path needs its own entry to show that it is registered.
    reaches ("spu", (smoothers::editor*) nullptr);
    reaches ("tempo", (control::TempoDisplay*) nullptr);
    reaches ("transport", (control::TransportDisplay*) nullptr);
    reaches ("ppq", (control::TransportDisplay*) nullptr);
    reaches ("midicc", (control::midi_cc_editor*) nullptr);
    reaches ("reset", (control::resetter_editor*) nullptr);
    reaches ("conv", (conversion_logic::editor*) nullptr);
    reaches ("toggle", (control::input_toggle_editor*) nullptr);
    reaches ("bank", (control::sliderbank_editor*) nullptr);
}

// Editors hold their nodes weakly: once the network and its nodes are gone, their ticks, and
// the ticks of the handles and meters inside them, change nothing.
TEST_F (ControlNodeEditorsTest, EditorsOfNodesThatAreGoneTickWithoutEffect)
{
    // The unscaled smoother and ppq are left out, since their editor types are already here
    // through their siblings. The part after the dot serves as the node id and therefore has to be
    // unique in this list.
    const juce::StringArray paths { "control.xfader", "control.xy", "control.clone_cable", "control.midi",
                                    "control.smoothed_parameter", "control.tempo_sync", "control.transport", "control.midi_cc",
                                    "control.resetter", "control.converter", "control.input_toggle", "control.sliderbank" };
    const auto idOf = [] (const juce::String& p) { return p.fromFirstOccurrenceOf (".", false, false); };

    auto root = makeChain ("root", {});

    for (const auto& p : paths)
        root.getChildWithName (Keys::Nodes).appendChild (makeNode (p, idOf (p)), nullptr);

    auto* n = load (root);
    std::vector<std::unique_ptr<DefaultParameterNodeComponent>> components;

    for (const auto& p : paths)
    {
        components.push_back (componentOf (n->getNodeWithId (idOf (p))));
        ASSERT_NE (components.back(), nullptr) << p;
        ASSERT_NE (components.back()->getExtraComponent(), nullptr) << p;
    }

    // From here on the components are alive while their network is not. Every pointer taken from
    // the network, n included, is dead.
    holder.clearAllNetworks();

    // A lambda cannot name itself, so the std::function is captured by reference to let it
    // recurse. It visits the component and all its descendants, and the dynamic_cast picks out
    // those that are timers as well.
    std::function<void (juce::Component&)> tick = [&tick] (juce::Component& c) {
        if (auto* t = dynamic_cast<norvo::PooledUIUpdater::SimpleTimer*> (&c))
            t->timerCallback();

        for (auto* child : c.getChildren())
            tick (*child);
    };

    for (auto& c : components)
    {
        tick (*c->getExtraComponent());
        // Painting comes after the ticks, so the drawing code also runs with no node behind it.
        EXPECT_FALSE (paint (*c->getExtraComponent()).isNull());
    }
}
} // namespace patchgraph::test
