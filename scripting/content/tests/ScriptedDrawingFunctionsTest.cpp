#include "scripting/content/laf/LafPropertyKeys.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/ImageCompare.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/WindowManagerAtoms.h"

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using ScriptingObjects::Laf;
using brindle::test::samePixels;

constexpr juce::uint32 red = 0xFFFF0000u;

juce::Image paintWith (juce::Component& c, juce::LookAndFeel& laf)
{
    c.setLookAndFeel (&laf);
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    {
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
    }
    c.setLookAndFeel (nullptr);
    return image;
}

template <typename DrawFunction>
juce::Image drawInto (int width, int height, DrawFunction&& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

juce::String keysOf (const juce::var& v)
{
    juce::StringArray keys;

    if (auto* o = v.getDynamicObject())
        for (const auto& nv : o->getProperties())
            keys.add (nv.name.toString());

    return keys.joinIntoString (" ");
}

// A drawing function that keeps its object in "seen" and fills its area red.
juce::String recorder (const char* name)
{
    return "laf.registerFunction(\"" + juce::String (name) + "\", function(g, obj) { seen = obj; g.fillAll(0xFFFF0000); });\n";
}

juce::String thrower (const char* name)
{
    return "laf.registerFunction(\"" + juce::String (name) + "\", function(g, obj) { g.fillAll(0xFFFF0000); undefinedCall(); });\n";
}
} // namespace

/** Interface scripts whose global look-and-feel object draws real widgets into images. */
class ScriptedDrawingFunctionsTest : public ContentTest
{
protected:
    ~ScriptedDrawingFunctionsTest() override
    {
        if (auto* t = mc.getScriptingThread())
            t->stopAndFlush();
    }

    // onInit with the instance's object as "laf" and a "seen" slot for recorders, then the text.
    // Every script of the instance shares the one object, so a later script replaces functions.
    JavascriptMidiProcessor& init (const juce::String& script)
    {
        auto& p = addScript ({ { CB::onInit, "reg seen = 0;\nconst laf = Engine.createGlobalScriptLookAndFeel();\n" + script } });

        if (look == nullptr)
            look = std::make_unique<Laf> (&mc);

        return p;
    }

    juce::var seen (JavascriptMidiProcessor& p) { return eval (p, "seen"); }

    std::unique_ptr<Laf> look;
};

TEST_F (ScriptedDrawingFunctionsTest, Forwarding)
{
    auto& p = init (recorder ("drawToggleButton"));

    juce::ToggleButton toggle ("On");
    toggle.setBounds (0, 0, 40, 20);
    toggle.setComponentID ("Button1");
    toggle.setColour ((int) 0xFF123535, juce::Colour (0xFF112233));
    toggle.getProperties().set ("custom", 5);

    EXPECT_EQ (paintWith (toggle, *look).getPixelAt (20, 10).getARGB(), red);

    // The keys in order; the component's own colour entries never pass, its other properties follow.
    const auto obj = seen (p);
    EXPECT_EQ (keysOf (obj), "id area enabled text over down value bgColour itemColour1 itemColour2 textColour custom");
    EXPECT_EQ (obj["id"].toString(), "Button1");
    EXPECT_EQ (obj["text"].toString(), "On");
    EXPECT_EQ ((juce::int64) obj["bgColour"], (juce::int64) 0xFF112233);

    for (const char* key : { "itemColour1", "itemColour2", "textColour" })
        EXPECT_EQ ((int) obj[key], 0) << key;
}

TEST_F (ScriptedDrawingFunctionsTest, AFailedDrawShowsTheButtonTextAndTheComboLabelAgain)
{
    juce::TextButton button ("Save");
    button.setBounds (0, 0, 80, 24);
    juce::ComboBox box;
    box.setBounds (0, 0, 120, 24);
    box.addItem ("First", 1);
    box.setSelectedId (1, juce::dontSendNotification);

    // Drawn by the look-and-feel while nothing is registered: the reference.
    init ({});
    const auto unscripted = paintWith (button, *look);

    auto& p = init (recorder ("drawDialogButton") + recorder ("drawComboBox"));
    EXPECT_EQ (paintWith (button, *look).getPixelAt (40, 12).getARGB(), red);
    EXPECT_EQ (seen (p)["text"].toString(), "Save");

    box.setLookAndFeel (look.get());
    auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    EXPECT_FALSE (label->isVisible()) << "the script shows the text itself";
    EXPECT_EQ (paintWith (box, *look).getPixelAt (60, 12).getARGB(), red);
    box.setLookAndFeel (look.get());
    EXPECT_EQ (seen (p)["text"].toString(), "First");

    // Once the functions throw (the failing call still shows the last picture), both draw their
    // defaults, text and label included.
    init (thrower ("drawDialogButton") + thrower ("drawComboBox"));
    paintWith (button, *look);
    EXPECT_TRUE (samePixels (paintWith (button, *look), unscripted));

    box.setLookAndFeel (look.get());
    paintWith (box, *look);
    paintWith (box, *look);
    box.setLookAndFeel (look.get());

    // A change of look makes the box a new label.
    label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    EXPECT_TRUE (label->isVisible());
    box.resized();
    EXPECT_TRUE (label->isVisible()) << "the layout keeps it while the drawing falls back";
    box.setLookAndFeel (nullptr);
}

TEST_F (ScriptedDrawingFunctionsTest, NumbersTable)
{
    auto& p = init (recorder ("drawScrollbar") + recorder ("drawRotarySlider")
                    + "laf.registerFunction(\"getIdealPopupMenuItemSize\", function(obj) {\n"
                      "  if (obj.text == \"pair\") return [200, 30];\n"
                      "  if (obj.text == \"number\") return 30;\n"
                      "  return \"30\";\n"
                      "});\n");

    // A horizontal bar at x 10 with its thumb at 5, 20 long; then a vertical one.
    juce::ScrollBar bar (false);
    bar.setBounds (0, 0, 120, 8);
    drawInto (120, 8, [&] (juce::Graphics& g) { look->drawScrollbar (g, bar, 10, 2, 100, 6, false, 5, 20, false, false); });
    EXPECT_EQ (juce::JSON::toString (seen (p)["handle"], true), "[15.0, 2.0, 20.0, 6.0]");
    drawInto (120, 8, [&] (juce::Graphics& g) { look->drawScrollbar (g, bar, 10, 2, 6, 100, true, 5, 20, false, false); });
    EXPECT_EQ (juce::JSON::toString (seen (p)["handle"], true), "[10.0, 7.0, 6.0, 20.0]");

    struct Size
    {
        const char* text;
        int width, height;
    };

    // The string "30" is no size: the default sizing runs, as it does without a function.
    int defaultWidth = 0, defaultHeight = 0;
    GlobalNorvoLookAndFeel plain;
    plain.getIdealPopupMenuItemSize ("text", false, 24, defaultWidth, defaultHeight);

    for (const auto& c : { Size { "pair", 200, 30 }, Size { "number", 77, 30 }, Size { "text", defaultWidth, defaultHeight } })
    {
        int w = 77, h = 88;
        look->getIdealPopupMenuItemSize (c.text, false, 24, w, h);
        EXPECT_EQ (w, c.width) << c.text;
        EXPECT_EQ (h, c.height) << c.text;
    }

    // A knob from 0 to 10 with skew 0.5 at 5; then a range that is a single point.
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setBounds (0, 0, 40, 40);
    knob.setRange (0.0, 10.0);
    knob.setSkewFactor (0.5);
    knob.setValue (5.0, juce::dontSendNotification);
    EXPECT_EQ (paintWith (knob, *look).getPixelAt (20, 20).getARGB(), red);
    EXPECT_NEAR ((double) seen (p)["valueNormalized"], 0.70710678, 1.0e-6);

    knob.setRange (5.0, 5.0);
    paintWith (knob, *look);
    EXPECT_EQ ((double) seen (p)["valueNormalized"], 0.0);

    // A script table sorted by its first column: the default column draws the arrow at the right.
    ScriptTableListModel::Ptr model = new ScriptTableListModel (nullptr, nullptr, juce::var());
    ASSERT_TRUE (model->setTableColumns (juce::JSON::parse ("[{\"ID\": \"A\"}]")).wasOk());
    model->sortOrderChanged (1, true);
    auto d = model->getLookAndFeelData();
    d.textColour = juce::Colour (red);
    model->setLookAndFeelData (d);
    juce::TableListBox table ("Table", model.get());

    const auto column = drawInto (100, 20, [&] (juce::Graphics& g) {
        look->drawTableHeaderColumn (g, table.getHeader(), {}, 1, 100, 20, false, false, 0);
    });

    juce::Rectangle<int> painted;

    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x)
            if (column.getPixelAt (x, y).getAlpha() > 0)
                painted = painted.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : painted.getUnion ({ x, y, 1, 1 });

    EXPECT_EQ (painted, juce::Rectangle<int>::leftTopRightBottom (87, 8, 91, 12));
}

// A panel holder that shows a preset browser.
struct BrowserTile : public juce::Component,
                     public ScriptingObjects::LafPanelHolder
{
    juce::String getPanelTypeName() const override { return LafPanelTypes::PresetBrowser; }
};

TEST_F (ScriptedDrawingFunctionsTest, APresetBrowsersButtonsDrawTheBrowsersOwnButtonWithoutAFunction)
{
    init ({});
    BrowserTile tile;
    tile.setBounds (0, 0, 100, 30);
    juce::TextButton save ("Save");
    save.setBounds (0, 0, 100, 30);
    tile.addAndMakeVisible (save);

    const auto background = [&] {
        return drawInto (100, 30, [&] (juce::Graphics& g) { look->drawButtonBackground (g, save, juce::Colours::red, false, false); });
    };

    // Off: no background at all; on: a faint fill of the highlight colour inset by 3 and 1.
    EXPECT_EQ (background().getPixelAt (50, 15).getAlpha(), 0);
    save.setToggleState (true, juce::dontSendNotification);
    const auto on = background();
    EXPECT_EQ (on.getPixelAt (50, 15).getAlpha(), 0x1A);
    EXPECT_EQ (on.getPixelAt (1, 15).getAlpha(), 0);
    EXPECT_EQ (on.getPixelAt (50, 0).getAlpha(), 0);

    // The text is the browser's: in its highlight colour, opaque while the button is on.
    const auto text = drawInto (100, 30, [&] (juce::Graphics& g) { look->drawButtonText (g, save, false, false); });
    bool highlight = false;

    for (int y = 0; y < 30 && ! highlight; ++y)
        for (int x = 0; x < 100 && ! highlight; ++x)
            highlight = text.getPixelAt (x, y) == look->highlightColour;

    EXPECT_TRUE (highlight);
}

TEST_F (ScriptedDrawingFunctionsTest, ATwoValueSliderFallsBackToItsOwnRange)
{
    juce::Slider range (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    range.setBounds (0, 0, 120, 24);
    range.setRange (0.0, 100.0);
    range.setMinAndMaxValues (20.0, 70.0, juce::dontSendNotification);

    GlobalNorvoLookAndFeel plain;
    const auto expected = paintWith (range, plain);

    // The default after a failed call gets the slider's own minimum and maximum positions.
    init (thrower ("drawLinearSlider"));
    paintWith (range, *look);
    EXPECT_TRUE (samePixels (paintWith (range, *look), expected));
}

TEST_F (ScriptedDrawingFunctionsTest, TheRotaryTextBoxIsHiddenOnlyWhileTheScriptDrawsTheKnob)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 16);
    knob.setBounds (0, 0, 60, 60);

    init (recorder ("drawRotarySlider"));
    knob.setLookAndFeel (look.get());
    paintWith (knob, *look);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);

    init (thrower ("drawRotarySlider"));
    paintWith (knob, *look);
    paintWith (knob, *look);

    // The box comes back outside a paint: here as the knob takes the look again.
    knob.setLookAndFeel (look.get());

    // The default knob then shows the text box as it does for a knob no script ever drew.
    juce::Slider plainKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    plainKnob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 16);
    plainKnob.setBounds (0, 0, 60, 60);
    GlobalNorvoLookAndFeel plain;
    paintWith (plainKnob, plain);

    EXPECT_NE (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.getTextBoxPosition(), plainKnob.getTextBoxPosition());
    EXPECT_EQ (knob.getTextBoxWidth(), plainKnob.getTextBoxWidth());
    EXPECT_EQ (knob.getTextBoxHeight(), plainKnob.getTextBoxHeight());
}

// Hiding a knob's text box for the script's drawing, and giving it back when the drawing falls
// back, replace the knob's label: that happens when the knob takes the look or after a paint,
// never inside one, so whoever holds the label (its open editor) still holds it after each paint.
TEST_F (ScriptedDrawingFunctionsTest, AKnobKeepsItsChildrenWhileTheScriptOrTheDefaultDrawsIt)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 16);
    knob.setBounds (0, 0, 128, 48);

    const auto paintKeepingChildren = [&knob] (const char* when) {
        std::vector<juce::Component*> before (knob.getChildren().begin(), knob.getChildren().end());
        std::vector<juce::Component::SafePointer<juce::Component>> held (before.begin(), before.end());

        for (int i = 0; i < 2; ++i)
        {
            juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
            juce::Graphics g (image);
            knob.paintEntireComponent (g, false);
        }

        for (const auto& child : held)
            EXPECT_NE (child.getComponent(), nullptr) << when;

        EXPECT_EQ (std::vector<juce::Component*> (knob.getChildren().begin(), knob.getChildren().end()), before) << when;
    };

    // A knob given the look of a script that draws knobs has no text box before it first draws.
    init (thrower ("drawRotarySlider"));
    knob.setLookAndFeel (look.get());
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    paintKeepingChildren ("the script's drawing that throws");

    // The drawing fell back: the default knob's box comes back once the paint is over.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return knob.getTextBoxPosition() != juce::Slider::NoTextBox; }));
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxRight);
    ASSERT_EQ (knob.getNumChildComponents(), 1);
    paintKeepingChildren ("the default drawing");

    // A drawing that works again takes the box away, after its paint.
    init (recorder ("drawRotarySlider"));
    paintKeepingChildren ("the script's drawing");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return knob.getTextBoxPosition() == juce::Slider::NoTextBox; }));
    EXPECT_EQ (knob.getNumChildComponents(), 0);
    paintKeepingChildren ("the script's drawing without a box");

    knob.setLookAndFeel (nullptr);
}

TEST_F (ScriptedDrawingFunctionsTest, ContractsTable)
{
    auto& p = init (recorder ("drawTableBackground")
                    + "laf.registerFunction(\"getAlertWindowMarkdownStyleData\", function(obj) { return { textColour: 0xFFFF0000 }; });\n");

    // Only the text colour changes: the other colours, the size and the fonts keep the defaults.
    const auto style = look->getStyleData();
    const auto defaults = LafProperties::getDefaultAlertMarkdownStyle();
    EXPECT_EQ (style.textColour.getARGB(), red);
    EXPECT_EQ (style.codeColour, defaults.codeColour);
    EXPECT_EQ (style.linkColour, defaults.linkColour);
    EXPECT_EQ (style.headlineColour, defaults.headlineColour);
    EXPECT_EQ (style.fontSize, 14.0f);
    EXPECT_EQ (style.normalFont, defaults.normalFont);
    EXPECT_EQ (style.headlineFont, defaults.headlineFont);

    // A message box drawn with the look takes that style for its text.
    MessageWithIcon message (MessageWithIcon::information, look.get(), "Saved.");
    EXPECT_EQ (message.getDisplay().getStyleData().textColour.getARGB(), red);
    EXPECT_EQ (message.getDisplay().getStyleData().fontSize, 14.0f);

    // A table editor without an ID: "id" once, after "area", holding the editor's name.
    TableEditor editor;
    editor.setName ("Curve");
    editor.setBounds (0, 0, 200, 100);
    editor.setEditorLookAndFeel (look.get(), false);
    paintWith (editor, *look);
    editor.setEditorLookAndFeel (nullptr, false);

    const auto keys = juce::StringArray::fromTokens (keysOf (seen (p)), " ", {});
    EXPECT_EQ (keys.indexOf ("area"), 0);
    EXPECT_EQ (keys.indexOf ("id"), 1);
    EXPECT_EQ (keys.indexOf ("id", false, 2), -1);
    EXPECT_EQ (seen (p)["id"].toString(), "Curve");
}

TEST_F (ScriptedDrawingFunctionsTest, DataDisplaysTable)
{
    auto& p = init (recorder ("drawSliderPackBackground"));

    // Nothing registered for the flash: white at the intensity's alpha, 0.5 rounding to 128.
    SliderPack pack;
    pack.setBounds (0, 0, 100, 50);

    struct Flash
    {
        float intensity;
        int alpha;
    };

    for (const auto& c : { Flash { 0.5f, 128 }, Flash { 1.5f, 255 } })
    {
        const auto image = drawInto (20, 20, [&] (juce::Graphics& g) { look->drawSliderPackFlashOverlay (g, pack, 0, { 0, 0, 20, 20 }, c.intensity); });
        EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), c.alpha) << c.intensity;
    }

    // Table rows: grey 0xFF808080 at alpha 13 over even rows, 26 more over a selected one.
    struct Row
    {
        int row;
        bool selected;
        int alpha;
    };

    for (const auto& c : { Row { 0, false, 13 }, Row { 1, false, 0 }, Row { 1, true, 26 }, Row { 2, true, 38 } })
    {
        const auto image = drawInto (30, 10, [&] (juce::Graphics& g) { look->drawTableRowBackground (g, {}, c.row, 30, 10, c.selected, false); });
        const auto pixel = image.getPixelAt (15, 5);

        // 26 over 13 composes to 13 + 26 × (1 − 13 / 255) = 37.7.
        EXPECT_NEAR (pixel.getAlpha(), c.alpha, 1) << c.row << " " << c.selected;

        // A grey: the three channels alike (faint alphas keep them only roughly at 0x80).
        if (c.alpha > 0)
        {
            EXPECT_EQ (pixel.getRed(), pixel.getGreen()) << c.row;
            EXPECT_EQ (pixel.getGreen(), pixel.getBlue()) << c.row;
            EXPECT_NEAR (pixel.getRed(), 0x80, 12) << c.row;
        }
    }

    // The pack's own data reaches the script; a pack whose data was deleted draws its default.
    SliderPackData::Ptr data = new SliderPackData();
    data->setNumSliders (4);
    SliderPack shown (data.get());
    shown.setBounds (0, 0, 100, 50);
    shown.setName ("Pack1");
    EXPECT_EQ (drawInto (100, 50, [&] (juce::Graphics& g) { look->drawSliderPackBackground (g, shown); }).getPixelAt (50, 25).getARGB(), red);
    EXPECT_EQ ((int) seen (p)["numSliders"], 4);
    EXPECT_EQ (seen (p)["id"].toString(), "Pack1");

    data = nullptr;
    const auto fallback = drawInto (100, 50, [&] (juce::Graphics& g) { look->drawSliderPackBackground (g, shown); });
    EXPECT_NE (fallback.getPixelAt (50, 25).getARGB(), red);
}
} // namespace norvo::test
