#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/ParameterSlider.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "tests/support/RepaintCounter.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace patchgraph::test
{
namespace
{
class ParameterSliderTest : public EditorTest
{
protected:
    std::unique_ptr<ParameterSlider> sliderFor (DspNetwork& n, const juce::String& nodeId, int index = 0)
    {
        auto s = std::make_unique<ParameterSlider> (n.getNodeWithId (nodeId), index);
        s->setSize (100, 66);
        deliver();
        return s;
    }
};

// Stands for a script component that waits for a parameter.
struct LinkTarget : public norvo::ParameterLinkTarget
{
    void linkToParameter (const Parameter& p) override { received.push_back (p); }

    std::vector<Parameter> received;
};

// Keeps what the pending-link broadcaster announces.
struct Announcements
{
    std::vector<norvo::ParameterLinkTarget*> targets;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Announcements)
};
} // namespace

// A knob clicked while a component waits for a link hands it its parameter once and the wait ends;
// a knob that takes no learning hands nothing.
TEST_F (ParameterSliderTest, AClickHandsTheParameterToAPendingComponentLink)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto tree = n->getNodeWithId ("g1")->getParameterFromIndex (0)->getTreeWithValue();
    tree.setProperty (Keys::MinValue, -6.0, nullptr);
    tree.setProperty (Keys::MaxValue, 6.0, nullptr);
    tree.setProperty (Keys::SkewFactor, 0.5, nullptr);
    tree.setProperty (Keys::Value, 1.25, nullptr);
    auto s = sliderFor (*n, "g1");

    Announcements announced;
    mc.pendingParameterLinkBroadcaster.addListener (
        announced, [] (Announcements& a, norvo::ParameterLinkTarget* t) { a.targets.push_back (t); }, false);

    LinkTarget target;
    s->midiLearnEnabled = false;
    mc.setPendingParameterLink (&target);
    s->mouseDown (mouse (*s, { 50, 20 }, juce::ModifierKeys::leftButtonModifier, { 50, 20 }));
    s->mouseUp (mouse (*s, { 50, 20 }, {}, { 50, 20 }));
    EXPECT_TRUE (target.received.empty());
    EXPECT_EQ (mc.getPendingParameterLink(), &target);

    s->midiLearnEnabled = true;
    s->mouseDown (mouse (*s, { 50, 20 }, juce::ModifierKeys::leftButtonModifier, { 50, 20 }));
    s->mouseUp (mouse (*s, { 50, 20 }, {}, { 50, 20 }));
    ASSERT_EQ (target.received.size(), 1u);
    const auto& p = target.received[0];
    EXPECT_EQ (p.parameterId, "Gain");
    EXPECT_EQ (p.range, juce::Range<double> (-6.0, 6.0));
    EXPECT_EQ (p.skew, 0.5);
    EXPECT_EQ (p.value, 1.25);
    EXPECT_EQ (mc.getPendingParameterLink(), nullptr);
    EXPECT_EQ (announced.targets, (std::vector<norvo::ParameterLinkTarget*> { &target, nullptr }));

    s->mouseDown (mouse (*s, { 50, 20 }, juce::ModifierKeys::leftButtonModifier, { 50, 20 }));
    s->mouseUp (mouse (*s, { 50, 20 }, {}, { 50, 20 }));
    EXPECT_EQ (target.received.size(), 1u) << "the link was taken";
    mc.pendingParameterLinkBroadcaster.removeListener (announced);
}

// Value names come first both ways; numbers get two decimals on narrow ranges.
TEST_F (ParameterSliderTest, TheKnobShowsValueNamesAndNumbersByItsRange)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto* p = n->getNodeWithId ("g1")->getParameterFromIndex (0);
    auto s = sliderFor (*n, "g1");

    p->setValueNames ({ "Off", "On" });
    EXPECT_EQ (s->getTextFromValue (1.0), "On");
    EXPECT_EQ (s->getTextFromValue (2.0), "");
    EXPECT_EQ (s->getValueFromText ("On"), 1.0);
    EXPECT_EQ (s->getValueFromText ("on"), 0.0) << "names are case-sensitive; the rest is parsed as a number";

    p->setValueNames ({});

    struct Row
    {
        double max;
        const char* text;
    };

    for (const auto& row : { Row { 4.0, "2.50" }, Row { 5.0, "2.5" } })
    {
        p->getTreeWithValue().setProperty (Keys::MaxValue, row.max, nullptr);
        deliver();
        EXPECT_EQ (s->getTextFromValue (2.5), row.text) << row.max;
    }
}

// The reset sits on the default only while the default lies inside the range.
TEST_F (ParameterSliderTest, ADefaultPastTheEndDisablesTheReset)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto tree = n->getNodeWithId ("g1")->getParameterFromIndex (0)->getTreeWithValue();
    auto s = sliderFor (*n, "g1");

    struct Row
    {
        double defaultValue, max;
        bool enabled;
    };

    for (const auto& row : { Row { 2.0, 2.0, true }, Row { 2.5, 2.0, false }, Row { 1.5, 2.0, true }, Row { 1.5, 1.0, false } })
    {
        tree.setProperty (Keys::DefaultValue, row.defaultValue, nullptr);
        tree.setProperty (Keys::MaxValue, row.max, nullptr);
        deliver();
        EXPECT_EQ (s->isDoubleClickReturnEnabled(), row.enabled) << row.defaultValue << " on 0.." << row.max;

        if (row.enabled)
        {
            EXPECT_EQ (s->getDoubleClickReturnValue(), row.defaultValue);
        }
    }
}

// A connected knob is disabled and names its source; the first double click unfolds the
// source, the second removes the connection and the knob takes the parameter's value.
TEST_F (ParameterSliderTest, DoubleClickUnfoldsTheSourceThenRemovesTheConnection)
{
    auto lfo = makeNode ("core.test_mod", "lfo1");
    juce::ValueTree targets (Keys::ModulationTargets);
    targets.appendChild (connection ("g1", "Gain"), nullptr);
    lfo.appendChild (targets, nullptr);
    auto sub = makeChain ("sub", { lfo });
    sub.setProperty (Keys::Folded, true, nullptr);

    auto* n = load (makeChain ("root", { sub, makeAutomated (makeNode ("core.test_gain", "g1"), "Gain") }));
    auto s = sliderFor (*n, "g1");

    EXPECT_FALSE (s->isEnabled());
    EXPECT_TRUE (s->isConnected());
    EXPECT_EQ (s->getTooltip(), "g1.Gain - connected to: sub.lfo1");

    const auto twice = mouse (*s, { 50, 20 }, juce::ModifierKeys::leftButtonModifier, { 50, 20 }, 2);
    s->mouseDoubleClick (twice);
    EXPECT_FALSE ((bool) n->getNodeWithId ("sub")->getValueTree()[Keys::Folded]);
    EXPECT_EQ (n->getNodeWithId ("lfo1")->getValueTree().getChildWithName (Keys::ModulationTargets).getNumChildren(), 1);

    s->mouseDoubleClick (twice);
    EXPECT_EQ (n->getNodeWithId ("lfo1")->getValueTree().getChildWithName (Keys::ModulationTargets).getNumChildren(), 0);
    deliver();
    EXPECT_TRUE (s->isEnabled());
    EXPECT_EQ (s->getValue(), n->getNodeWithId ("g1")->getParameterFromIndex (0)->getValue());
}

// Moving the knob writes "Value"; with undo switched on each edit is one step.
TEST_F (ParameterSliderTest, AnEditIsOneUndoStepWhileUndoIsOn)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto tree = n->getNodeWithId ("g1")->getParameterFromIndex (0)->getTreeWithValue();
    auto s = sliderFor (*n, "g1");

    EXPECT_EQ (n->getUndoManager(), nullptr) << "off in the product";
    s->setValue (1.5, juce::sendNotificationSync);
    EXPECT_EQ ((double) tree[Keys::Value], 1.5);

    n->setUndoEnabled (true);
    auto* um = n->getUndoManager();
    ASSERT_NE (um, nullptr);
    um->beginNewTransaction();
    s->setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ ((double) tree[Keys::Value], 0.5);
    EXPECT_TRUE (um->undo());
    EXPECT_EQ ((double) tree[Keys::Value], 1.5);
    EXPECT_FALSE (um->canUndo());
    n->setUndoEnabled (false);
}

// A value sent past the tree (as a connection does) leaves the node away from "Value"; moving the
// knob back to the stored value still reaches the node.
TEST_F (ParameterSliderTest, MovingTheKnobToTheStoredValueReachesANodeDrivenAwayFromIt)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto* p = n->getNodeWithId ("g1")->getParameterFromIndex (0);
    p->setValueSync (0.3);
    auto s = sliderFor (*n, "g1");

    // As a connection's removal leaves it: the node and the knob at the driven value.
    p->setValueAsync (0.5);
    ASSERT_DOUBLE_EQ (p->getValue(), 0.5);
    s->setValue (0.5, juce::dontSendNotification);
    s->setValue (0.3, juce::sendNotificationSync);

    EXPECT_DOUBLE_EQ (p->getValue(), 0.3);
    EXPECT_DOUBLE_EQ ((double) p->getTreeWithValue()[Keys::Value], 0.3);
}

// The ring lights when the value moves more than 1 % away from where it last lit, and fades.
TEST_F (ParameterSliderTest, TheRingLightsOnMovementsOfTheDrivenValue)
{
    auto* n = load (makeChain ("root", { makeAutomated (makeNode ("core.test_gain", "g1"), "Gain") }));
    auto* p = n->getNodeWithId ("g1")->getParameterFromIndex (0);
    auto s = sliderFor (*n, "g1");
    ASSERT_TRUE (s->isConnected());

    // Away from the tree's 1.0: the knob's own tick may have shown that already while the
    // slider was delivered, and its ring would only fade then.
    p->setValueAsync (0.5);
    s->timerCallback();
    const auto lit = s->getRingGlow();
    EXPECT_EQ (lit, 1.0f);

    // 0.015 is under 1 % of the range 0..2 from the lit value: the glow fades.
    p->setValueAsync (0.515);
    s->timerCallback();
    EXPECT_LT (s->getRingGlow(), 1.0f);

    p->setValueAsync (0.53);
    s->timerCallback();
    EXPECT_EQ (s->getRingGlow(), 1.0f);

    juce::Image image (juce::Image::ARGB, 100, 66, true);
    juce::Graphics g (image);
    s->paintEntireComponent (g, false);
    EXPECT_GT (image.getPixelAt (50, 27).getAlpha(), 0) << "the knob is painted";
}

// Once its ring has faded, a driven knob whose value stays within 1 % of where the ring last lit
// asks for no repaint, however long it ticks; a value that stands still does not either.
TEST_F (ParameterSliderTest, ASettledKnobAsksForNoRepaint)
{
    auto* n = load (makeChain ("root", { makeAutomated (makeNode ("core.test_gain", "g1"), "Gain") }));
    auto* p = n->getNodeWithId ("g1")->getParameterFromIndex (0);
    auto s = sliderFor (*n, "g1");
    s->setVisible (true);

    for (const auto settled : { 1.0, 1.01 })
    {
        p->setValueAsync (1.0);
        s->timerCallback();
        p->setValueAsync (settled);

        for (int i = 0; i < 20; ++i)
            s->timerCallback();

        ASSERT_EQ (s->getRingGlow(), 0.0f) << settled;
        auto* counter = new brindle::test::RepaintCounter();
        s->setCachedComponentImage (counter);
        counter->count = 0;

        for (int i = 0; i < 5; ++i)
            s->timerCallback();

        EXPECT_EQ (counter->count, 0) << settled;
        s->setCachedComponentImage (nullptr);
    }
}

// The knob is drawn lit while the pointer is over it or its label: the pointer coming onto the
// label, or leaving from it, redraws the dial above the label, not only the label's text.
TEST_F (ParameterSliderTest, ThePointerOnTheLabelRedrawsTheDial)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto s = sliderFor (*n, "g1");
    s->setVisible (true);
    juce::Label* label = nullptr;

    for (auto* c : s->getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (c))
            label = l;

    ASSERT_NE (label, nullptr);
    ASSERT_GT (label->getY(), 8) << "the dial stands above the label";

    // Keeps the areas asked to be drawn again, in the knob's own space.
    struct Areas : public juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return ! (all = true); }
        bool invalidate (const juce::Rectangle<int>& r) override { return (areas.push_back (r), false); }
        void releaseResources() override {}

        bool reaches (juce::Rectangle<int> dial) const
        {
            return all || std::any_of (areas.begin(), areas.end(), [&] (auto r) { return r.intersects (dial); });
        }

        bool all = false;
        std::vector<juce::Rectangle<int>> areas;
    };

    const juce::Rectangle<int> dial (0, 0, s->getWidth(), label->getY());
    const auto middle = label->getLocalBounds().getCentre().toFloat();

    for (const auto entering : { true, false })
    {
        auto* areas = new Areas();
        s->setCachedComponentImage (areas);
        const auto e = mouse (*label, middle, {}, middle, 0);

        if (entering)
            label->mouseEnter (e);
        else
            label->mouseExit (e);

        EXPECT_TRUE (areas->reaches (dial)) << (entering ? "enter" : "exit");
        s->setCachedComponentImage (nullptr);
    }
}

// Five knobs in two rows of room: three in the first row, two shifted by half a cell below.
TEST_F (ParameterSliderTest, TheNodeComponentLaysItsKnobsIntoStaggeredRows)
{
    auto* n = load (withMacros (makeChain ("root", {}), { macro ("A", {}), macro ("B", {}), macro ("C", {}), macro ("D", {}), macro ("E", {}) }));
    DefaultParameterNodeComponent c (n->getRootNode());
    c.setSize (340, 204);
    ASSERT_EQ (c.getSliders().size(), 5);

    const juce::Rectangle<int> expected[] = { { 20, 34, 100, 66 }, { 120, 34, 100, 66 }, { 220, 34, 100, 66 }, { 70, 110, 100, 66 }, { 170, 110, 100, 66 } };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (c.getSliders()[i]->getBounds(), expected[i]) << i;

    // A new parameter tree rebuilds the knobs.
    n->getRootNode()->getValueTree().getChildWithName (Keys::Parameters).appendChild (macro ("F", {}), nullptr);
    deliver();
    EXPECT_EQ (c.getSliders().size(), 6);
}

// Once the node is gone the knob keeps its own value and its actions do nothing.
TEST_F (ParameterSliderTest, AKnobOutlivesItsNode)
{
    auto* n = load (makeChain ("root", { makeAutomated (makeNode ("core.test_gain", "g1"), "Gain") }));
    auto s = sliderFor (*n, "g1");

    holder.clearAllNetworks();
    deliver();

    EXPECT_EQ (s->getParameter(), nullptr);
    EXPECT_EQ (s->getTextFromValue (1.0), "Empty");
    s->mouseDoubleClick (mouse (*s, { 50, 20 }, juce::ModifierKeys::leftButtonModifier, { 50, 20 }, 2));
    s->itemDropped ({ juce::var(), nullptr, {} });
    s->timerCallback();
    EXPECT_EQ (s->getDisplayedValue(), s->getValue());
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A knob moved while a script holds the script lock keeps its value back without waiting for the
// script: the tree keeps the old value until the lock is free, and then takes the knob's last one.
TEST_F (ParameterSliderTest, AKnobMovedWhileAScriptHoldsTheLockSetsItsLastValueOnceItIsFree)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto* p = n->getNodeWithId ("g1")->getParameterFromIndex (0);
    p->setValueSync (0.2);
    auto s = sliderFor (*n, "g1");

    auto script = holdScriptLockElsewhere (mc);

    for (const auto v : { 0.4, 0.6, 0.8 })
        s->setValue (v, juce::sendNotificationSync);

    const auto last = s->getValue();
    EXPECT_DOUBLE_EQ ((double) p->getTreeWithValue()[Keys::Value], 0.2);
    EXPECT_TRUE (n->hasPendingUserEdits());

    script.release();

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([n] { return ! n->hasPendingUserEdits(); }));
    EXPECT_DOUBLE_EQ ((double) p->getTreeWithValue()[Keys::Value], last);
    EXPECT_DOUBLE_EQ (p->getValue(), last);
}

// A script's thread sets the parameter in a loop, a round at a time under the script lock, while
// the message thread drags the knob over the same parameter; afterwards the parameter holds the
// value of whichever wrote last, in the tree and in the node.
TEST_F (ParameterSliderTest, AKnobDraggedBesideAScriptSettingTheSameParameterEndsAtTheLastWritersValue)
{
    const struct
    {
        const char* name;
        bool knobWritesLast;
    } cases[] = { { "the knob writes last", true }, { "the script writes last", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
        auto* p = n->getNodeWithId ("g1")->getParameterFromIndex (0);
        auto s = sliderFor (*n, "g1");
        n->setUndoEnabled (true);

        constexpr int rounds = 300;
        std::atomic<bool> scriptDone { false }, knobDone { false };
        const double scriptLast = 0.125;

        std::thread script ([&] {
            for (int i = 1; i <= rounds; ++i)
            {
                {
                    const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
                    p->setValueSync (0.5 + 0.001 * (i % 100));
                }

                std::this_thread::yield();
            }

            // The script's last write comes after the knob's when it is to be the last writer.
            while (! c.knobWritesLast && ! knobDone.load())
                std::this_thread::yield();

            {
                const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
                p->setValueSync (scriptLast);
            }

            scriptDone = true;
        });

        s->sliderDragStarted (s.get());

        for (int i = 0; ! scriptDone.load() || i < rounds; ++i)
        {
            if (! c.knobWritesLast && i >= rounds)
                break;

            s->setValue (1.0 + 0.01 * (i % 50), juce::sendNotificationSync);
            deliver();
        }

        double knobLast = 0.0;

        if (c.knobWritesLast)
        {
            while (! scriptDone.load())
                std::this_thread::yield();

            s->setValue (1.75, juce::sendNotificationSync);
            knobLast = s->getValue();
        }

        s->sliderDragEnded (s.get());
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([n] { return ! n->hasPendingUserEdits(); }, 20000));
        knobDone = true;
        script.join();

        const auto expected = c.knobWritesLast ? knobLast : scriptLast;
        EXPECT_DOUBLE_EQ ((double) p->getTreeWithValue()[Keys::Value], expected);
        EXPECT_DOUBLE_EQ (p->getValue(), expected);
        n->setUndoEnabled (false);
        s.reset();
        holder.clearAllNetworks();
        deliver();
    }
}

// A knob dragged with the mouse while a script holds the script lock keeps showing where the hand
// put it, on the knob and in its label, rather than the parameter's old value, until its write
// lands; then the tree, the node and the knob all hold that value.
TEST_F (ParameterSliderTest, AKnobDraggedWhileAScriptHoldsTheLockShowsItsKeptValueUntilItLands)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto* p = n->getNodeWithId ("g1")->getParameterFromIndex (0);
    p->setValueSync (0.2);
    auto s = sliderFor (*n, "g1");
    juce::Label* label = nullptr;

    for (auto* c : s->getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (c))
            label = l;

    ASSERT_NE (label, nullptr);

    // The knob in a window of its own, its events sent through the window as the system sends a
    // hand's; the pointer itself stays where it is.
    juce::Component window;
    window.setBounds (-2000, -2000, s->getWidth(), s->getHeight());
    window.addToDesktop (0);
    window.setVisible (true);
    window.addAndMakeVisible (*s);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    auto time = juce::Time::currentTimeMillis();
    const auto send = [&] (juce::Point<float> at, juce::ModifierKeys mods) {
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time += 20);
    };

    const auto left = juce::ModifierKeys::leftButtonModifier;
    auto script = holdScriptLockElsewhere (mc);

    const juce::Point<float> start (50.0f, 30.0f);
    send (start, {});
    send (start, left);

    for (int step = 1; step <= 8; ++step)
    {
        send (start.translated (0.0f, -4.0f * (float) step), left);
        ASSERT_TRUE (s->isMouseOverOrDragging (true));
    }

    const auto dragged = s->getValue();
    EXPECT_GT (dragged, 0.2 + 1.0e-6);
    EXPECT_DOUBLE_EQ ((double) p->getTreeWithValue()[Keys::Value], 0.2);
    EXPECT_EQ (label->getText(), s->getTextFromValue (dragged));

    // The knob's glow and label, refreshed while the write is still kept, keep the hand's value too.
    s->timerCallback();
    deliver();
    EXPECT_DOUBLE_EQ (s->getValue(), dragged);
    EXPECT_DOUBLE_EQ (s->getDisplayedValue(), dragged);

    send (start.translated (0.0f, -32.0f), {});
    juce::ModifierKeys::currentModifiers = {};
    script.release();

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([n] { return ! n->hasPendingUserEdits(); }));
    deliver();
    EXPECT_DOUBLE_EQ ((double) p->getTreeWithValue()[Keys::Value], dragged);
    EXPECT_DOUBLE_EQ (p->getValue(), dragged);
    EXPECT_DOUBLE_EQ (s->getValue(), dragged);
    window.removeChildComponent (s.get());
}

// A script's thread removes a container's parameters one at a time under the script lock, as the
// network's undo of their addition does, while their knobs paint and read them on the message
// thread: each knob finds its parameter whole or gone, and once the removals were delivered the
// removed ones show none while the one kept still shows its parameter.
TEST_F (ParameterSliderTest, KnobsOfParametersAScriptsThreadRemovesFindThemWholeOrGone)
{
    constexpr int numMacros = 16;
    auto root = makeChain ("root", { makeNode ("core.test_gain", "g1") });
    juce::ValueTree parameters (Keys::Parameters);

    for (int i = 0; i < numMacros; ++i)
        parameters.appendChild (macro ("M" + juce::String (i), {}), nullptr);

    root.appendChild (parameters, nullptr);
    auto* n = load (root);
    auto* container = n->getRootNode();

    std::vector<std::unique_ptr<ParameterSlider>> knobs;

    for (int i = 0; i < numMacros; ++i)
        knobs.push_back (sliderFor (*n, "root", i));

    std::atomic<bool> started { false }, done { false };
    std::thread script ([&] {
        while (! started.load())
            std::this_thread::yield();

        for (int i = numMacros; --i >= 1;)
        {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            container->getValueTree().getChildWithName (Keys::Parameters).removeChild (i, nullptr);
        }

        done = true;
    });

    // Between two messages, a paint of each knob and many reads of their texts, as a label's
    // updates make them.
    juce::Image canvas (juce::Image::ARGB, 100, 66, true);
    const auto ended = brindle::test::runMessageLoopUntil (
        [&] {
            for (auto& knob : knobs)
            {
                juce::Graphics g (canvas);
                knob->paintEntireComponent (g, false);
                knob->timerCallback();
            }

            started = true;

            for (int round = 0; round < 100; ++round)
                for (auto& knob : knobs)
                    knob->getTextFromValue (0.5);

            return done.load();
        },
        30000);

    script.join();
    ASSERT_TRUE (ended);
    deliver();

    EXPECT_EQ (knobs[0]->getParameter(), container->getParameterHeld (0).get());
    EXPECT_EQ (knobs[0]->getTextFromValue (0.5), "0.50");

    for (int i = 1; i < numMacros; ++i)
    {
        EXPECT_EQ (knobs[(size_t) i]->getParameter(), nullptr) << i;
        EXPECT_EQ (knobs[(size_t) i]->getTextFromValue (0.5), "Empty") << i;
    }
}
} // namespace patchgraph::test
