/*
 * Checks how a look-and-feel object created in a script takes over the drawing of data displays
 * such as envelopes, thumbnails, keyboards and meters. Each test compiles an onInit script,
 * fetches the script's object by its variable name and wraps it in a LocalLaf, whose drawing
 * methods are then called directly with widgets the fixture owns. Results are read in two ways:
 * from pixels of small images, where red means the script drew, and from script variables that the
 * registered functions leave behind. Evaluating such a variable has to follow the draw that fills
 * it and come before the next draw, which overwrites it.
 */
#include "scripting/content/laf/ScriptedLaf.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/MessageLoop.h"

#include <functional>
#include <thread>

namespace norvo::test
{
namespace
{
// Opaque red in ARGB order, the same number the scripts pass to fillAll, so a sampled pixel can be
// compared exactly.
constexpr juce::uint32 red = 0xFFFF0000u;

using ScriptingObjects::Laf;
using ScriptingObjects::LocalLaf;
using brindle::test::samePixels;

// Serves as both the ring buffer display and the component that the analyser and goniometer
// methods receive. Nothing has to update it, because the tests call those methods directly.
struct TestDisplay : public RingBufferComponentBase,
                     public juce::Component
{
    void refresh() override {}
};

// A closed triangle that stays inside the 40 x 40 image and covers its centre: at x = 20 it
// reaches from y = 5 down to y = 27.5, so a fill of it reaches the sampled pixel (20, 20).
juce::Path wave()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 20.0f);
    p.lineTo (20.0f, 5.0f);
    p.lineTo (40.0f, 35.0f);
    p.closeSubPath();
    return p;
}

// The image starts out fully transparent, so the alpha read from it afterwards comes from the
// paint call alone. Anything outside 40 x 40 is clipped.
juce::Image draw (const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

class ScriptedLafDataDisplaysTest : public ContentTest
{
protected:
    // The widgets get the size of the test image, so areas taken from their bounds match what is
    // drawn.
    ScriptedLafDataDisplaysTest()
    {
        for (auto* c : std::initializer_list<juce::Component*> { &graph, &dropper, &thumbnail, &keyboard, &display, &meter, &waterfall })
            c->setSize (40, 40);

        // The meter's colours are stored under plain numeric IDs. The key test relies on the
        // second one: green under ID 2 has to reach the script as itemColour.
        meter.setColour (1, juce::Colours::darkgrey);
        meter.setColour (2, juce::Colours::green);
    }

    // Runs before the widgets and the base class are destroyed, so the scripting thread is stopped
    // while everything it might use still exists.
    ~ScriptedLafDataDisplaysTest() override
    {
        if (auto* t = mc.getScriptingThread())
            t->stopAndFlush();
    }

    JavascriptMidiProcessor& init (const juce::String& script) { return addScript ({ { JavascriptMidiProcessor::Callback::onInit, script } }); }

    // Gives null when the variable holds no object or one of another type, so callers check the
    // result before they wrap it. The pointer owns nothing; the script's own variable refers to
    // the object.
    static ScriptingObjects::ScriptedLookAndFeel* object (JavascriptMidiProcessor& p, const char* name)
    {
        return dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (eval (p, name).getObject());
    }

    // Each drawing method, as the widget calls it.
    using Drawing = std::function<void (Laf&, juce::Graphics&)>;

    // Pairs each registration name with a call of the matching method. The name is the key the
    // script registers under, so it has to match exactly. The lambdas refer to the fixture's
    // widgets through this and are valid only while the fixture lives.
    std::vector<std::pair<juce::String, Drawing>> drawings()
    {
        // The meter's lambda captures this array by value. A reference would dangle, since the
        // lambdas run after this method has returned.
        const float peaks[] = { 0.5f };
        CustomKeyboardState* state = &keyboardState;

        return {
            { "drawAhdsrBackground", [this] (Laf& l, juce::Graphics& g) { l.drawAhdsrBackground (g, graph); } },
            { "drawAhdsrPath", [this] (Laf& l, juce::Graphics& g) { l.drawAhdsrPath (g, graph, wave(), true); } },
            { "drawAhdsrBall", [this] (Laf& l, juce::Graphics& g) { l.drawAhdsrBall (g, graph, { 20.0f, 20.0f }); } },
            { "drawMidiDropper", [this] (Laf& l, juce::Graphics& g) { l.drawMidiDropper (g, { 0.0f, 0.0f, 40.0f, 40.0f }, "Drop", dropper); } },
            { "drawThumbnailBackground", [this] (Laf& l, juce::Graphics& g) { l.drawThumbnailBackground (g, thumbnail, true, { 0, 0, 40, 40 }); } },
            { "drawThumbnailPath", [this] (Laf& l, juce::Graphics& g) { l.drawThumbnailPath (g, thumbnail, true, wave()); } },
            { "drawThumbnailText", [this] (Laf& l, juce::Graphics& g) { l.drawThumbnailText (g, thumbnail, "Empty", { 0.0f, 0.0f, 40.0f, 40.0f }); } },
            { "drawThumbnailRange",
              [this] (Laf& l, juce::Graphics& g) { l.drawThumbnailRange (g, thumbnail, { 5.0f, 0.0f, 30.0f, 40.0f }, 0, juce::Colours::blue, true); } },
            { "drawThumbnailRuler", [this] (Laf& l, juce::Graphics& g) { l.drawThumbnailRuler (g, thumbnail, 20); } },
            { "drawKeyboardBackground", [this] (Laf& l, juce::Graphics& g) { l.drawKeyboardBackground (g, keyboard, 40, 40); } },
            { "drawWhiteNote", [this, state] (Laf& l, juce::Graphics& g) { l.drawWhiteNote (state, keyboard, 60, g, 0, 0, 40, 40, false, true); } },
            { "drawBlackNote", [this, state] (Laf& l, juce::Graphics& g) { l.drawBlackNote (state, keyboard, 61, g, 0, 0, 40, 40, true, false); } },
            { "drawAnalyserBackground", [this] (Laf& l, juce::Graphics& g) { l.drawAnalyserBackground (g, display, { 0.0f, 0.0f, 40.0f, 40.0f }); } },
            { "drawAnalyserPath", [this] (Laf& l, juce::Graphics& g) { l.drawAnalyserPath (g, display, wave()); } },
            { "drawAnalyserGrid", [this] (Laf& l, juce::Graphics& g) { l.drawAnalyserGrid (g, display, wave()); } },
            { "drawMatrixPeakMeter",
              [this, peaks] (Laf& l, juce::Graphics& g) { l.drawMatrixPeakMeter (g, peaks, nullptr, 1, false, 0.0f, 1.0f, meter); } },
            { "drawWavetableBackground", [this] (Laf& l, juce::Graphics& g) { l.drawWavetableBackground (g, waterfall, true); } },
            { "drawWavetablePath", [this] (Laf& l, juce::Graphics& g) { l.drawWavetablePath (g, waterfall, wave(), 2, true, 2, 4); } },
        };
    }

    AhdsrGraph graph;
    MidiFileDragAndDropper dropper;
    NorvoAudioThumbnail thumbnail;
    // A plain component is enough for the key drawings, because the state of the notes is passed
    // separately as a pointer to keyboardState.
    juce::Component keyboard;
    TestDisplay display;
    juce::Component meter;
    WaterfallComponent waterfall;
    CustomKeyboardState keyboardState;
};
} // namespace

TEST_F (ScriptedLafDataDisplaysTest, EachDisplayDrawsThroughItsFunctionAndOtherwiseAsItsInterface)
{
    // The object "none" does hold a function, but for a widget that is not in the table. The
    // fallback is therefore decided for each function name, not by whether the object is empty.
    juce::String registrations = "const fillRed = function(g, obj) { g.fillAll(0xFFFF0000); };\n"
                                 "const all = Content.createLocalLookAndFeel();\n"
                                 "const none = Content.createLocalLookAndFeel();\n"
                                 "none.registerFunction(\"drawToggleButton\", fillRed);\n";

    // Registering from the same table that is drawn below means a new entry there is covered
    // without touching the script.
    for (const auto& [name, drawing] : drawings())
        registrations << "all.registerFunction(\"" << name << "\", fillRed);\n";

    auto& p = init (registrations);
    auto* all = object (p, "all");
    auto* none = object (p, "none");
    ASSERT_NE (all, nullptr);
    ASSERT_NE (none, nullptr);

    LocalLaf scripted (*all), unscripted (*none);
    Laf withoutObject (nullptr);

    // An object without the function draws as a look without any object: the interface's own
    // drawing, which is never the script's red.
    for (const auto& [name, drawing] : drawings())
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (draw ([&] (juce::Graphics& g) { drawing (scripted, g); }).getPixelAt (20, 20).getARGB(), red);

        const auto fallback = draw ([&] (juce::Graphics& g) { drawing (unscripted, g); });
        EXPECT_TRUE (samePixels (fallback, draw ([&] (juce::Graphics& g) { drawing (withoutObject, g); })));
        // Equal images alone would not be enough, as two looks that both painted red would match
        // as well.
        EXPECT_NE (fallback.getPixelAt (20, 20).getARGB(), red);
    }
}

TEST_F (ScriptedLafDataDisplaysTest, ScriptsSeeTheirKeysInOrder)
{
    // The shared function draws nothing and only keeps its object in "last", which therefore
    // describes the latest draw.
    auto& p = init ("var last = {};\n"
                    "const laf = Content.createLocalLookAndFeel();\n"
                    "const keep = function(g, obj) { last = obj; };\n"
                    "laf.registerFunction(\"drawAhdsrBall\", keep);\n"
                    "laf.registerFunction(\"drawMatrixPeakMeter\", keep);\n"
                    "laf.registerFunction(\"drawWhiteNote\", keep);\n");
    auto* laf = object (p, "laf");
    ASSERT_NE (laf, nullptr);
    LocalLaf local (*laf);

    // Joins the property names in the order they were added, which makes key order part of the
    // comparison. It gives an empty string if "last" is no object.
    const auto keysOfLast = [&p] {
        juce::StringArray keys;

        if (auto* obj = eval (p, "last").getDynamicObject())
            for (const auto& prop : obj->getProperties())
                keys.add (prop.name.toString());

        return keys.joinIntoString (",");
    };

    juce::Component parent ("Envelopes");
    parent.addAndMakeVisible (graph);
    // Moved away from the origin on purpose: the area expected below still starts at 0, 0, so the
    // script gets local bounds and not the position in the parent.
    graph.setTopLeftPosition (10, 20);
    graph.setComponentID ("Envelope1");
    draw ([&] (juce::Graphics& g) { local.drawAhdsrBall (g, graph, { 5.0f, 6.0f }); });
    EXPECT_EQ (keysOfLast(), "id,area,position,currentState,enabled,bgColour,itemColour,itemColour2,itemColour3,parentName");
    EXPECT_EQ (juce::JSON::toString (eval (p, "last.area"), true), "[0.0, 0.0, 40.0, 40.0]");
    // The graph belongs to the fixture and outlives this local parent, so it is detached while
    // both exist.
    parent.removeChildComponent (&graph);

    const float peaks[] = { 0.5f, 0.25f };
    draw ([&] (juce::Graphics& g) { local.drawMatrixPeakMeter (g, peaks, nullptr, 2, true, 0.0f, 1.0f, meter); });
    EXPECT_EQ (keysOfLast(), "area,numChannels,peaks,maxPeaks,isVertical,segmentSize,paddingSize,bgColour,itemColour,itemColour2,textColour");
    // The null pointer passed for the maximum peaks arrives as an empty array; the key itself
    // stays in the list.
    EXPECT_EQ ((int) eval (p, "last.maxPeaks.length"), 0);
    // Compared as 64-bit numbers because an opaque colour such as 0xFF008000 is too large for a
    // positive 32-bit int.
    EXPECT_EQ ((juce::int64) eval (p, "last.itemColour"), (juce::int64) juce::Colours::green.getARGB());

    keyboardState.setColourForSingleKey (60, juce::Colours::red);
    draw ([&] (juce::Graphics& g) { local.drawWhiteNote (&keyboardState, keyboard, 60, g, 0, 0, 20, 40, true, false); });
    EXPECT_EQ (keysOfLast(), "area,noteNumber,hover,down,keyColour");
    EXPECT_EQ ((juce::int64) eval (p, "last.keyColour"), (juce::int64) red);
}

TEST_F (ScriptedLafDataDisplaysTest, RenderOptionsComeFromTheScriptOnTheMessageThread)
{
    // Each display mode tries another kind of answer: 1 an infinite number, 2 the received object
    // with one change, 3 a value that is no object, and any other mode a new object with only two
    // keys, one of them a number written as text.
    auto& p = init ("var asked = 0;\n"
                    "const laf = Content.createLocalLookAndFeel();\n"
                    "laf.registerFunction(\"getThumbnailRenderOptions\", function(obj) {\n"
                    "    asked = asked + 1;\n"
                    "    if (obj.displayMode == 1) return {\"manualDownSampleFactor\": 1.0 / 0.0};\n"
                    "    if (obj.displayMode == 2) { obj.scaleVertically = true; return obj; }\n"
                    "    if (obj.displayMode == 3) return 5;\n"
                    "    return {\"displayGain\": \"2\", \"dynamicOptions\": true};\n"
                    "});\n");
    auto* laf = object (p, "laf");
    ASSERT_NE (laf, nullptr);
    LocalLaf local (*laf);

    // The change turns the options passed in into the ones expected back, so each field it leaves
    // alone must return unaltered.
    struct Case
    {
        int displayMode;
        std::function<void (NorvoAudioThumbnail::RenderOptions&)> change;
    };

    const Case cases[] = {
        { 0,
          [] (NorvoAudioThumbnail::RenderOptions& o) {
              o.displayGain = 2.0f;
              o.dynamicOptions = true;
          } },
        { 1, [] (NorvoAudioThumbnail::RenderOptions& o) { o.manualDownSampleFactor = 0.0f; } },
        { 2, [] (NorvoAudioThumbnail::RenderOptions& o) { o.scaleVertically = true; } },
        { 3, [] (NorvoAudioThumbnail::RenderOptions&) {} },
    };

    for (const auto& c : cases)
    {
        NorvoAudioThumbnail::RenderOptions current;
        current.displayMode = c.displayMode;
        // Modes 0, 2 and 3 must hand this 3 back, even where the script's object does not mention
        // it. In mode 1 the infinite factor becomes 0 and does not leave the 3 in place.
        current.manualDownSampleFactor = 3.0f;
        auto expected = current;
        c.change (expected);
        EXPECT_TRUE (local.getThumbnailRenderOptions (thumbnail, current) == expected) << c.displayMode;
    }

    // A thumbnail that rebuilds from another thread waits for the message thread to ask.
    thumbnail.setLookAndFeel (&local);
    thumbnail.setBuffer (juce::var (new VariantBuffer (2000)), {});
    // The first build has to be over before the count is taken, or a question it asks late could
    // pass for one from the rebuild below.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! thumbnail.isBuilding(); }));
    const int askedBefore = (int) eval (p, "asked");

    std::thread other ([this] { thumbnail.rebuildPaths(); });
    other.join();
    // The other thread has finished, but the message loop has not run since, so an unchanged count
    // shows the rebuild did not call the script from that thread.
    EXPECT_EQ ((int) eval (p, "asked"), askedBefore);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) eval (p, "asked") > askedBefore; }));
    // The gain comes from the script's last return, where the text "2" is converted to a number.
    EXPECT_FLOAT_EQ (thumbnail.getRenderOptions().displayGain, 2.0f);
    // The look is a local of this test while the thumbnail is a fixture member, so it is taken off
    // before it goes out of scope.
    thumbnail.setLookAndFeel (nullptr);
}

TEST_F (ScriptedLafDataDisplaysTest, DataDisplaysTable)
{
    auto& p = init ("const laf = Content.createLocalLookAndFeel();\n"
                    "const fillRed = function(g, obj) { g.fillAll(0xFFFF0000); };\n"
                    "laf.registerFunction(\"drawAnalyserPath\", fillRed);\n"
                    "laf.registerFunction(\"drawAnalyserBackground\", fillRed);\n"
                    "const none = Content.createLocalLookAndFeel();\n"
                    "const blank = Content.createLocalLookAndFeel();\n"
                    "blank.registerFunction(\"drawAlertWindowIcon\", function(g, obj) {});\n"
                    "const hidden = Content.createLocalLookAndFeel();\n"
                    "hidden.registerFunction(\"drawAlertWindowIcon\", function(g, obj) { g.fillAll(0xFFFF0000); obj.type = -1; });\n");

    // The goniometer's dots keep their default whatever the script registers.
    LocalLaf local (*object (p, "laf"));
    // Expected alpha for each index, for instance 51 of 255, or 0.2, at index 3. The single dot
    // covers the whole transparent image, so the sampled alpha is that of the drawing itself. The
    // registered functions fill with alpha 255, which differs from the values at indices 1 to 5.
    const int alphas[] = { 255, 128, 76, 51, 26, 13 };

    for (int index = 0; index < 6; ++index)
    {
        juce::RectangleList<float> dots;
        dots.add ({ 0.0f, 0.0f, 40.0f, 40.0f });
        const auto image = draw ([&] (juce::Graphics& g) { local.drawGonioMeterDots (g, display, dots, index); });
        EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), alphas[index]) << index;
    }

    // Alert icons: none registered gives the default, a function that draws nothing a
    // transparent 74 x 82 icon, one that sets type -1 no icon at all.
    LocalLaf none (*object (p, "none")), blank (*object (p, "blank")), hidden (*object (p, "hidden"));
    MessageWithIcon::LookAndFeelMethods plain;

    EXPECT_TRUE (samePixels (none.createIcon (MessageWithIcon::warning), plain.createIcon (MessageWithIcon::warning)));

    const auto transparent = blank.createIcon (MessageWithIcon::error);
    // Has to come before the pixel loop: reading outside an image also gives transparent pixels,
    // so an invalid icon would pass the loop unnoticed.
    ASSERT_EQ (transparent.getBounds(), juce::Rectangle<int> (0, 0, 74, 82));

    // Steps of 9 sample 10 rows and 9 columns, from 0, 0 to 72, 81, close to the far corner.
    for (int y = 0; y < 82; y += 9)
        for (int x = 0; x < 74; x += 9)
            EXPECT_EQ (transparent.getPixelAt (x, y).getAlpha(), 0) << x << " " << y;

    // The type is read back from the object after the function has run, so -1 discards the icon
    // although the function had already filled it red.
    EXPECT_FALSE (hidden.createIcon (MessageWithIcon::information).isValid());
    // Without a function, a type that has no default icon, such as 7, also gives an invalid image.
    EXPECT_FALSE (none.createIcon (7).isValid());
}
} // namespace norvo::test
