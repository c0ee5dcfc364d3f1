/*
 * Checks the small editors that sit inside the combiner nodes (logic, min-max, intensity, blend,
 * bipolar and the two scale-and-offset kinds) against real networks and against bare node objects.
 * A test sets node parameters, calls the editor's timerCallback() by hand so that it takes over
 * the node's state, and then looks at its cached record, its paths or the pixels it paints. The
 * order set, tick, look matters: before the tick the editor may still show the older state. The
 * later tests also delete the node under a living editor, which must then keep its record or draw
 * nothing.
 */
#include "patchgraph/core/Parameter.h"
#include "patchgraph/editor/CombinerEditors.h"
#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/PmaEditor.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "patchgraph/nodes/NodeLibrary.h"

#include <set>

namespace patchgraph::test
{
namespace
{
using namespace control;

// Fixture for the tests below. Components stored here are destroyed before the base class's
// members, since C++ destroys a derived class's members first, so they are gone before anything
// the base holds.
class CombinerEditorsTest : public EditorTest
{
protected:
    // Both registrations must run before a network is loaded: the node components built later get
    // their editors from the makers registered here.
    CombinerEditorsTest()
    {
        nodes::installFactories();
        registerNodeEditors();
    }

    // The polyphonic counterpart of the base fixture's load(). The network is added to polyHolder
    // and made active before it gets its two channels and is prepared, so the caller receives it
    // ready for parameter changes.
    DspNetwork* loadPoly (juce::ValueTree root)
    {
        auto* n = new DspNetwork (&polyHolder, makeNetworkTree (root[Keys::ID].toString(), root), true);
        polyHolder.addNetwork (n);
        polyHolder.setActiveNetwork (n);
        n->setNumChannels (2);
        n->prepareToPlay (44100.0, 512.0);
        return n;
    }

    // Neither lookup is checked, so the node and the parameter must both exist under the given
    // names. The value is set synchronously, so a tick or paint on the next line can already rely
    // on it.
    static void set (DspNetwork& n, const juce::String& node, const juce::String& id, double v)
    {
        n.getNodeWithId (node)->getParameterFromName (id)->setValueSync (v);
    }

    /** The node's component as the canvas builds it, with the editor the maker handed out. */
    static std::unique_ptr<DefaultParameterNodeComponent> componentOf (DspNetwork& n, const juce::String& id)
    {
        // Holds the raw result at once, so a component of another type is deleted on return
        // instead of leaking.
        std::unique_ptr<juce::Component> c (n.getNodeWithId (id)->createEditorComponent());
        auto* typed = dynamic_cast<DefaultParameterNodeComponent*> (c.get());

        // Ownership moves to the returned pointer only when the cast worked. Without the release,
        // two unique_ptrs would delete the same component.
        if (typed != nullptr)
            c.release();

        return std::unique_ptr<DefaultParameterNodeComponent> (typed);
    }

    /** The node's editor shown in its node component at the size the node makes room for. */
    template <typename Editor>
    Editor* showEditor (DspNetwork& n, const juce::String& id)
    {
        // The returned editor is not owned by the caller: its node component goes into the
        // fixture's list and keeps it alive until the test ends. Null means that either the
        // component or the editor inside it has another type.
        auto c = componentOf (n, id);

        if (c == nullptr)
            return nullptr;

        auto* editor = dynamic_cast<Editor*> (c->getExtraComponent());
        const auto room = dynamic_cast<WrapperNode*> (n.getNodeWithId (id))->getExtraComponentBounds();
        // The parent is sized first, because setSize() can trigger its own layout, which would
        // otherwise move the editor after its bounds were set.
        c->setSize (400, 300);

        // The node reserves 10 pixels more than the editor's height, so trimming them gives the
        // editor its own size: a room of 256 x 138 becomes 256 x 128 for the min-max editor.
        if (editor != nullptr)
            editor->setBounds (room.withTrimmedBottom (10));

        shown.push_back (std::move (c));
        return editor;
    }

    // Separates bright marks from dark backgrounds. Brightness is the largest colour channel over
    // 255, so the grey 0xff262626 gives 38 / 255, about 0.15, and counts as unlit even though it
    // is opaque.
    static bool isLit (juce::Colour c) { return c.getAlpha() > 0x80 && c.getBrightness() > 0.6f; }

    // For bounds computed from path points, where float rounding rules out exact equality. A
    // failing side prints the whole actual rectangle.
    static void expectNear (juce::Rectangle<float> actual, juce::Rectangle<float> expected)
    {
        EXPECT_NEAR (actual.getX(), expected.getX(), 1.0e-3f) << actual.toString();
        EXPECT_NEAR (actual.getY(), expected.getY(), 1.0e-3f) << actual.toString();
        EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1.0e-3f) << actual.toString();
        EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1.0e-3f) << actual.toString();
    }

    // Declared before the list of components, so it is destroyed after them and the poly networks
    // outlive the components that show their nodes.
    TestHolder polyHolder { mc, true };
    std::vector<std::unique_ptr<DefaultParameterNodeComponent>> shown;
};

// A node object with one voice that needs no network, so a test can delete it at a moment of its
// choosing while an editor still points to it.
template <typename P>
using MonoCombiner = multi_parameter<1, parameter::dynamic_base_holder, P>;
} // namespace

// A running instance's combiner nodes hand out their editors through the makers the front-end
// editor registered, at their own sizes, and each editor follows the first voice of its node, in
// mono and in poly networks; a node deleted while its editor ticks leaves the editor as it was.
TEST_F (CombinerEditorsTest, CombinerNodesHandOutEditorsThatFollowTheirNode)
{
    // Builds a fresh tree per call. A juce::ValueTree is a handle to shared data, and the end of a
    // pass empties the node list, so the mono and poly passes must not share one.
    const auto nodesTree = [] {
        return makeChain ("root", { makeNode ("control.logic_op", "logic"), makeNode ("control.minmax", "minmax"),
                                    makeNode ("control.intensity", "intensity"), makeNode ("control.blend", "blend"),
                                    makeNode ("control.bipolar", "bipolar"), makeNode ("control.pma", "pma"),
                                    makeNode ("control.pma_unscaled", "pma_unscaled") });
    };

    for (const bool poly : { false, true })
    {
        SCOPED_TRACE (poly ? "poly" : "mono");
        auto* n = poly ? loadPoly (nodesTree()) : load (nodesTree());

        struct Row
        {
            // One node with its editor's own size, the parameter to change, and a check that the
            // editor has the right type and took over the value. For the two pma rows the check
            // covers the type alone.
            const char* id;
            juce::Point<int> size;
            const char* parameter;
            double value;
            std::function<bool (juce::Component*)> follows;
        };

        // The values compared with == (1, 0.5, 0.25, 0.75 and -0.5) are exact in binary, so no
        // tolerance is needed.
        const Row rows[] = {
            { "logic", { 256, 60 }, "Left", 1.0, [] (juce::Component* c) {
                 auto* e = dynamic_cast<logic_op_editor*> (c);
                 return e != nullptr && e->getCachedRecord().left == multilogic::logic_op::True;
             } },
            { "minmax", { 256, 128 }, "Maximum", 0.5, [] (juce::Component* c) {
                 auto* e = dynamic_cast<minmax_editor*> (c);
                 return e != nullptr && e->getCachedRecord().end == 0.5;
             } },
            { "intensity", { 256, 256 }, "Intensity", 0.25, [] (juce::Component* c) {
                 auto* e = dynamic_cast<intensity_editor*> (c);
                 return e != nullptr && e->getCachedRecord().intensityValue == 0.25;
             } },
            { "blend", { 256, 50 }, "Alpha", 0.75, [] (juce::Component* c) {
                 auto* e = dynamic_cast<blend_editor*> (c);
                 return e != nullptr && e->getCachedRecord().alpha == 0.75;
             } },
            { "bipolar", { 256, 256 }, "Scale", -0.5, [] (juce::Component* c) {
                 auto* e = dynamic_cast<bipolar_editor*> (c);
                 return e != nullptr && e->getCachedRecord().scale == -0.5;
             } },
            { "pma", { 300, 120 }, "Add", 0.25, [] (juce::Component* c) { return dynamic_cast<pma_editor<multilogic::pma>*> (c) != nullptr; } },
            { "pma_unscaled", { 300, 120 }, "Add", 0.25, [] (juce::Component* c) { return dynamic_cast<pma_editor<multilogic::pma_unscaled>*> (c) != nullptr; } },
        };

        // Keeps the components beyond the first loop, as the second half of the pass needs living
        // editors whose nodes are gone.
        std::vector<std::unique_ptr<DefaultParameterNodeComponent>> components;

        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.id);
            auto c = componentOf (*n, row.id);
            ASSERT_NE (c, nullptr);
            auto* editor = c->getExtraComponent();
            ASSERT_NE (editor, nullptr);
            const auto room = dynamic_cast<WrapperNode*> (n->getNodeWithId (row.id))->getExtraComponentBounds();
            EXPECT_EQ (room, juce::Rectangle<int> (0, 0, row.size.x, row.size.y + 10)) << "the node's room is the editor's own size";

            // Changed after the editor was built, so a value read in its constructor would not be
            // enough to pass: the tick has to fetch the new one.
            set (*n, row.id, row.parameter, row.value);

            // Ticks directly instead of waiting for the message loop. An editor that is not a
            // timer skips this step.
            if (auto* timer = dynamic_cast<norvo::PooledUIUpdater::SimpleTimer*> (editor))
                timer->timerCallback();

            EXPECT_TRUE (row.follows (editor));
            components.push_back (std::move (c));
        }

        // The nodes go while the editors still tick and paint: they keep what they had.
        auto nodeList = n->getValueTree().getChild (0).getChildWithName (Keys::Nodes);
        // Empties the node list inside the root chain and leaves the chain itself in place. The
        // null undo manager means the removal is not recorded.
        nodeList.removeAllChildren (nullptr);
        n->clear (false, true);

        // The index serves both arrays: the first loop adds one component per row, and a failed
        // ASSERT there leaves the test before the two could get out of step.
        for (size_t i = 0; i < components.size(); ++i)
        {
            SCOPED_TRACE (rows[i].id);
            auto* editor = components[i]->getExtraComponent();

            if (auto* timer = dynamic_cast<norvo::PooledUIUpdater::SimpleTimer*> (editor))
                timer->timerCallback();

            // The same check as before the removal, so it passes only if the tick without a node
            // left the cached value alone.
            EXPECT_TRUE (rows[i].follows (editor));
            paint (*editor);
        }
    }
}

// The lamps of the logic operation sit where its layout puts them, and show which inputs are
// true and the result of the operator; an input not yet received counts as not true.
TEST_F (CombinerEditorsTest, TheLogicOperationLampsShowTheInputsAndTheResult)
{
    auto* n = load (makeChain ("root", { makeNode ("control.logic_op", "logic") }));
    auto* editor = showEditor<logic_op_editor> (*n, "logic");
    ASSERT_NE (editor, nullptr);

    // The three lamps share the middle line of the 60 pixel high editor, 22 + 16 / 2 = 30. The
    // output lamp, x 219 to 235, lies inside the drag handle, x 185 to 241.
    EXPECT_EQ (editor->getLeftCircle(), juce::Rectangle<float> (34.5f, 22.0f, 16.0f, 16.0f));
    EXPECT_EQ (editor->getRightCircle(), juce::Rectangle<float> (119.5f, 22.0f, 16.0f, 16.0f));
    EXPECT_EQ (editor->getDragHandle().getBounds(), juce::Rectangle<int> (185, 16, 56, 28));
    EXPECT_EQ (editor->getOutputCircle(), juce::Rectangle<float> (219.0f, 22.0f, 16.0f, 16.0f));

    struct Case
    {
        // An empty optional means the input is not sent at all, which differs from sending 0. In
        // the rows, operator 2 lights the output for one true input but not for two, while
        // operator 0 needs both.
        double op;
        std::optional<double> left, right;
        bool leftDot, rightDot, outputDot;
    };

    // Every prepare forgets both inputs, so one left out has not been received.
    const Case cases[] = {
        { 2.0, 1.0, std::nullopt, true, false, true },
        { 2.0, 1.0, 1.0, true, true, false },
        { 1.0, 0.0, 0.0, false, false, false },
        { 0.0, 1.0, 1.0, true, true, true },
        { 0.0, 1.0, 0.0, true, false, false },
    };

    for (const auto& c : cases)
    {
        // A missing input shows up as -1 in the trace.
        SCOPED_TRACE (juce::String (c.op) + " " + juce::String (c.left.value_or (-1)) + " " + juce::String (c.right.value_or (-1)));
        // Has to come before the parameter changes: preparing afterwards would forget the inputs
        // just sent.
        n->prepareToPlay (44100.0, 512.0);
        set (*n, "logic", "Operator", c.op);

        if (c.left)
            set (*n, "logic", "Left", *c.left);

        if (c.right)
            set (*n, "logic", "Right", *c.right);

        editor->timerCallback();
        const auto image = paint (*editor);
        // Samples one pixel in the middle of a lamp, with the position cut to whole numbers: the
        // left lamp's centre (42.5, 30) reads pixel (42, 30).
        const auto centreOf = [&image] (juce::Rectangle<float> r) { return image.getPixelAt ((int) r.getCentreX(), (int) r.getCentreY()); };

        EXPECT_EQ (isLit (centreOf (editor->getLeftCircle())), c.leftDot);
        EXPECT_EQ (isLit (centreOf (editor->getRightCircle())), c.rightDot);
        EXPECT_EQ (isLit (centreOf (editor->getOutputCircle())), c.outputDot);
        // Pixel 30 lies left of the left lamp, which starts at x 34.5, so it shows the background
        // and not a lamp.
        EXPECT_EQ (image.getPixelAt (30, 30), juce::Colour (0xff262626)) << "the pill behind the input lamps";
    }
}

// The min-max curve follows the node's snapping: a step of 0.25 over the unit range (which stays
// the identity) draws a staircase of flat runs, no step a diagonal; an empty range draws no curve.
TEST_F (CombinerEditorsTest, TheMinMaxCurveIsAStaircaseForAStepAndEmptyForAnEmptyRange)
{
    auto* n = load (makeChain ("root", { makeNode ("control.minmax", "minmax") }));
    auto* editor = showEditor<minmax_editor> (*n, "minmax");
    ASSERT_NE (editor, nullptr);
    // The parts fill 256 x 128: 90 for the graph, a gap of 10 and a row of 28, which splits into
    // 218 for the box, 10 for the gap and 28 for the handle.
    EXPECT_EQ (editor->getGraphArea(), juce::Rectangle<float> (0.0f, 0.0f, 256.0f, 90.0f));
    EXPECT_EQ (editor->getPresetBox().getBounds(), juce::Rectangle<int> (0, 100, 218, 28));
    EXPECT_EQ (editor->getDragHandle().getBounds(), juce::Rectangle<int> (228, 100, 28, 28));

    // The runs of at least 20 columns whose top curve pixel lies on one row.
    const auto longFlatRuns = [&] {
        const auto image = paint (*editor);
        // lastTop starts at -1, a row no pixel can have, so the first column with a curve pixel
        // begins a new run.
        int runs = 0, runLength = 0, lastTop = -1, columns = 0;

        for (int x = 10; x < 246; ++x)
        {
            int top = -1;

            for (int y = 6; y < 84 && top < 0; ++y)
                if (isLit (image.getPixelAt (x, y)))
                    top = y;

            // A column without a lit pixel is passed over: it neither counts nor ends the current
            // run.
            if (top < 0)
                continue;

            ++columns;
            // A run is counted at the moment its length reaches 20, so a run of 47 columns adds
            // one and not 28. A change of row starts again at 1.
            runLength = top == lastTop ? runLength + 1 : 1;
            runs += runLength == 20 ? 1 : 0;
            lastTop = top;
        }

        // Of the 236 scanned columns more than 220 must show the curve. Otherwise an empty picture
        // would also give 0 runs and pass for a diagonal.
        EXPECT_GT (columns, 220);
        return runs;
    };

    set (*n, "minmax", "Value", 1.0);
    set (*n, "minmax", "Step", 0.25);
    editor->timerCallback();
    EXPECT_TRUE (editor->getCachedRecord().identity);
    EXPECT_EQ (longFlatRuns(), 5);

    const auto levels = [&] {
        std::set<float> ys;

        // Collects the heights at which line segments end. Points on the same step share one
        // height and fall together in the set, so its size is the number of distinct levels.
        for (juce::Path::Iterator it (editor->getValuePath()); it.next();)
            if (it.elementType == juce::Path::Iterator::lineTo)
                ys.insert (it.y1);

        return ys.size();
    };

    EXPECT_EQ (levels(), 5u) << "0, 0.25, 0.5, 0.75 and 1";

    // A step of 0 switches the snapping off: the flat runs vanish and the curve passes through
    // many heights.
    set (*n, "minmax", "Step", 0.0);
    editor->timerCallback();
    EXPECT_EQ (longFlatRuns(), 0);
    EXPECT_GT (levels(), 50u);

    // Raises the minimum to the unit range's maximum of 1, which leaves a range without width.
    set (*n, "minmax", "Minimum", 1.0);
    editor->timerCallback();
    EXPECT_TRUE (editor->getRangePath().isEmpty());
    EXPECT_TRUE (editor->getValuePath().isEmpty());
}

// Choosing a range preset writes its range into the node's inputs; a text that names no preset
// writes nothing.
TEST_F (CombinerEditorsTest, AChosenRangePresetReachesTheNodesInputs)
{
    auto* n = load (makeChain ("root", { makeNode ("control.minmax", "minmax") }));
    auto* editor = showEditor<minmax_editor> (*n, "minmax");
    ASSERT_NE (editor, nullptr);

    RangePresets presets;
    // Guards the index below, which would be -1 for an empty list. The equal item count then lets
    // a preset's index serve as its index in the box.
    ASSERT_GT (presets.getNumPresets(), 0);
    ASSERT_EQ (editor->getPresetBox().getNumItems(), presets.getNumPresets());

    auto* node = n->getNodeWithId ("minmax");
    const auto last = presets.getNumPresets() - 1;
    const auto& preset = presets.getPreset (last);
    // The synchronous notification runs the box's change handler before the call returns, so the
    // parameters can be read right away.
    editor->getPresetBox().setSelectedItemIndex (last, juce::sendNotificationSync);

    const auto& r = preset.range;
    // An inverted preset arrives with its ends swapped: a range from 0 to 1 marked as inverted
    // gives a Minimum of 1 and a Maximum of 0.
    EXPECT_EQ (node->getParameterFromName ("Minimum")->getValue(), r.inverted ? r.rng.end : r.rng.start);
    EXPECT_EQ (node->getParameterFromName ("Maximum")->getValue(), r.inverted ? r.rng.start : r.rng.end);
    EXPECT_EQ (node->getParameterFromName ("Step")->getValue(), r.rng.interval);

    editor->timerCallback();
    EXPECT_EQ (editor->getCachedRecord().end.get(), r.inverted ? r.rng.start : r.rng.end);

    // Puts a known value in place first, so that a write caused by the unknown text would show.
    set (*n, "minmax", "Maximum", 0.5);
    editor->getPresetBox().setText ("no such preset", juce::sendNotificationSync);
    EXPECT_EQ (node->getParameterFromName ("Maximum")->getValue(), 0.5);
}

// The graphs of the intensity, bipolar and blend editors lie where their layouts put them, and
// the curves land in the graph less its margin.
TEST_F (CombinerEditorsTest, TheGraphsOfTheCurveEditorsLieWhereTheLayoutPutsThem)
{
    auto* n = load (makeChain ("root", { makeNode ("control.intensity", "intensity"), makeNode ("control.bipolar", "bipolar"),
                                         makeNode ("control.blend", "blend") }));

    auto* ie = showEditor<intensity_editor> (*n, "intensity");
    ASSERT_NE (ie, nullptr);
    // The graph ends at 10 + 208 = 218, and the handle follows after a gap of 10 at 228. With a
    // margin of 10 on each side, the curves get the 188 x 188 square at (34, 20).
    EXPECT_EQ (ie->getGraphArea(), juce::Rectangle<float> (24.0f, 10.0f, 208.0f, 208.0f));
    EXPECT_EQ (ie->getDragHandle().getBounds(), juce::Rectangle<int> (0, 228, 256, 28));

    // Intensity 0: output 1 everywhere, so the transfer line runs along the top.
    set (*n, "intensity", "Intensity", 0.0);
    set (*n, "intensity", "Value", 0.5);
    ie->timerCallback();
    expectNear (ie->getTransferPath().getBounds(), { 34.0f, 20.0f, 188.0f, 188.0f });
    expectNear (ie->getValuePath().getBounds(), { 34.0f, 20.0f, 188.0f, 188.0f });
    // Both paths have the same bounds, so their last points tell them apart: the transfer curve
    // ends at the right edge, 34 + 188 = 222, the value path at 34 + 0.5 * 188 = 128.
    EXPECT_LT (ie->getTransferPath().getCurrentPosition().getDistanceFrom ({ 222.0f, 20.0f }), 1.0e-3f);
    EXPECT_LT (ie->getValuePath().getCurrentPosition().getDistanceFrom ({ 128.0f, 20.0f }), 1.0e-3f);

    auto* be = showEditor<bipolar_editor> (*n, "bipolar");
    ASSERT_NE (be, nullptr);
    // A square of 218 centred in the width of 256, hence (256 - 218) / 2 = 19 on the left. Less
    // the margin of 10 it becomes the 198 square expected for the curve.
    EXPECT_EQ (be->getGraphArea(), juce::Rectangle<float> (19.0f, 0.0f, 218.0f, 218.0f));
    set (*n, "bipolar", "Scale", 1.0);
    set (*n, "bipolar", "Value", 0.75);
    be->timerCallback();
    expectNear (be->getCurvePath().getBounds(), { 29.0f, 10.0f, 198.0f, 198.0f });

    int segmentPoints = 0;

    for (juce::Path::Iterator it (be->getSegmentPath()); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo)
            ++segmentPoints;

    EXPECT_EQ (segmentPoints, 53) << "the samples with 0.5 < x < 0.75, less the one that starts them";

    auto* ble = showEditor<blend_editor> (*n, "blend");
    ASSERT_NE (ble, nullptr);
    EXPECT_EQ (ble->getDragHandle().getBounds(), juce::Rectangle<int> (26, 9, 32, 32));
    EXPECT_EQ (ble->getBarArea(), juce::Rectangle<float> (126.0f, 15.0f, 90.0f, 20.0f));
    // The knob keeps 4 pixels from the bar's edge: 126 + 4 = 130 here, and 216 - 4 - 12 = 200 once
    // Alpha is 1, a travel of 70.
    EXPECT_EQ (ble->getKnobArea(), juce::Rectangle<float> (130.0f, 19.0f, 12.0f, 12.0f));
    set (*n, "blend", "Alpha", 1.0);
    ble->timerCallback();
    EXPECT_EQ (ble->getKnobArea(), juce::Rectangle<float> (200.0f, 19.0f, 12.0f, 12.0f));
}

// The scale-and-offset editor draws its rings for a "Value" range whose ends are equal, and
// draws nothing once its node object is gone.
TEST_F (CombinerEditorsTest, TheScaleAndOffsetEditorCopesWithAnEmptyRangeAndAGoneNode)
{
    auto* n = load (makeChain ("root", { makeNode ("control.pma", "pma") }));
    auto* node = n->getNodeWithId ("pma");
    auto valueTree = node->getParameterFromName ("Value")->getTreeWithValue();
    // The equal ends are written before the editor is built, so it meets the empty range from its
    // first paint on.
    valueTree.setProperty (Keys::MinValue, 0.5, nullptr);
    valueTree.setProperty (Keys::MaxValue, 0.5, nullptr);
    set (*n, "pma", "Value", 0.5);
    set (*n, "pma", "Add", 0.25);

    auto* editor = showEditor<pma_editor<multilogic::pma>> (*n, "pma");
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ ((double) editor->getProperties()["circleOffsetY"], -58.0);

    // The tree's equal ends are read as a range one step wide: the input sits at its start, the
    // output of 0.75 past its end, and both arcs end at finite angles.
    const auto image = paint (*editor);
    // Both probes lie on the middle column of the 300 wide editor, 5 pixels apart on two rings. An
    // arc that runs to its end covers that point, one that stays at its start leaves the darker
    // track visible.
    EXPECT_EQ (image.getPixelAt (150, 27), juce::Colour (0xffd7d7d7)) << "the output arc runs to the end";
    EXPECT_EQ (image.getPixelAt (150, 32), juce::Colour (0xff4f4f4f)) << "the input arc stays at the start";

    auto object = std::make_unique<MonoCombiner<multilogic::pma>>();
    pma_editor<multilogic::pma> orphan (object.get(), nullptr);
    // Shows that this pixel is painted while the node exists, so the transparency checked below
    // comes from the deletion and not from an editor that never draws.
    EXPECT_FALSE (paint (orphan).getPixelAt (150, 27).isTransparent()) << "drawn while its node lives";
    object.reset();

    const auto gone = paint (orphan);

    // Looks at the full image, as a ring could remain elsewhere. ASSERT stops at the first
    // coloured pixel instead of reporting thousands.
    for (int y = 0; y < gone.getHeight(); ++y)
        for (int x = 0; x < gone.getWidth(); ++x)
            ASSERT_TRUE (gone.getPixelAt (x, y).isTransparent()) << x << ", " << y;
}

// An editor whose node object is gone keeps its last record, and its tick and paint do nothing
// else.
TEST_F (CombinerEditorsTest, EditorsOfAGoneNodeKeepTheirLastRecord)
{
    // The editor follows a node that lives, then keeps what it showed.
    const auto check = [] (auto* tag, auto setUp, auto shows) {
        using Editor = std::remove_pointer_t<decltype (tag)>;
        using Record = std::remove_cvref_t<decltype (std::declval<Editor>().getCachedRecord())>;
        // The tag is a null pointer that is never read and just carries the editor's type. The
        // node is built around the type of that editor's cached record, so the two fit together.
        auto object = std::make_unique<MonoCombiner<Record>>();
        setUp (*object);
        // Has no updater, so the ticks are the two explicit calls. The node gets its input before
        // this line, and the first tick brings it into the record.
        Editor editor (object.get(), nullptr);
        editor.timerCallback();
        EXPECT_TRUE (shows (editor.getCachedRecord()));
        // From here on the editor must notice by itself that its node is gone. The last check
        // reads the record after the deletion, so the editor needs its own copy of the values.
        object.reset();
        editor.timerCallback();
        paint (editor);
        EXPECT_TRUE (shows (editor.getCachedRecord()));
    };

    // The word template is required because the type of o is known only when the lambda is
    // instantiated. Without it the < would be read as a comparison.
    check ((logic_op_editor*) nullptr, [] (auto& o) { o.template setInput<0> (1.0); },
           [] (const auto& r) { return r.left == multilogic::logic_op::True; });
    // The value 4 lies outside the unit range and is still expected unchanged, so an input set
    // directly on the node object is not clamped.
    check ((minmax_editor*) nullptr, [] (auto& o) { o.template setInput<2> (4.0); }, [] (const auto& r) { return r.end == 4.0; });
    check ((intensity_editor*) nullptr, [] (auto& o) { o.template setInput<1> (0.5); },
           [] (const auto& r) { return r.intensityValue == 0.5; });
    // 0.3 has no exact binary form, so this equality holds only as long as the value stays a
    // double all the way from the input to the record.
    check ((blend_editor*) nullptr, [] (auto& o) { o.template setInput<0> (0.3); }, [] (const auto& r) { return r.alpha == 0.3; });
    check ((bipolar_editor*) nullptr, [] (auto& o) { o.template setInput<1> (-1.0); }, [] (const auto& r) { return r.scale == -1.0; });
}
} // namespace patchgraph::test
