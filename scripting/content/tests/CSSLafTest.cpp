/*
 * Builds style-sheet looks for JUCE widgets from small scripts and checks them by painting into an
 * image and reading back a pixel, or by reading the variables left on the sheet that the root
 * holds for a widget. The fixture shares one root, one slider and one target: setUpKnob runs a
 * script, points the target at the resulting component and lets it install the look. Tests of
 * other widgets call createWidgetLookAndFeel themselves, own the result and call its drawing
 * methods directly. Values set from the script may reach the sheet later, so those tests run the
 * message loop before they read or paint. Loops that load several sheets into the one root clear
 * its cache first in each round.
 */
#include "engine/data/SliderPackData.h"
#include "ui/toolkit/views/MultiChannelAudioBufferDisplay.h"
#include "scripting/content/laf/CSSLaf.h"
#include "scripting/content/laf/LookAndFeelTarget.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/MessageLoop.h"

#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using ScriptingObjects::CSSLaf;
using ScriptingObjects::ScriptedLookAndFeel;

// Serves both as the JUCE parent of the widgets and as the style root, so the css member the tests
// query is the one the looks were built with.
struct TestRoot : public juce::Component,
                  public simple_css::CSSRootComponent
{
};

// A wrapper of one widget shown below the test root.
struct TestTarget : public ScriptingObjects::LookAndFeelTarget
{
    // These getters hand out the fields below, so the fields have to be filled before
    // updateWidgetLookAndFeel is called.
    ScriptingApi::Content::ScriptComponent* getScriptComponentForLookAndFeel() const override { return component; }
    juce::Component* getWidgetForLookAndFeel() const override { return widget; }
    simple_css::CSSRootComponent* getStyleRootForLookAndFeel() const override { return root; }

    // None of these is owned. They stay null in tests that don't call setUpKnob, and the fixture's
    // destructor releases the target in those tests too.
    ScriptingApi::Content::ScriptComponent* component = nullptr;
    juce::Component* widget = nullptr;
    simple_css::CSSRootComponent* root = nullptr;
};

// Gives an empty string for a null sheet or one without variables, so it can be polled while the
// values are still on their way.
juce::String variableOf (simple_css::StyleSheet::Ptr sheet, const char* name)
{
    if (sheet == nullptr || sheet->getVariables() == nullptr)
        return {};

    return sheet->getVariables()->getProperty (name).toString();
}

class CSSLafTest : public ContentTest
{
protected:
    CSSLafTest()
    {
        // The widget gets a 40 x 40 box, so (20, 20), the pixel the knob tests read, is its
        // centre.
        root.setSize (200, 200);
        root.addAndMakeVisible (widget);
        widget.setBounds (0, 0, 40, 40);
        widget.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        // A text box would be a child drawn inside the slider's bounds; without it the whole box
        // belongs to the knob's own drawing.
        widget.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    }

    ~CSSLafTest() override
    {
        // The look goes first, while the widget that uses it still exists: the members are
        // destroyed only after this body has run. Stopping the scripting thread here likewise
        // keeps its jobs from running into that destruction.
        target.releaseWidgetLookAndFeel();

        if (auto* t = mc.getScriptingThread())
            t->stopAndFlush();
    }

    // A knob "Knob1" given a local object with the sheet, its widget set up below the root.
    CSSLaf* setUpKnob (const juce::String& sheet, const juce::String& more = {})
    {
        // The sheet is pasted into a double-quoted script string, so it must hold no double quotes
        // or line breaks. The extra code runs after the knob exists and before the look is
        // attached; it can use both laf and k and has to end its own statements.
        auto& p = addScript ({ { CB::onInit, "const laf = Content.createLocalLookAndFeel();\n"
                                             "laf.setInlineStyleSheet(\""
                                                 + sheet
                                                 + "\");\n"
                                                   "const k = Content.addKnob(\"Knob1\", 0, 0);\n"
                                                 + more + "k.setLocalLookAndFeel(laf);\n" } });
        knob = component (p, "Knob1");
        target.component = knob;
        target.widget = &widget;
        target.root = &root;
        // Runs last because it works from the three fields set just above.
        target.updateWidgetLookAndFeel();
        // Null if the target built a look of another type, which is why callers assert on it. The
        // target keeps ownership, and a further setUpKnob or update can replace the look, so an
        // earlier result must not be used after that.
        return dynamic_cast<CSSLaf*> (target.getOwnedLookAndFeel());
    }

    // Callers assert on the result, so a value that never arrives stops the test here and not at a
    // puzzling pixel further down.
    bool deliver (const std::function<bool()>& arrived) { return brindle::test::runMessageLoopUntil (arrived); }

    juce::Image paintWidget (juce::Component& c)
    {
        // The image starts cleared to transparent, so a pixel that nothing drew reads as 0.
        // Painting is done directly into it, without a window or a pending repaint.
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
        return image;
    }

    // The order matters: members are destroyed in reverse, so the target goes before the widget,
    // and the widget leaves its parent while the root still exists.
    TestRoot root;
    juce::Slider widget;
    TestTarget target;
    ScriptingApi::Content::ScriptComponent* knob = nullptr;
};
} // namespace

TEST_F (CSSLafTest, AKnobWithASheetGetsTheSelectorsOfItsTypeAndIdAndKeepsItsDefaults)
{
    // Hex colours in these sheets put alpha first: #FF0000FF is alpha FF, red 00, green 00, blue
    // FF, so opaque blue. The digits match those of getARGB, whereas web CSS, with alpha last,
    // would read the same text as red.
    auto* laf = setUpKnob (".scriptslider { background-color: #FF0000FF; }");
    ASSERT_NE (laf, nullptr) << "a sheet gives the style-sheet look";
    EXPECT_TRUE (laf->isConnected());
    // Compares addresses: the look has to refer to the very object the script attached, since
    // later changes are made on that object.
    EXPECT_EQ (laf->getScriptLookAndFeel(), dynamic_cast<ScriptedLookAndFeel*> (knob->getLocalLookAndFeel().getObject()));
    EXPECT_EQ (&widget.getLookAndFeel(), laf);
    EXPECT_TRUE (root.css.getComponentSheetName (&widget).startsWith ("inline_")) << "the sheet's name is kept for the widget";

    EXPECT_EQ (knob->getStyleSheetProperties().getType().toString(), "ComponentStyleSheetProperties");
    EXPECT_EQ (knob->getStyleSheetProperties()["class"].toString(), ".scriptslider");
    EXPECT_EQ (widget.getProperties()["id"].toString(), "#Knob1");
    ASSERT_TRUE (widget.getProperties()["class"].isArray());
    // The knob holds its class as one string, while the widget gets an array. The second argument
    // asks for JSON on a single line, so the text can be compared exactly.
    EXPECT_EQ (juce::JSON::toString (widget.getProperties()["class"], true), "[\".scriptslider\"]");

    EXPECT_FALSE (knob->removesDefaultValues());

    // The script sets none of these colours, yet a sheet may name them with var(), so they have to
    // stand in the tree with their defaults.
    for (const char* colour : { "bgColour", "itemColour", "itemColour2", "textColour" })
        EXPECT_TRUE (knob->getPropertyTree().hasProperty (colour)) << colour;

    // Writes the value just read straight back, the one case in which a tree that drops defaults
    // would lose the property.
    const auto defaultValue = knob->getScriptObjectProperty ("max");
    knob->setScriptObjectProperty ("max", defaultValue);
    EXPECT_TRUE (knob->getPropertyTree().hasProperty ("max")) << "a default set back stays in the tree";

    const auto image = paintWidget (widget);
    EXPECT_EQ (image.getPixelAt (20, 20).getARGB(), 0xFF0000FFu) << "the sheet draws the knob";
}

TEST_F (CSSLafTest, ColoursBecomeVariablesAsAlphaFirstHexText)
{
    struct Case
    {
        juce::var value;
        const char* text;
    };

    // The first value needs 64 bits because 0x80FF0000 is above the largest signed 32-bit integer.
    // Text is parsed as hex, and text that is no number counts as 0. The result is padded to eight
    // digits, so 0 becomes #00000000, transparent black.
    const Case cases[] = {
        { (juce::int64) 0x80FF0000, "#80FF0000" },
        { "0xFF000000", "#FF000000" },
        { 0, "#00000000" },
        { "nonsense", "#00000000" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CSSLaf::colourToText (c.value), c.text) << c.text;

    auto* laf = setUpKnob (".scriptslider { background-color: var(--bgColour); }", "k.set(\"bgColour\", 0x80FF0000);\n");
    ASSERT_NE (laf, nullptr);

    // The knob's colour is waited for before painting, as the var() in the rule would otherwise
    // have no value to resolve to.
    ASSERT_TRUE (deliver ([&] { return variableOf (root.css.getForComponent (&widget), "bgColour") == "#80FF0000"; }));

    const auto pixel = paintWidget (widget).getPixelAt (20, 20);
    // The image stores premultiplied colour: red 255 at alpha 0x80 (128) is kept as about 128 and
    // scaled back up on reading, so rounding can shift the result by a step or two.
    EXPECT_NEAR (pixel.getRed(), 255, 2);
    EXPECT_NEAR (pixel.getAlpha(), 128, 1);

    // Changes the colour with the look already in place; the new value has to reach the same sheet
    // without the look being built again.
    knob->setScriptObjectProperty ("bgColour", (juce::int64) 0xFF00FF00);
    ASSERT_TRUE (deliver ([&] { return variableOf (root.css.getForComponent (&widget), "bgColour") == "#FF00FF00"; }));
    EXPECT_EQ (paintWidget (widget).getPixelAt (20, 20).getARGB(), 0xFF00FF00u);
}

TEST_F (CSSLafTest, StylePropertiesOfTheObjectAndTheComponentBecomeVariablesAndClassesSurviveAChange)
{
    // One variable comes from the look object and one from the knob, and both must end up on the
    // widget's sheet. The type \"color\" turns the number into hex text, so 0xFFFF0000 arrives as
    // #FFFF0000.
    auto* laf = setUpKnob (".scriptslider { background-color: var(--fill); } .big { background-color: var(--other); }",
                           "laf.setStyleSheetProperty(\"fill\", 0xFFFF0000, \"color\");\n"
                           "k.setStyleSheetProperty(\"other\", 0xFF00FF00, \"color\");\n");
    ASSERT_NE (laf, nullptr);

    ASSERT_TRUE (deliver ([&] {
        auto sheet = root.css.getForComponent (&widget);
        return variableOf (sheet, "fill") == "#FFFF0000" && variableOf (sheet, "other") == "#FF00FF00";
    }));
    EXPECT_EQ (paintWidget (widget).getPixelAt (20, 20).getARGB(), 0xFFFF0000u);

    // A ValueTree is a handle on shared data, so writing through this local variable changes the
    // knob's own properties.
    auto properties = knob->getStyleSheetProperties();
    // This replaces the whole class list. The knob no longer has .scriptslider, so the .big rule
    // applies and the box turns from red (--fill) to green (--other), using a variable that was
    // set before the change.
    properties.setProperty ("class", "big round", nullptr);

    // The list held one entry before, so a size of two shows that the new classes have arrived.
    ASSERT_TRUE (deliver ([&] { return widget.getProperties()["class"].size() == 2; }));
    EXPECT_EQ (juce::JSON::toString (widget.getProperties()["class"], true), "[\"big\", \"round\"]");
    EXPECT_EQ (variableOf (root.css.getForComponent (&widget), "fill"), "#FFFF0000") << "variables carried over";
    EXPECT_EQ (paintWidget (widget).getPixelAt (20, 20).getARGB(), 0xFF00FF00u);
}

TEST_F (CSSLafTest, AWidgetNoRuleMatchesStaysInertAndAnObjectWithoutASheetGivesTheLocalLook)
{
    auto* laf = setUpKnob (".other { background-color: #FF0000FF; }");
    ASSERT_NE (laf, nullptr);
    // The object has a sheet, so a style-sheet look is still made; it reports itself unconnected
    // because .other fits neither the knob's class nor its id.
    EXPECT_FALSE (laf->isConnected());

    auto& p = addScript ({ { CB::onInit, "const plain = Content.createLocalLookAndFeel();\n"
                                         "const b = Content.addButton(\"B\", 0, 0);\nb.setLocalLookAndFeel(plain);\n" } });
    auto* button = component (p, "B");
    ASSERT_NE (button, nullptr);
    // The look is a temporary that lives until the end of this statement, so its pointer is
    // compared here and not kept.
    EXPECT_NE (dynamic_cast<ScriptingObjects::LocalLaf*> (ScriptingObjects::createWidgetLookAndFeel (*button, &widget, &root).get()),
               nullptr);
}

// The data widgets: what each drawing leaves on its sheet, or what it paints without one.
TEST_F (CSSLafTest, DataWidgetsHandTheirValuesToTheSheetOrShowAMissingRule)
{
    auto& p = addScript ({ { CB::onInit, "const laf = Content.createLocalLookAndFeel();\n"
                                         "laf.setInlineStyleSheet(\".scriptsliderpack { background-color: #FF0000FF; } .packslider { background-color: #FF00FF00; }\");\n"
                                         "const pack = Content.addSliderPack(\"Pack\", 0, 0);\npack.setLocalLookAndFeel(laf);\n" } });
    SliderPackData::Ptr data (new SliderPackData());
    data->setNumSliders (4);
    SliderPack pack (data.get());
    pack.setBounds (0, 0, 80, 40);
    root.addAndMakeVisible (pack);

    // The test holds this look itself and calls its drawing methods by hand, so each drawing can
    // be checked apart from the pack's normal painting.
    auto packLaf = ScriptingObjects::createWidgetLookAndFeel (*component (p, "Pack"), &pack, &root);
    auto* laf = dynamic_cast<CSSLaf*> (packLaf.get());
    ASSERT_NE (laf, nullptr);

    juce::Image image (juce::Image::ARGB, 80, 40, true);
    juce::Graphics g (image);

    // The sliders get their class at the first paint, and the pack's box is drawn.
    laf->drawSliderPackBackground (g, pack);
    // Index 3 is the last of the four sliders, so a class given just to the first ones would be
    // noticed. The pixel below is the pack's blue, not the sliders' green, since only the
    // background was drawn into this image.
    EXPECT_EQ (juce::JSON::toString (pack.getSlider (3)->getProperties()["class"], true), "[\"packslider\"]");
    EXPECT_EQ (image.getPixelAt (40, 20).getARGB(), 0xFF0000FFu);

    laf->drawSliderPackFlashOverlay (g, pack, 1, {}, 0.5f);
    // The strength 0.5 is written with four decimals, and on the sheet of slider 1, not on that of
    // the pack.
    EXPECT_EQ (variableOf (root.css.getForComponent (pack.getSlider (1)), "flash"), "0.5000");
    // The pack has sliders 0 to 3, so index 9 names none; the call has to return without looking
    // for a sheet to write to.
    laf->drawSliderPackFlashOverlay (g, pack, 9, {}, 0.5f);

    struct EdgeCase
    {
        const char* sheet;
        juce::uint32 pixel;
    };

    // The first sheet has a rule for the knob but none for an edge, which gives the opaque red
    // that marks a missing rule. The rule can't simply be left out, because an object without a
    // sheet would get the local look instead.
    const EdgeCase edges[] = {
        { ".scriptslider { color: #FF000000; }", 0xFFFF0000u },
        { ".waveformedge { background-color: #FF00FF00; }", 0xFF00FF00u },
    };

    for (const auto& e : edges)
    {
        // Drops what the root has kept from the previous sheet, so that this round's pixel can
        // come only from this round's rules.
        root.css.clearCache();
        auto& edgeScript = addScript ({ { CB::onInit, juce::String ("const edge = Content.createLocalLookAndFeel();\nedge.setInlineStyleSheet(\"") + e.sheet
                                                          + "\");\nconst s = Content.addKnob(\"Edge\", 0, 0);\ns.setLocalLookAndFeel(edge);\n" } });
        juce::Slider edgeWidget;
        root.addAndMakeVisible (edgeWidget);
        auto edgeLaf = ScriptingObjects::createWidgetLookAndFeel (*component (edgeScript, "Edge"), &edgeWidget, &root);
        auto* css = dynamic_cast<CSSLaf*> (edgeLaf.get());
        ASSERT_NE (css, nullptr) << e.sheet;

        juce::Image bar (juce::Image::ARGB, 6, 30, true);
        juce::Graphics bg (bar);
        // Draws a vertical bar 6 wide and 30 high, neither hovered nor dragged; (3, 15) is its
        // middle.
        css->drawStretchableLayoutResizerBar (bg, 6, 30, true, false, false);
        EXPECT_EQ (bar.getPixelAt (3, 15).getARGB(), e.pixel) << e.sheet;
        root.removeChildComponent (&edgeWidget);
    }
}

// A waveform's range edge is styled in its own context, as the first child on the left and the last
// on the right; without an edge rule it shows opaque red.
TEST_F (CSSLafTest, ARangeEdgeIsStyledByItsSide)
{
    struct Case
    {
        const char* sheet;
        bool left;
        juce::uint32 pixel;
    };

    // Kept in a named string for the whole test, because the cases hold raw pointers into its
    // text.
    const juce::String sides = ".waveformedge:first-child { background-color: #FF00FF00; } "
                               ".waveformedge:last-child { background-color: #FF0000FF; }";
    const Case cases[] = {
        { sides.toRawUTF8(), true, 0xFF00FF00u },
        { sides.toRawUTF8(), false, 0xFF0000FFu },
        { ".scriptslider { color: #FF000000; }", true, 0xFFFF0000u },
    };

    for (const auto& c : cases)
    {
        root.css.clearCache();
        auto* laf = setUpKnob (c.sheet);
        ASSERT_NE (laf, nullptr) << c.sheet;
        // The edge is added to the widget in the same way in each round, so it is its side, not
        // its real place among the children, that has to decide between :first-child and
        // :last-child.
        juce::ResizableEdgeComponent edge (&widget, nullptr, c.left ? juce::ResizableEdgeComponent::leftEdge : juce::ResizableEdgeComponent::rightEdge);
        widget.addAndMakeVisible (edge);
        edge.setBounds (0, 0, 6, 30);

        juce::Image bar (juce::Image::ARGB, 6, 30, true);
        juce::Graphics g (bar);
        laf->drawAreaEdge (g, edge, c.left, false, false);
        EXPECT_EQ (bar.getPixelAt (3, 15).getARGB(), c.pixel) << c.sheet << (c.left ? " left" : " right");
        widget.removeChildComponent (&edge);
    }
}

// The value text of a styled pack shows where its label rule puts the ideal box of sixteen
// digits, so that is the area the pack repaints; without a label rule the area stays.
TEST_F (CSSLafTest, ASliderPacksValuePopupAreaIsWhereItsLabelRulePutsTheText)
{
    // The pack is 300 x 60; the margin leaves (4, 4, 292, 52). No label rule: the area stays.
    struct Case
    {
        const char* label;
        bool placed;
        // A negative centreX marks the case that is checked by its right and top edges. When
        // placed is false, neither number is read.
        float centreX, centreY;
    };

    // In the centred case the box inside the margin has its middle at 4 + 292 / 2 = 150 and 4 + 52
    // / 2 = 30. Aligned right and top, the text must end at 4 + 292 = 296 and start at y = 4.
    const Case cases[] = {
        { "label { margin: 4px; font-size: 12px; }", true, 150.0f, 30.0f },
        { "label { margin: 4px; font-size: 12px; text-align: right; vertical-align: top; }", true, -1.0f, -1.0f },
        { "", false, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        root.css.clearCache();
        auto& p = addScript ({ { CB::onInit, juce::String ("const laf = Content.createLocalLookAndFeel();\n"
                                                           "laf.setInlineStyleSheet(\".scriptsliderpack { background-color: #FF0000FF; } ")
                                                 + c.label + "\");\nconst pack = Content.addSliderPack(\"Pack\", 0, 0);\npack.setLocalLookAndFeel(laf);\n" } });
        SliderPackData::Ptr data (new SliderPackData());
        data->setNumSliders (4);
        SliderPack pack (data.get());
        pack.setBounds (0, 0, 300, 60);
        root.addAndMakeVisible (pack);
        // Taken before the look is made and anything is drawn, as the area the case without a
        // label rule must still have at the end.
        const auto before = pack.getValuePopupArea();

        auto packLaf = ScriptingObjects::createWidgetLookAndFeel (*component (p, "Pack"), &pack, &root);
        auto* laf = dynamic_cast<CSSLaf*> (packLaf.get());
        ASSERT_NE (laf, nullptr) << c.label;

        juce::Image image (juce::Image::ARGB, 300, 60, true);
        juce::Graphics g (image);
        // Drawing the background is what moves the popup area, so it has to come before the area
        // is read.
        laf->drawSliderPackBackground (g, pack);
        const auto area = pack.getValuePopupArea();
        root.removeChildComponent (&pack);

        if (! c.placed)
        {
            EXPECT_EQ (area, before);
            continue;
        }

        const auto ideal = laf->getValuePopupSize (pack, "1234123412341234");
        // Rules out an empty ideal box, with which the two size checks below could pass for an
        // area that was never placed.
        ASSERT_GT (ideal.getWidth(), 0) << c.label;
        // One pixel of tolerance covers the rounding between the text's size and a whole-numbered
        // area.
        EXPECT_NEAR (area.getWidth(), ideal.getWidth(), 1) << c.label;
        EXPECT_NEAR (area.getHeight(), ideal.getHeight(), 1) << c.label;

        if (c.centreX < 0.0f)
        {
            EXPECT_NEAR (area.getRight(), 296, 1) << "right-aligned inside the margin";
            EXPECT_EQ (area.getY(), 4) << "at the top inside the margin";
        }
        else
        {
            EXPECT_NEAR (area.getCentreX(), c.centreX, 1) << c.label;
            EXPECT_NEAR (area.getCentreY(), c.centreY, 1) << c.label;
        }
    }
}

TEST_F (CSSLafTest, ALookBuiltAgainAfterTheSheetChangedDrawsOnlyTheNewSheet)
{
    ASSERT_NE (setUpKnob (".scriptslider { background-color: #FFFF0000; }"), nullptr);
    EXPECT_EQ (paintWidget (widget).getPixelAt (20, 20).getARGB(), 0xFFFF0000u);

    auto* object = dynamic_cast<ScriptedLookAndFeel*> (knob->getLocalLookAndFeel().getObject());
    ASSERT_NE (object, nullptr);
    // Replacing the sheet on the object is followed by an explicit update, which builds the look
    // again. The root's cache is not cleared here, so a first sheet still kept for the widget
    // would show as red below.
    object->setInlineStyleSheet (".scriptslider { background-color: #FF00FF00; }");
    target.updateWidgetLookAndFeel();

    EXPECT_EQ (paintWidget (widget).getPixelAt (20, 20).getARGB(), 0xFF00FF00u);
}

// While another thread writes the object (a sheet being replaced), a drawing takes its default
// instead of the sheet's.
TEST_F (CSSLafTest, ADrawingWhileTheObjectIsWrittenTakesTheDefault)
{
    auto* laf = setUpKnob (".scriptslider { color: #FF000000; }");
    ASSERT_NE (laf, nullptr);

    // Uses a new transparent image for each call, so what one drawing left can't be taken for the
    // result of the next.
    auto drawEdge = [laf] {
        juce::Image bar (juce::Image::ARGB, 6, 30, true);
        juce::Graphics g (bar);
        laf->drawStretchableLayoutResizerBar (g, 6, 30, true, false, false);
        return bar.getPixelAt (3, 15).getARGB();
    };

    // The default's colour is taken from a plain look rather than written as a number, so the test
    // holds even if that default changes.
    juce::Image expected (juce::Image::ARGB, 6, 30, true);
    {
        juce::Graphics g (expected);
        GlobalNorvoLookAndFeel plain;
        plain.drawStretchableLayoutResizerBar (g, 6, 30, true, false, false);
    }

    EXPECT_EQ (drawEdge(), 0xFFFF0000u) << "without a rule the edge is red";

    std::atomic<bool> holding { false }, release { false };
    // The writer sets holding only once it has the lock, and keeps the lock until release is set.
    // Waiting for holding therefore makes sure that the next drawing meets a lock that is really
    // taken.
    std::thread writer ([&] {
        const SpinReadWriteLock::WriteScope sl (laf->getScriptLookAndFeel()->getRenderLock());
        holding = true;

        while (! release.load())
            std::this_thread::yield();
    });

    while (! holding.load())
        std::this_thread::yield();

    // The drawing must not wait for the lock: the writer lets go only after this line, so a
    // drawing that blocked would never return.
    const auto busy = drawEdge();
    release = true;
    // Joined before the checks, because destroying a std::thread that is still joinable ends the
    // program.
    writer.join();

    EXPECT_EQ (busy, expected.getPixelAt (3, 15).getARGB());
    // With the lock free again the same look goes back to its sheet, so the default was taken for
    // that one drawing only.
    EXPECT_EQ (drawEdge(), 0xFFFF0000u);
}
// A table editor styled by its sheet: each drawing's box, what it leaves in the variables, and
// the background that draws nothing.
TEST_F (CSSLafTest, ATableEditorDrawsItsPartsFromTheirRules)
{
    auto& p = addScript ({ { CB::onInit, "const laf = Content.createLocalLookAndFeel();\n"
                                         "laf.setInlineStyleSheet(\".scripttable { background-color: #FF0000FF; }"
                                         " .playhead { background-color: #FF00FF00; } .tablepoint:hover { background-color: #FFFFFFFF; }\");\n"
                                         "const t = Content.addTable(\"T\", 0, 0);\nt.setLocalLookAndFeel(laf);\n" } });
    TableEditor editor;
    editor.setBounds (0, 0, 100, 50);
    root.addAndMakeVisible (editor);

    auto look = ScriptingObjects::createWidgetLookAndFeel (*component (p, "T"), &editor, &root);
    auto* laf = dynamic_cast<CSSLaf*> (look.get());
    ASSERT_NE (laf, nullptr);

    struct Case
    {
        const char* what;
        std::function<void (juce::Graphics&)> draw;
        juce::Point<int> at;
        juce::uint32 pixel;
    };

    juce::Path curve;
    // The triangle has its tip at (50, 0) and its base along y = 50, so the pixel read at (50, 25)
    // lies well inside it.
    curve.addTriangle (0.0f, 50.0f, 50.0f, 0.0f, 100.0f, 50.0f);

    // The background case expects 0, an untouched pixel, although .scripttable has a colour: that
    // colour appears with the path. The ruler is read at the middle of its box, 20 + 10 / 2 = 25,
    // and the point at (65, 15). Since .tablepoint has only a :hover rule, white shows that the
    // hover flag was passed on.
    const Case cases[] = {
        { "background", [&] (juce::Graphics& g) { laf->drawTableBackground (g, editor, { 0.0f, 0.0f, 100.0f, 50.0f }, 0.5); }, { 50, 25 }, 0u },
        { "path", [&] (juce::Graphics& g) { laf->drawTablePath (g, editor, curve, { 0.0f, 0.0f, 100.0f, 50.0f }, 1.0f); }, { 50, 25 }, 0xFF0000FFu },
        { "ruler", [&] (juce::Graphics& g) { laf->drawTableRuler (g, editor, { 20.0f, 0.0f, 10.0f, 50.0f }, 1.0f, 0.25); }, { 25, 25 }, 0xFF00FF00u },
        { "hovered point", [&] (juce::Graphics& g) { laf->drawTablePoint (g, editor, { 60.0f, 10.0f, 10.0f, 10.0f }, false, true, false); }, { 65, 15 }, 0xFFFFFFFFu },
    };

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 100, 50, true);
        juce::Graphics g (image);
        c.draw (g);
        EXPECT_EQ (image.getPixelAt (c.at.x, c.at.y).getARGB(), c.pixel) << c.what;
    }

    // These two checks rely on the loop having run: the ruler case left its position 0.25 on the
    // .playhead sheet, and the path case left the curve on the editor's own sheet.
    EXPECT_EQ (variableOf (root.css.getForSelector (&editor, { simple_css::SelectorType::Class, "playhead" }), "playhead"), "0.2500");
    EXPECT_TRUE (variableOf (root.css.getForComponent (&editor), "tablePath").isNotEmpty());
}
// A preset-browser tag's flags become its state: hover, blinking as focus, active, selected as
// checked.
TEST_F (CSSLafTest, APresetBrowserTagIsDrawnInTheStateOfItsFlags)
{
    // Each state has a colour of its own: black for none, red for hover, green for checked, blue
    // for focus. The cases set at most one flag, so which rule wins when several apply is not
    // covered.
    auto* laf = setUpKnob (".scriptslider { background-color: #FF000000; } .scriptslider:hover { background-color: #FFFF0000; }"
                           " .scriptslider:checked { background-color: #FF00FF00; } .scriptslider:focus { background-color: #FF0000FF; }");
    ASSERT_NE (laf, nullptr);

    struct Case
    {
        bool hover, blinking, selected;
        juce::uint32 pixel;
    };

    const Case cases[] = {
        { false, false, false, 0xFF000000u },
        { true, false, false, 0xFFFF0000u },
        { false, false, true, 0xFF00FF00u },
        { false, true, false, 0xFF0000FFu },
    };

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        // The slider takes the tag's place, so the .scriptslider rules are the ones chosen from.
        // The active flag stays false throughout.
        laf->drawPresetBrowserTag (g, widget, c.hover, c.blinking, false, c.selected, {}, widget.getLocalBounds());
        EXPECT_EQ (image.getPixelAt (20, 20).getARGB(), c.pixel) << c.hover << c.blinking << c.selected;
    }
}
// Rows and scroll bars have sheets of their own, found by element type and not by component, so a
// colour set on the table has to be handed to each of them as well as to the list. The tr and
// scrollbar rules give those elements something to match; their text colour is not checked.
TEST_F (CSSLafTest, AListBoxHandsItsColoursToItsRowAndScrollBarSheets)
{
    auto& p = addScript ({ { CB::onInit, "const laf = Content.createLocalLookAndFeel();\n"
                                         "laf.setInlineStyleSheet(\".scripttable { color: #FF000000; } tr { color: #FF000000; }"
                                         " scrollbar { color: #FF000000; }\");\n"
                                         "const t = Content.addTable(\"T\", 0, 0);\nt.set(\"bgColour\", 0xFF123456);\n"
                                         "t.setLocalLookAndFeel(laf);\n" } });
    juce::ListBox list;
    list.setBounds (0, 0, 100, 100);
    root.addAndMakeVisible (list);

    auto look = ScriptingObjects::createWidgetLookAndFeel (*component (p, "T"), &list, &root);
    ASSERT_NE (dynamic_cast<CSSLaf*> (look.get()), nullptr);

    auto sheetOf = [&] (simple_css::ElementType e) { return root.css.getForSelector (&list, simple_css::Selector (e)); };
    // Only the scroll bar's value is waited for; the row's and the list's must be there by the
    // time it arrives.
    ASSERT_TRUE (deliver ([&] { return variableOf (sheetOf (simple_css::ElementType::Scrollbar), "bgColour") == "#FF123456"; }));
    EXPECT_EQ (variableOf (sheetOf (simple_css::ElementType::TableRow), "bgColour"), "#FF123456");
    EXPECT_EQ (variableOf (root.css.getForComponent (&list), "bgColour"), "#FF123456");
}
// A waveform draws from its display's sheet: the path box in the area's state, no background
// or ranges of its own, and the ruler's position as a variable.
TEST_F (CSSLafTest, AWaveformDrawsItsPathFromTheDisplaysSheetInTheAreasState)
{
    auto& p = addScript ({ { CB::onInit, "const laf = Content.createLocalLookAndFeel();\n"
                                         "laf.setInlineStyleSheet(\".scriptaudiowaveform { background-color: #FFFF0000; }"
                                         " .scriptaudiowaveform:disabled { background-color: #FF00FF00; }"
                                         " .playhead { background-color: #FFFFFFFF; }\");\n"
                                         "const w = Content.addAudioWaveform(\"W\", 0, 0);\nw.setLocalLookAndFeel(laf);\n" } });
    MultiChannelAudioBufferDisplay display;
    display.setBounds (0, 0, 100, 50);
    root.addAndMakeVisible (display);
    auto& thumbnail = display.getThumbnail();
    // The thumbnail covers the whole display, so a position in one is the same position in the
    // other, and the ruler's x of 25 is a quarter of the width.
    thumbnail.setBounds (display.getLocalBounds());

    auto look = ScriptingObjects::createWidgetLookAndFeel (*component (p, "W"), &display, &root);
    auto* laf = dynamic_cast<CSSLaf*> (look.get());
    ASSERT_NE (laf, nullptr);

    juce::Path wave;
    // Spans 10 to 40 in both directions, which puts its middle on (25, 25), the pixel read in each
    // case.
    wave.addRectangle (10.0f, 10.0f, 30.0f, 30.0f);

    struct Case
    {
        const char* what;
        std::function<void (juce::Graphics&)> draw;
        juce::uint32 pixel;
    };

    // The two path cases differ only in the enabled flag, which selects the plain or the :disabled
    // rule. The range case passes red and still expects 0, so the colour handed in must not be
    // painted.
    const Case cases[] = {
        { "enabled path", [&] (juce::Graphics& g) { laf->drawThumbnailPath (g, thumbnail, true, wave); }, 0xFFFF0000u },
        { "disabled path", [&] (juce::Graphics& g) { laf->drawThumbnailPath (g, thumbnail, false, wave); }, 0xFF00FF00u },
        { "background", [&] (juce::Graphics& g) { laf->drawThumbnailBackground (g, thumbnail, true, display.getLocalBounds()); }, 0u },
        { "range", [&] (juce::Graphics& g) { laf->drawThumbnailRange (g, thumbnail, { 0.0f, 0.0f, 100.0f, 50.0f }, 0, juce::Colours::red, true); },
          0u },
        { "ruler", [&] (juce::Graphics& g) { laf->drawThumbnailRuler (g, thumbnail, 25); }, 0xFFFFFFFFu },
    };

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 100, 50, true);
        juce::Graphics g (image);
        c.draw (g);
        EXPECT_EQ (image.getPixelAt (25, 25).getARGB(), c.pixel) << c.what;
    }

    // The ruler at 25 of 100 pixels gives 0.2500, on the .playhead sheet looked up from the
    // thumbnail. The path goes to the display's sheet instead, as the display is the widget the
    // look was made for.
    EXPECT_EQ (variableOf (root.css.getForSelector (&thumbnail, { simple_css::SelectorType::Class, "playhead" }), "playhead"), "0.2500");
    EXPECT_TRUE (variableOf (root.css.getForComponent (&display), "waveformPath").isNotEmpty());
}
} // namespace norvo::test
