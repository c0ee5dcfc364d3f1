/*
 * Checks the property objects that look-and-feel scripts receive when they draw built-in displays,
 * and how a script's answer is read back. The fixture sets up plain widgets with known bounds, and
 * the tests call the LafProperties builders on them directly. No script runs here: the builders
 * get a null pointer for their first argument where they take one, and C++ lambdas play the
 * script's drawing function. One test fixes the names and order of the keys, another the values
 * behind them, and the last two cover render options and default drawing.
 */
#include "scripting/content/graphics/PathObject.h"
#include "scripting/content/laf/LafDisplayKeys.h"
#include "scripting/content/laf/LafDisplayProperties.h"
#include "scripting/content/laf/LafPropertyKeys.h"
#include "scripting/content/tests/LafTestSupport.h"
#include "ui/toolkit/displays/AhdsrGraph.h"
#include "ui/toolkit/panels/MidiFileDragAndDropper.h"
#include "ui/toolkit/panels/ModuleConnectedPanel.h"
#include "ui/toolkit/panels/PanelColourIds.h"
#include "ui/toolkit/panels/WaterfallComponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace norvo::test
{
namespace
{
using RenderOptions = NorvoAudioThumbnail::RenderOptions;

// A panel connected to a module, as the module panels are.
struct ConnectedPanel : public juce::Component, public ModuleConnectedPanel
{
    juce::String getConnectedProcessorId() const override { return id; }
    // Can be changed during a test, so the same panel serves first without a module and then with
    // one.
    juce::String id;
};

// The returned var shares ownership of the new object, which therefore lives as long as a var
// refers to it. The keys keep the order in which they are listed.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* obj = new juce::DynamicObject();

    for (const auto& [key, value] : properties)
        obj->setProperty (key, value);

    return obj;
}
} // namespace

// The widgets are members and are not shown in a window; the builders need only their bounds,
// colours and state.
class LafDisplayPropertiesTest : public ::testing::Test
{
protected:
    LafDisplayPropertiesTest()
    {
        parent.setBounds (0, 0, 400, 300);
        parent.addAndMakeVisible (graph);
        // The offset from the parent is deliberate input for the tests: an area in the parent's
        // coordinates would start with 10, 20 and not with 0, 0.
        graph.setBounds (10, 20, 200, 100);
        graph.setComponentID ("Envelope1");
        thumbnail.setBounds (0, 0, 300, 80);
        thumbnail.setComponentID ("Wave1");
        dropper.setBounds (0, 0, 200, 40);
        waterfall.setBounds (0, 0, 100, 100);
        meter.setBounds (0, 0, 20, 100);
    }

    juce::Component parent;
    AhdsrGraph graph;
    NorvoAudioThumbnail thumbnail;
    MidiFileDragAndDropper dropper;
    WaterfallComponent waterfall;
    juce::Component meter;
    juce::Component display;
    CustomKeyboardState keyboardState;
};

TEST_F (LafDisplayPropertiesTest, BuildersAddTheirKeysInTheOrderScriptsIterate)
{
    const auto p = triangle();
    // The lambdas below refer to this array, and they run before the test returns, while it still
    // exists.
    const float peaks[] = { 0.5f, 0.25f };

    // Each key list is a single text, so a missing, additional or swapped key fails the
    // comparison. The analyser builders name their first item colour itemColour1 where other
    // displays say itemColour, and scripts find a value only under its exact name.
    const std::vector<std::pair<const char*, std::function<Object()>>> cases {
        { "id enabled area bgColour itemColour itemColour2 itemColour3", [&] { return LafProperties::ahdsrBackground (graph); } },
        { "id enabled isActive path currentState area bgColour itemColour itemColour2 itemColour3",
          [&] { return LafProperties::ahdsrPath (nullptr, graph, p, true); } },
        { "id area position currentState enabled bgColour itemColour itemColour2 itemColour3",
          [&] { return LafProperties::ahdsrBall (graph, { 5.0f, 6.0f }); } },
        { "area hover active externalDrag bgColour itemColour textColour text",
          [&] { return LafProperties::midiDropper (dropper, { 0.0f, 0.0f, 200.0f, 40.0f }, "Drop MIDI file here"); } },
        { "id area enabled bgColour itemColour textColour",
          [&] { return LafProperties::thumbnailBackground (thumbnail, true, { 0, 0, 300, 80 }); } },
        { "id area enabled path bgColour itemColour textColour",
          [&] { return LafProperties::thumbnailPath (nullptr, thumbnail, true, p); } },
        { "id area text", [&] { return LafProperties::thumbnailText (thumbnail, "No file", { 0.0f, 0.0f, 300.0f, 80.0f }); } },
        { "id area rangeIndex rangeColour enabled bgColour itemColour textColour",
          [&] { return LafProperties::thumbnailRange (thumbnail, { 10.0f, 0.0f, 50.0f, 80.0f }, 1, juce::Colours::red, true); } },
        { "id area xPosition bgColour itemColour textColour", [&] { return LafProperties::thumbnailRuler (thumbnail, 30); } },
        { "displayMode manualDownSampleFactor drawHorizontalLines scaleVertically displayGain useRectList forceSymmetry "
          "multithreadThreshold dynamicOptions",
          [&] { return LafProperties::renderOptions ({}); } },
        { "area", [&] { return LafProperties::keyboardBackground (300, 60); } },
        { "area noteNumber hover down keyColour", [&] { return LafProperties::keyboardNote (&keyboardState, 60, { 0, 0, 20, 60 }, true, false); } },
        { "area bgColour itemColour1 itemColour2",
          [&] { return LafProperties::analyserBackground (display, { 0.0f, 0.0f, 50.0f, 50.0f }); } },
        { "area path pathArea bgColour itemColour1 itemColour2", [&] { return LafProperties::analyserPath (nullptr, display, p); } },
        { "area grid bgColour itemColour1 itemColour2", [&] { return LafProperties::analyserGrid (nullptr, display, p); } },
        { "area numChannels peaks maxPeaks isVertical segmentSize paddingSize bgColour itemColour itemColour2 textColour",
          [&] { return LafProperties::matrixPeakMeter (meter, peaks, nullptr, 2, true, 0.0f, 1.0f); } },
        { "area isEmpty bgColour itemColour itemColour2 textColour",
          [&] { return LafProperties::wavetableBackground (waterfall, false); } },
        { "area path tableIndex isStereo currentTableIndex numTables bgColour itemColour itemColour2 textColour",
          [&] { return LafProperties::wavetablePath (nullptr, waterfall, p, 2, true, 3, 10); } },
    };

    // The meter and the waterfall sit in no panel during this test, so their lists have no
    // processorId.
    for (const auto& [keys, build] : cases)
        EXPECT_EQ (keysOf (build()), keys);
}

TEST_F (LafDisplayPropertiesTest, ContractsTable)
{
    // The envelope's background and ball hand the graph's own bounds wherever it sits.
    graph.setColour (AhdsrGraph::lineColour, juce::Colours::red);
    EXPECT_EQ (json (get (LafProperties::ahdsrBackground (graph), LafKeys::area)), "[0.0, 0.0, 200.0, 100.0]");
    EXPECT_EQ (json (get (LafProperties::ahdsrBall (graph, { 5.0f, 6.0f }), LafKeys::area)), "[0.0, 0.0, 200.0, 100.0]");
    EXPECT_EQ (json (get (LafProperties::ahdsrBall (graph, { 5.0f, 6.0f }), LafKeys::position)), "[5.0, 6.0]");
    // Colours are compared as 64-bit numbers, because an opaque ARGB value such as 0xFFFF0000 is
    // too large for a signed 32-bit int and would turn negative there.
    EXPECT_EQ ((juce::int64) get (LafProperties::ahdsrBackground (graph), LafKeys::itemColour2), (juce::int64) 0xFFFF0000);
    // Only the line colour was set, and it belongs to itemColour2, so itemColour must not pick it
    // up.
    EXPECT_EQ ((int) get (LafProperties::ahdsrBackground (graph), LafKeys::itemColour), 0);
    // The path's area is the bounds of the triangle as x, y, width and height, not those of the
    // graph.
    EXPECT_EQ (json (get (LafProperties::ahdsrPath (nullptr, graph, triangle(), false), LafKeys::area)), "[10.0, 10.0, 20.0, 30.0]");

    // Paths are script Paths of their own.
    const auto pathValue = get (LafProperties::ahdsrPath (nullptr, graph, triangle(), false), LafKeys::path);
    auto* path = dynamic_cast<ScriptingObjects::PathObject*> (pathValue.getObject());
    ASSERT_NE (path, nullptr);
    EXPECT_EQ (path->getPath().getBounds(), triangle().getBounds());

    // A dropper without a sequence, nothing over it.
    const auto drop = LafProperties::midiDropper (dropper, { 0.0f, 0.0f, 200.0f, 40.0f }, "Drop MIDI file here");
    EXPECT_FALSE ((bool) get (drop, LafKeys::active));
    EXPECT_FALSE ((bool) get (drop, LafKeys::hover));
    EXPECT_EQ (get (drop, LafKeys::text).toString(), "Drop MIDI file here");
    EXPECT_EQ ((juce::int64) get (drop, LafKeys::bgColour), (juce::int64) 0x11000000);

    // The key colour scripts set on the state, transparent where none is set.
    keyboardState.setColourForSingleKey (60, juce::Colour (0x80FF0000));
    // The alpha of 0x80 must come through unchanged, not only the red. The next key, 61, has no
    // colour and shows that the setting stays with its own key.
    EXPECT_EQ ((juce::int64) get (LafProperties::keyboardNote (&keyboardState, 60, { 0, 0, 20, 60 }, false, true), LafKeys::keyColour),
               (juce::int64) 0x80FF0000);
    EXPECT_EQ ((juce::int64) get (LafProperties::keyboardNote (&keyboardState, 61, { 0, 0, 20, 60 }, false, true), LafKeys::keyColour), 0);

    // Peak meters: no maxima an empty array; the level colour 2 as itemColour, the track 1 as itemColour2.
    const float peaks[] = { 0.5f, 0.25f };
    const float maxPeaks[] = { 0.75f, 1.0f };
    meter.setColour (1, juce::Colours::red);
    meter.setColour (2, juce::Colours::blue);
    // The peaks arrive as a bare pointer, so the channel count of 2 is what tells the builder how
    // many values to read.
    auto obj = LafProperties::matrixPeakMeter (meter, peaks, nullptr, 2, true, 0.0f, 1.0f);
    EXPECT_EQ (json (get (obj, LafKeys::peaks)), "[0.5, 0.25]");
    EXPECT_EQ (json (get (obj, LafKeys::maxPeaks)), "[]");
    EXPECT_EQ ((juce::int64) get (obj, LafKeys::itemColour), (juce::int64) 0xFF0000FF);
    EXPECT_EQ ((juce::int64) get (obj, LafKeys::itemColour2), (juce::int64) 0xFFFF0000);
    EXPECT_EQ (json (get (LafProperties::matrixPeakMeter (meter, peaks, maxPeaks, 2, true, 0.0f, 1.0f), LafKeys::maxPeaks)), "[0.75, 1.0]");
    // A negative channel count gives an empty list and reads nothing from the array, although both
    // pointers are valid.
    EXPECT_EQ (json (get (LafProperties::matrixPeakMeter (meter, peaks, maxPeaks, -1, true, 0.0f, 1.0f), LafKeys::peaks)), "[]");

    // A meter or waterfall names its module only inside a connected panel.
    ConnectedPanel panel;
    // The panel does not own its children. It is destroyed at the end of the test, and the
    // fixture's meter and waterfall outlive it.
    panel.addChildComponent (meter);
    panel.addChildComponent (waterfall);
    // Being inside a connected panel is not enough: while the panel's id is empty, the key is left
    // out altogether and not added with an empty value.
    EXPECT_FALSE (LafProperties::matrixPeakMeter (meter, peaks, nullptr, 2, true, 0.0f, 1.0f)->hasProperty (LafKeys::processorId));
    panel.id = "Matrix1";
    // The place of the new key counts as well: after the meter's own values and before the
    // colours.
    EXPECT_TRUE (keysOf (LafProperties::matrixPeakMeter (meter, peaks, nullptr, 2, true, 0.0f, 1.0f))
                     .contains ("paddingSize processorId bgColour"));
    EXPECT_EQ (get (LafProperties::wavetableBackground (waterfall, true), LafKeys::processorId).toString(), "Matrix1");

    // A table's area is its path's bounds, not the waterfall's.
    const auto table = LafProperties::wavetablePath (nullptr, waterfall, triangle(), 2, true, 3, 10);
    EXPECT_EQ (json (get (table, LafKeys::area)), "[10.0, 10.0, 20.0, 30.0]");
    // The waterfall is still a child of the panel, so the path builder names the module too.
    EXPECT_EQ (get (table, LafKeys::processorId).toString(), "Matrix1");
}

TEST_F (LafDisplayPropertiesTest, RenderOptionsTakeWhatTheScriptAnsweredConvertedAndFinite)
{
    // The starting options are given values of their own, so a reader that began from fresh
    // options instead of the current ones would lose them and fail.
    RenderOptions current;
    current.displayMode = 1;
    current.manualDownSampleFactor = 4.0f;
    current.multithreadThreshold = 1000;
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* name;
        juce::var result;
        // Makes the one change the answer should cause on a copy of the current options. The whole
        // structs are compared afterwards, so a change to another option fails as well.
        std::function<void (RenderOptions&)> expectedChange;
    };

    // Numbers that are not finite become 0 and do not keep the current value: the factor goes from
    // 4 to 0. A display mode of 0.9 becomes 0, so the fraction is cut off and not rounded, and as
    // the current mode is 1, the 0 proves the key was read. Answers that are not objects change
    // nothing.
    const Case cases[] = {
        { "a gain as text", object ({ { "displayGain", "2" } }), [] (RenderOptions& o) { o.displayGain = 2.0f; } },
        { "an infinite factor", object ({ { "manualDownSampleFactor", inf } }), [] (RenderOptions& o) { o.manualDownSampleFactor = 0.0f; } },
        { "a NaN gain", object ({ { "displayGain", std::numeric_limits<double>::quiet_NaN() } }), [] (RenderOptions& o) { o.displayGain = 0.0f; } },
        { "numbers and flags as script values convert",
          object ({ { "displayMode", 0.9 }, { "forceSymmetry", "2" }, { "useRectList", 1 }, { "dynamicOptions", true } }),
          [] (RenderOptions& o) {
              o.displayMode = 0;
              o.forceSymmetry = 2;
              o.useRectList = true;
              o.dynamicOptions = true;
          } },
        { "an array", juce::JSON::parse ("[1, 2]"), [] (RenderOptions&) {} },
        { "a number", 17, [] (RenderOptions&) {} },
        { "nothing", {}, [] (RenderOptions&) {} },
    };

    for (const auto& c : cases)
    {
        auto expected = current;
        c.expectedChange (expected);
        EXPECT_TRUE (LafProperties::readRenderOptions (c.result, current) == expected) << c.name;
    }

    // The object a script received, handed back with one key changed, changes exactly that option.
    auto received = LafProperties::renderOptions (current);
    received->setProperty (LafKeys::scaleVertically, true);
    auto expected = current;
    expected.scaleVertically = true;
    // The var made here shares the object with received, so nothing is copied or freed twice.
    EXPECT_TRUE (LafProperties::readRenderOptions (juce::var (received.get()), current) == expected);
}

TEST_F (LafDisplayPropertiesTest, DataDisplaysTable)
{
    // Goniometer dots keep their default drawing, the older shapes fainter.
    struct TestDisplay : public RingBufferComponentBase, public juce::Component
    {
        // The display only has to exist as an argument for the drawing call, so refreshing it does
        // nothing.
        void refresh() override {}
    } gonio;

    RingBufferComponentBase::LookAndFeelMethods defaults;
    // The expected alpha for indices 0 to 5, from fully opaque down to 13 of 255, about a
    // twentieth.
    const int alphas[] = { 255, 128, 76, 51, 26, 13 };

    for (int index = 0; index < 6; ++index)
    {
        // Each index gets a new, cleared image, so the alpha of one drawing cannot add to that of
        // the one before.
        juce::Image image (juce::Image::ARGB, 10, 10, true);
        juce::Graphics g (image);
        juce::RectangleList<float> dots;
        // The dot fills the whole image, which puts the pixel at (5, 5) well away from any
        // softened edge.
        dots.add ({ 0.0f, 0.0f, 10.0f, 10.0f });
        defaults.drawGonioMeterDots (g, gonio, dots, index);
        EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), alphas[index]) << index;
    }

    // The alert icon: a script's type -1 asks for none, a script that draws nothing gives a
    // transparent icon of the default's size, no script the default.
    const juce::Image defaultIcon = [] {
        // Width and height differ, so swapping them would show in the area the script hears and in
        // the size of the result. The pixel checked later, (37, 41), is the centre.
        juce::Image image (juce::Image::ARGB, 74, 82, true);
        image.clear (image.getBounds(), juce::Colours::green);
        return image;
    }();

    juce::String seenType, seenArea;
    // Stands for a script that handles the call but paints nothing. Returning true means the icon
    // was handled, and it also records what the script was told.
    const auto drawNothing = [&] (juce::Graphics&, const juce::var& properties) {
        seenType = properties[LafKeys::type].toString();
        seenArea = json (properties[LafKeys::area]);
        return true;
    };

    const auto transparent = LafProperties::drawAlertWindowIcon (1, defaultIcon, drawNothing);
    EXPECT_EQ (seenType, "Warning");
    EXPECT_EQ (seenArea, "[0.0, 0.0, 74.0, 82.0]");
    ASSERT_EQ (transparent.getBounds(), juce::Rectangle<int> (0, 0, 74, 82));
    // The green default must not shine through once the script has taken over, even if it drew
    // nothing.
    EXPECT_EQ (transparent.getPixelAt (37, 41).getAlpha(), 0);

    // The answer travels back through the properties object itself: the var refers to the same
    // object the caller holds, so the type written here can be read after the call returns.
    const auto none = LafProperties::drawAlertWindowIcon (3, defaultIcon, [] (juce::Graphics&, const juce::var& properties) {
        properties.getDynamicObject()->setProperty (LafKeys::type, -1);
        return true;
    });
    EXPECT_FALSE (none.isValid());

    const auto drawn = LafProperties::drawAlertWindowIcon (0, defaultIcon, [] (juce::Graphics& g, const juce::var&) {
        g.fillAll (juce::Colours::red);
        return true;
    });
    EXPECT_EQ (drawn.getPixelAt (37, 41), juce::Colours::red);

    // Returning false means no script drew the icon, and the green default comes back.
    const auto fallback = LafProperties::drawAlertWindowIcon (2, defaultIcon, [] (juce::Graphics&, const juce::var&) { return false; });
    EXPECT_EQ (fallback.getPixelAt (37, 41), juce::Colours::green);

    // A type without a default icon: the script hears an empty type and area, and gets no image.
    EXPECT_FALSE (LafProperties::drawAlertWindowIcon (7, {}, drawNothing).isValid());
    EXPECT_EQ (seenType, "");
    EXPECT_EQ (seenArea, "[0.0, 0.0, 0.0, 0.0]");
}
} // namespace norvo::test
