#include "engine/resources/FileHandlerBase.h"
#include "frontend/FrontendEditor.h"
#include "frontend/InstanceCreation.h"
#include "ui/dialogs/MessageBoxWindow.h"
#include "ui/docs/markdown/MarkdownRenderer.h"
#include "panels/InterfaceContentPanel.h"
#include "panels/frontend/MatrixPeakMeter.h"
#include "panels/frontend/presetbrowser/PresetBrowser.h"
#include "patchgraph/core/DspNetwork.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/content/ContentImagePool.h"
#include "scripting/content/ContentKeys.h"
#include "scripting/content/ScriptComponentTypes.h"
#include "scripting/content/ScriptImage.h"
#include "scripting/content/ScriptedControlAudioParameter.h"
#include "scripting/content/ScriptingApiContent.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "scripting/api/tests/FirstFrontInterface.h"
#include "ui/toolkit/dialogs/TooltipBar.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"
#include "ui/toolkit/widgets/NvSlider.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PopupMenus.h"
#include "tests/support/RenderWhileWaiting.h"
#include "tests/support/RepaintCounter.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/WindowCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

namespace
{
using namespace norvo;
using Content = ScriptingApi::Content;

juce::Rectangle<int> scriptBounds (const Content::ScriptComponent& c)
{
    namespace K = ContentKeys;
    return { (int) c.getScriptObjectProperty (K::x), (int) c.getScriptObjectProperty (K::y),
             (int) c.getScriptObjectProperty (K::width), (int) c.getScriptObjectProperty (K::height) };
}

bool isValueControl (const Content::ScriptComponent& c)
{
    return dynamic_cast<const Content::ScriptSlider*> (&c) != nullptr || dynamic_cast<const Content::ScriptButton*> (&c) != nullptr;
}

// The editor's own tools (zoom, the preset bar) are neither host parameters nor in presets.
bool isEditorTool (const Content::ScriptComponent& c)
{
    return ! (bool) c.getScriptObjectProperty (ContentKeys::saveInPreset);
}

void expectNear (juce::Colour actual, juce::Colour expected, const juce::String& where)
{
    constexpr int tolerance = 2;
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << where;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << where;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << where;
}

// The product's editor as a host opens it for a new instance, on the virtual display.
class ProductEditorTest : public ::testing::Test
{
protected:
    ProductEditorTest() { openNewInstance(); }

    // A new instance with its editor open, as a host makes one; any earlier one goes first.
    void openNewInstance()
    {
        editor.reset();
        product.reset();
        prepared = false;
        juce::StringArray errors;
        product = createInstance (getEmbeddedContent(), errors);
        EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");

        editor.reset (dynamic_cast<FrontendProcessorEditor*> (product->createEditor()));
        editor->addToDesktop (0);
        editor->setVisible (true);

        // The wrappers take their properties on the first ticks of the content's dispatcher.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([this] { return allWidgetsPlaced(); }));
    }

    ~ProductEditorTest() override
    {
        editor.reset();
        product.reset();
        patchgraph::dll::FactoryBase::setProjectLibraryCreator (nullptr);
        JavascriptProcessor::setEmbeddedScriptSource ({});
    }

    Content& content()
    {
        auto* front = norvo::test::firstFrontInterface (product.get());
        return *dynamic_cast<Content*> (front->getScriptingContent());
    }

    ScriptContentComponent& view() { return *editor->getInterfacePanel().getContentView(); }

    bool allWidgetsPlaced()
    {
        if (editor->getInterfacePanel().getContentView() == nullptr)
            return false;

        for (int i = 0; i < content().getNumComponents(); ++i)
        {
            auto& c = *content().getComponent (i);
            auto* w = view().getWidgetFor (c.getName());

            if ((isValueControl (c) || dynamic_cast<Content::ScriptImage*> (&c) != nullptr) && (w == nullptr || w->getBounds() != scriptBounds (c)))
                return false;
        }

        return true;
    }

    juce::Image pooled (const juce::String& reference)
    {
        auto entry = ScriptingApi::ContentImagePool::load (content(), ScriptingApi::ContentImagePool::makeReference (content(), reference));
        return entry.getData() != nullptr ? *entry.getData() : juce::Image();
    }

    ScriptedControlAudioParameter& hostParameter (const juce::String& id)
    {
        for (auto* p : product->getParameters())
            if (auto* s = dynamic_cast<ScriptedControlAudioParameter*> (p); s != nullptr && s->getParameterID() == id)
                return *s;

        throw std::runtime_error ("no host parameter " + id.toStdString());
    }

    template <typename Widget>
    Widget& widget (const juce::String& name)
    {
        auto* w = dynamic_cast<Widget*> (view().getWidgetFor (name));

        if (w == nullptr)
            throw std::runtime_error ("no widget " + name.toStdString());

        return *w;
    }

    double controlValue (const juce::String& name) { return (double) content().getComponentWithName (name)->getValue(); }

    // Undo steps run through the message loop while the
    // audio keeps coming as from a host.
    bool whileRendering (const std::function<bool()>& predicate)
    {
        if (! prepared)
        {
            product->suspendProcessing (false);
            product->prepareToPlay (44100.0, 512);
            prepared = true;
        }

        return brindle::test::renderUntil (*product, predicate);
    }

    // A left-button drag upwards from the knob's centre, as the mouse gives it.
    void dragUp (juce::Slider& knob, int pixels)
    {
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();

        const auto event = [&] (juce::Point<float> at, bool dragged) {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (mouse, at, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                     juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &knob, &knob, now,
                                     centre, now, 1, dragged);
        };

        knob.mouseDown (event (centre, false));

        for (int dy = 10; dy <= pixels; dy += 10)
            knob.mouseDrag (event (centre.translated (0.0f, (float) -dy), true));

        knob.mouseUp (event (centre.translated (0.0f, (float) -pixels), true));
    }

    const brindle::test::ScratchHome home;
    std::unique_ptr<FrontendProcessor> product;
    std::unique_ptr<FrontendProcessorEditor> editor;
    bool prepared = false;
};

juce::Label* valueLabelOf (juce::Component& knob)
{
    for (auto* c : knob.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (c))
            return l;

    return nullptr;
}

template <typename Child>
Child* findChild (juce::Component& c)
{
    if (auto* found = dynamic_cast<Child*> (&c))
        return found;

    for (auto* child : c.getChildren())
        if (auto* found = findChild<Child> (*child))
            return found;

    return nullptr;
}

int countTextEditors (juce::Component& c)
{
    int n = dynamic_cast<juce::TextEditor*> (&c) != nullptr ? 1 : 0;

    for (auto* child : c.getChildren())
        n += countTextEditors (*child);

    return n;
}
} // namespace

// The editor's own snapshot shows the background from the pool in the gaps between the
// controls, and the logo the script draws over it: the product's name in light letters beside
// an amber bar, on a plate of its own.
TEST_F (ProductEditorTest, DrawsTheBackgroundAndTheLogoWithTheProductsName)
{
    const auto background = pooled ("{PROJECT_FOLDER}Background.png");
    ASSERT_TRUE (background.isValid());
    const auto logoBounds = scriptBounds (*content().getComponentWithName ("Logo"));
    ASSERT_EQ (logoBounds, juce::Rectangle<int> (24, 18, 160, 40));

    // The paint routine runs on the scripting pool; its picture reaches the view soon after.
    const auto countLetters = [&] (const juce::Image& snapshot) {
        int letters = 0;

        for (int y = logoBounds.getY(); y < logoBounds.getBottom(); ++y)
            for (int x = logoBounds.getX() + 24; x < logoBounds.getRight(); ++x)
                letters += snapshot.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;

        return letters;
    };

    juce::Image snapshot;
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
        return countLetters (snapshot) > 150;
    }));
    ASSERT_EQ (snapshot.getBounds(), juce::Rectangle<int> (720, 504));

    // Corners and the strip right of the logo hold no control.
    for (const juce::Point<int> p : { juce::Point<int> { 2, 2 }, { 717, 2 }, { 2, 397 }, { 717, 397 }, { 392, 40 }, { 650, 20 } })
        expectNear (snapshot.getPixelAt (p.x, p.y), background.getPixelAt (p.x, p.y), "background at " + p.toString());

    expectNear (snapshot.getPixelAt (logoBounds.getX() + 14, logoBounds.getCentreY()), juce::Colour (0xFFE0A05A), "the bar");
    expectNear (snapshot.getPixelAt (logoBounds.getX() + 6, logoBounds.getY() + 6), juce::Colour (0xFF231F1B), "the plate");
    EXPECT_LT (countLetters (snapshot), 160 * 40 / 3) << "letters, not a filled box";
}

// Every knob and button is a widget of the view, named after its component, visible at the
// bounds the script gives it.
TEST_F (ProductEditorTest, PlacesEachKnobAndButtonAtItsScriptBounds)
{
    int sliders = 0, buttons = 0;

    for (int i = 0; i < content().getNumComponents(); ++i)
    {
        auto& c = *content().getComponent (i);

        if (! isValueControl (c) || isEditorTool (c))
            continue;

        SCOPED_TRACE (c.getName().toString());
        auto* widget = view().getWidgetFor (c.getName());
        ASSERT_NE (widget, nullptr);
        EXPECT_EQ (widget->getParentComponent(), &view());
        EXPECT_EQ (widget->getBounds(), scriptBounds (c));
        EXPECT_TRUE (widget->isShowing());

        if (dynamic_cast<Content::ScriptSlider*> (&c) != nullptr)
            sliders += dynamic_cast<juce::Slider*> (widget) != nullptr ? 1 : 0;
        else
            buttons += dynamic_cast<juce::Button*> (widget) != nullptr ? 1 : 0;
    }

    EXPECT_EQ (sliders, 13);
    EXPECT_EQ (buttons, 5);
    EXPECT_EQ (view().getBounds(), editor->getInterfaceBounds());
}

namespace
{
// The rows and columns a knob's name covers when the knob draws itself (its value box is a child
// and not drawn here) at a scale: where the drawing with the name differs from one without it.
juce::Rectangle<int> nameInk (juce::Slider& knob, float scale)
{
    const auto draw = [&] {
        juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) knob.getWidth() * scale), (int) std::ceil ((float) knob.getHeight() * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        knob.paint (g);
        return image;
    };

    const auto named = draw();
    const auto name = knob.getName();
    knob.setName ({});
    const auto unnamed = draw();
    knob.setName (name);

    juce::Rectangle<int> ink;

    for (int y = 0; y < named.getHeight(); ++y)
        for (int x = 0; x < named.getWidth(); ++x)
            if (named.getPixelAt (x, y) != unnamed.getPixelAt (x, y))
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });

    return ink;
}
} // namespace

// Every knob's name stands clear of its value's box at every zoom: its letters end at least 3
// pixels (at 100 %) above the box and stay whole inside the knob.
TEST_F (ProductEditorTest, EachKnobsNameStandsClearOfItsValueBoxAtEveryZoom)
{
    int knobs = 0;

    for (int i = 0; i < content().getNumComponents(); ++i)
    {
        auto* knob = dynamic_cast<juce::Slider*> (view().getWidgetFor (content().getComponent (i)->getName()));

        if (knob == nullptr)
            continue;

        ++knobs;

        for (const float scale : { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f })
        {
            SCOPED_TRACE (knob->getName() + " at " + juce::String (juce::roundToInt (scale * 100.0f)) + " %");
            const auto ink = nameInk (*knob, scale);
            // Looked up after the drawing: a knob's first drawing may give it its look's value box.
            auto* value = valueLabelOf (*knob);
            ASSERT_NE (value, nullptr) << knob->getName();
            const auto box = value->getBounds().toFloat() * scale;
            ASSERT_FALSE (ink.isEmpty());
            EXPECT_GE (box.getY() - (float) ink.getBottom(), 3.0f * scale - 0.5f) << "name " << ink.toString() << ", value box " << box.toString();
            EXPECT_GT (ink.getY(), 0);
            EXPECT_GT (ink.getX(), 0);
            EXPECT_LT (ink.getRight(), juce::roundToInt ((float) knob->getWidth() * scale));
        }
    }

    EXPECT_EQ (knobs, 13);
}

// Dragging a knob upwards with the mouse raises its control and the host parameter with it.
TEST_F (ProductEditorTest, AKnobDraggedByTheMouseMovesItsHostParameter)
{
    auto* knob = dynamic_cast<juce::Slider*> (view().getWidgetFor ("MidGain"));
    ASSERT_NE (knob, nullptr);

    auto& parameter = hostParameter ("MidGain");
    const float before = parameter.getValue();
    const auto centre = knob->getLocalBounds().getCentre().toFloat();
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();

    const auto event = [&] (juce::Point<float> at, bool dragged) {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (mouse, at, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, knob, knob, now,
                                 centre, now, 1, dragged);
    };

    knob->mouseDown (event (centre, false));

    for (int dy = 10; dy <= 60; dy += 10)
        knob->mouseDrag (event (centre.translated (0.0f, (float) -dy), true));

    knob->mouseUp (event (centre.translated (0.0f, -60.0f), true));

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return parameter.getValue() > before; }));

    const double gain = parameter.getRange().convertFrom0to1 (parameter.getValue());
    EXPECT_GT (gain, 0.0);
    EXPECT_NEAR (knob->getValue(), gain, 0.051);
    EXPECT_NEAR ((double) content().getComponentWithName ("MidGain")->getValue(), gain, 0.051);
}

namespace
{
// The stored control values of a preset file.
std::map<juce::String, double> presetValues (const juce::File& f)
{
    std::map<juce::String, double> values;
    const auto xml = juce::parseXML (f);

    if (xml != nullptr)
        for (const auto& c : juce::ValueTree::fromXml (*xml).getChildWithName ("Content"))
            values[c["id"].toString()] = (double) c["value"];

    return values;
}
} // namespace

// A host session while audio runs: the editor opens, every control is moved, each factory preset
// is loaded, and the editor closes again, twenty times over. Each move reaches its control and
// each preset's values arrive, in the controls and in the reopened editor's widgets.
TEST_F (ProductEditorTest, OpeningMovingLoadingAndClosingTwentyTimesWhileAudioRuns)
{
    const auto presets = getUserPresetDirectory().getChildFile ("FACTORY").findChildFiles (juce::File::findFiles, false, "*.preset");
    ASSERT_GE (presets.size(), 2);

    product->prepareToPlay (44100.0, 256);
    product->suspendProcessing (false);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        juce::Random noise (5);

        while (! stop.load())
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (0, i, 0.1f * (noise.nextFloat() - 0.5f)), block.setSample (1, i, block.getSample (0, i));

            product->processBlock (block, midi);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // A failed assertion returns early: the audio still stops and is joined.
    const struct AudioStopper
    {
        std::atomic<bool>& flag;
        std::thread& thread;
        ~AudioStopper()
        {
            flag.store (true);

            if (thread.joinable())
                thread.join();
        }
    } stopper { stop, audio };

    const auto valuesArrived = [&] (const std::map<juce::String, double>& expected) {
        for (const auto& [id, value] : expected)
            if (auto* c = content().getComponentWithName (id); c == nullptr || std::abs ((double) c->getValue() - value) > 1.0e-5)
                return false;

        return true;
    };

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);

        if (editor == nullptr)
        {
            editor.reset (dynamic_cast<FrontendProcessorEditor*> (product->createEditor()));
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (0);
            editor->setVisible (true);
            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return allWidgetsPlaced(); }));
        }

        std::map<juce::String, double> moved;

        for (int i = 0; i < content().getNumComponents(); ++i)
        {
            if (isEditorTool (*content().getComponent (i)))
                continue;

            const auto name = content().getComponent (i)->getName().toString();

            if (auto* slider = dynamic_cast<juce::Slider*> (view().getWidgetFor (name)))
            {
                slider->setValue (slider->getMinimum() + (slider->getMaximum() - slider->getMinimum()) * (0.25 + 0.05 * (round % 10)),
                                  juce::sendNotificationSync);
                moved[name] = slider->getValue();
            }
            else if (auto* button = dynamic_cast<juce::Button*> (view().getWidgetFor (name)))
            {
                button->setToggleState (! button->getToggleState(), juce::sendNotificationSync);
                moved[name] = button->getToggleState() ? 1.0 : 0.0;
            }
        }

        ASSERT_EQ (moved.size(), 18u);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return valuesArrived (moved); }));

        for (const auto& f : presets)
        {
            SCOPED_TRACE (f.getFileName());
            const auto expected = presetValues (f);
            ASSERT_FALSE (expected.empty());
            ASSERT_TRUE (product->getUserPresetHandler()->loadUserPresetFile (f).wasOk());
            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return valuesArrived (expected); }, 10000));
        }

        editor.reset();
        brindle::test::runMessageLoopFor (5);
    }

    stop.store (true);
    audio.join();
    EXPECT_GT (blocks.load(), 0);

    // The last preset is what a newly opened editor shows.
    editor.reset (dynamic_cast<FrontendProcessorEditor*> (product->createEditor()));
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return allWidgetsPlaced(); }));
    const auto last = presetValues (presets.getLast());

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        for (const auto& [id, value] : last)
            if (auto* slider = dynamic_cast<juce::Slider*> (view().getWidgetFor (id)); slider != nullptr && std::abs (slider->getValue() - value) > 1.0e-4)
                return false;

        return true;
    }));
}

// A value is typed into one editor, the knob's own value label, whether a click on the value
// or a shift-click on the knob opens it; it lies over the value's text in the interface's look,
// and every text goes through the control's rule: a text that names no value changes nothing.
TEST_F (ProductEditorTest, TypedValuesGoThroughOneEditorOverTheValueText)
{
    constexpr double keeps = -1000.0;

    const struct
    {
        const char* id;
        const char* text;
        bool shiftClick;
        double value;
        const char* shown;
    } cases[] = {
        { "MidFreq", "3k", false, 3000.0, "3.0 kHz" },
        { "MidFreq", "3 kHz", true, 3000.0, "3.0 kHz" },
        { "MidFreq", "2500", false, 2500.0, "2.5 kHz" },
        { "MidFreq", "1,5 kHz", false, 1500.0, "1.5 kHz" },
        { "MidQ", "1,5", true, 1.5, "1.50" },
        { "MidFreq", "abc", false, keeps, nullptr },
        { "MidFreq", "abc", true, keeps, nullptr },
        { "HighFreq", "30k", false, 20000.0, "20.0 kHz" },
        { "MidGain", "+6", false, 6.0, "+6.0 dB" },
        { "MidGain", "-6 dB", true, -6.0, "-6.0 dB" },
        { "MidGain", "loud", false, keeps, nullptr },
        { "InputGain", "+2.5 dB", true, 2.5, "+2.5 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " '" + c.text + (c.shiftClick ? "' by shift-click" : "' by a click on the value"));
        auto& knob = widget<juce::Slider> (c.id);
        auto* label = valueLabelOf (knob);
        ASSERT_NE (label, nullptr);
        const auto before = controlValue (c.id);
        const auto shownBefore = label->getText();

        if (c.shiftClick)
        {
            const auto at = knob.getLocalBounds().getCentre().toFloat();
            const auto now = juce::Time::getCurrentTime();
            knob.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                              juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier),
                                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                              juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                              juce::MouseInputSource::defaultTiltY, &knob, &knob, now, at, now, 1, false));
        }
        else
        {
            label->showEditor();
        }

        auto* editorBox = label->getCurrentTextEditor();
        ASSERT_NE (editorBox, nullptr);
        EXPECT_EQ (countTextEditors (knob), 1);

        // Under the knob's name, where the value's text stands, with no box of its own.
        EXPECT_EQ (label->getBounds().getY(), 24);
        EXPECT_EQ (label->getBounds().getHeight(), 15);
        EXPECT_EQ (editorBox->getBounds(), label->getLocalBounds());
        EXPECT_TRUE (editorBox->findColour (juce::TextEditor::backgroundColourId).isTransparent());
        EXPECT_EQ (editorBox->getText(), shownBefore);

        editorBox->setText (c.text);
        label->hideEditor (false);

        if (c.value == keeps)
        {
            brindle::test::runMessageLoopFor (100);
            EXPECT_EQ (controlValue (c.id), before);

            // The knob may make its value box again meanwhile: asked anew, not through the old one.
            auto* shown = valueLabelOf (widget<juce::Slider> (c.id));
            ASSERT_NE (shown, nullptr);
            EXPECT_EQ (shown->getText(), shownBefore);
            continue;
        }

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return std::abs (controlValue (c.id) - c.value) < 1.0e-4; }));
        EXPECT_NEAR (hostParameter (c.id).getRange().convertFrom0to1 (hostParameter (c.id).getValue()), c.value, 1.0e-3);
        auto* shown = valueLabelOf (widget<juce::Slider> (c.id));
        ASSERT_NE (shown, nullptr);
        EXPECT_EQ (shown->getText(), c.shown);
    }
}

namespace
{
// The relative luminance of a colour as the contrast guidelines for text define it.
double relativeLuminance (juce::Colour c)
{
    const auto channel = [] (juce::uint8 v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };

    return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
}

// The contrast of the text in an area of a picture: its brightest pixel, the text, against the
// middle one, the background most of the area shows.
double textContrast (const juce::Image& image, juce::Rectangle<int> area)
{
    std::vector<double> l;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            l.push_back (relativeLuminance (image.getPixelAt (x, y)));

    std::sort (l.begin(), l.end());
    return l.empty() ? 0.0 : (l.back() + 0.05) / (l[l.size() / 2] + 0.05);
}
} // namespace

// Every text of the interface, a bypassed band's dimmed one too, stands out from what is behind
// it at least 4.5 to 1: the values, the headings, the switches, the menus (the preset menu's
// "No preset" too), the labels of the curve and the meters and the tooltip.
TEST_F (ProductEditorTest, EveryTextHasAContrastOfAtLeastFourAndAHalfToOne)
{
    auto measure = [&] (const juce::String& when) {
        const auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
        const auto in = [&] (juce::Component& c, juce::Rectangle<int> r) { return editor->getLocalArea (&c, r); };
        std::vector<std::pair<juce::String, juce::Rectangle<int>>> areas;

        for (int i = 0; i < content().getNumComponents(); ++i)
        {
            auto& c = *content().getComponent (i);
            auto* w = view().getWidgetFor (c.getName());
            const auto name = c.getName().toString();

            if (auto* knob = dynamic_cast<juce::Slider*> (w))
            {
                if (auto* value = valueLabelOf (*knob))
                    areas.push_back ({ name + " value", in (*value, value->getLocalBounds()) });
            }
            else if (auto* label = dynamic_cast<juce::Label*> (w))
                areas.push_back ({ name, in (*label, label->getLocalBounds()) });
            else if (auto* button = dynamic_cast<juce::ToggleButton*> (w); button != nullptr && ! button->getButtonText().containsAnyOf ("<>"))
                areas.push_back ({ name, in (*button, button->getLocalBounds().withTrimmedLeft (24).reduced (0, 4)) });
            else if (auto* menu = dynamic_cast<juce::ComboBox*> (w))
                areas.push_back ({ name + " menu", in (*menu, menu->getLocalBounds().withTrimmedRight (menu->getHeight() + 12).reduced (2)) });
        }

        auto& curve = *view().getWidgetFor ("EqCurve");
        areas.push_back ({ "curve's dB labels", in (curve, { 2, 0, 36, 14 }) });
        areas.push_back ({ "curve's Hz labels", in (curve, { 96, curve.getHeight() - 14, 40, 14 }) });
        auto& meters = *view().getWidgetFor ("Meters");
        areas.push_back ({ "meters' names", in (meters, { 2, 4, 30, 56 }) });
        areas.push_back ({ "meters' marks", in (meters, { 44, 33, 64, 11 }) });

        for (const auto& [what, area] : areas)
            EXPECT_GE (textContrast (picture, area), 4.5) << what << " " << when;
    };

    measure ("at the start");
    widget<juce::Button> ("MidBypass").setToggleState (true, juce::sendNotificationSync);
    widget<juce::Button> ("RoomOn").setToggleState (false, juce::sendNotificationSync);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return controlValue ("MidBypass") > 0.5 && controlValue ("RoomOn") < 0.5; }));
    brindle::test::runMessageLoopFor (200);
    measure ("with the peak bypassed and the room off");
    widget<juce::ComboBox> ("Preset").setSelectedId (0, juce::dontSendNotification);
    brindle::test::runMessageLoopFor (100);
    measure ("with no preset loaded");
}

// Ctrl+Z takes a drag back as one step and Ctrl+Shift+Z brings it again, through the control,
// its module and the host.
TEST_F (ProductEditorTest, UndoAndRedoKeysStepThroughControlEdits)
{
    auto& knob = widget<juce::Slider> ("MidGain");
    dragUp (knob, 60);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return controlValue ("MidGain") > 0.5; }));
    const auto dragged = controlValue ("MidGain");

    EXPECT_TRUE (view().getWantsKeyboardFocus());
    EXPECT_TRUE (view().keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    ASSERT_TRUE (whileRendering ([&] { return std::abs (controlValue ("MidGain")) < 1.0e-5 && std::abs (knob.getValue()) < 1.0e-5; }));
    EXPECT_NEAR (hostParameter ("MidGain").getValue(), 0.5f, 1.0e-5);

    EXPECT_TRUE (view().keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    ASSERT_TRUE (whileRendering ([&] { return std::abs (controlValue ("MidGain") - dragged) < 1.0e-5 && std::abs (knob.getValue() - dragged) < 1.0e-5; }));
}

// The zoom menu scales the editor from 75 to 200 %, offering only the sizes that fit the screen,
// and the next instance opens at the size the last one left in the settings.
TEST_F (ProductEditorTest, TheZoomMenuScalesTheEditorAndTheSettingsKeepIt)
{
    auto& zoom = widget<juce::ComboBox> ("Zoom");
    EXPECT_EQ (zoom.getText(), "100%");

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto screen = display->userArea;
    juce::StringArray offered;

    for (int i = 0; i < zoom.getNumItems(); ++i)
        offered.add (zoom.getItemText (i));

    // The test display is 1280 x 1024: 200 % (1440 x 1008) would leave it.
    const auto fits200 = screen.getWidth() >= 1440 && screen.getHeight() >= 1008 + 40;
    EXPECT_EQ (offered.joinIntoString (" "), fits200 ? "75% 100% 125% 150% 200%" : "75% 100% 125% 150%");

    struct Case
    {
        const char* item;
        float scale;
    };
    std::vector<Case> cases { { "75%", 0.75f }, { "150%", 1.5f } };

    if (fits200)
        cases.insert (cases.begin() + 1, { "200%", 2.0f });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        int index = 0;

        while (zoom.getItemText (index) != c.item)
            ++index;

        zoom.setSelectedItemIndex (index, juce::sendNotificationSync);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return editor->getScaleFactor() == c.scale; }));
        EXPECT_EQ (editor->getWidth(), (int) (720.0f * c.scale));
    }

    editor.reset();
    product.reset();
    juce::StringArray errors;
    product = createInstance (getEmbeddedContent(), errors);
    editor.reset (dynamic_cast<FrontendProcessorEditor*> (product->createEditor()));
    EXPECT_EQ (editor->getScaleFactor(), 1.5f);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return allWidgetsPlaced(); }));
    EXPECT_EQ (widget<juce::ComboBox> ("Zoom").getText(), "150%");
}

// A zoom that grows the window draws the whole of it at once, the new area too, with no mouse
// move: the display shows what a fresh drawing of the editor shows, in its own window and in a
// window that holds it as the Standalone's does.
TEST_F (ProductEditorTest, AZoomThatGrowsTheWindowDrawsAllOfItAtOnce)
{
    const auto zoomTo = [&] (const char* item) {
        auto& zoom = widget<juce::ComboBox> ("Zoom");

        for (int i = 0; i < zoom.getNumItems(); ++i)
            if (zoom.getItemText (i) == item)
                zoom.setSelectedItemIndex (i, juce::sendNotificationSync);
    };

    for (const bool held : { false, true })
    {
        SCOPED_TRACE (held ? "in a window that holds it" : "in its own window");
        openNewInstance();
        zoomTo ("100%");
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return editor->getScaleFactor() == 1.0f; }));

        std::unique_ptr<juce::DocumentWindow> window;
        juce::Component* shown = editor.get();

        if (held)
        {
            editor->removeFromDesktop();
            window = std::make_unique<juce::DocumentWindow> ("Brindle", juce::Colours::black, 0, true);
            window->setUsingNativeTitleBar (false);
            window->setTitleBarHeight (0);
            window->setResizable (false, false);
            window->setContentNonOwned (editor.get(), true);
            window->setVisible (true);
            shown = window.get();
        }

        brindle::test::runMessageLoopFor (300);
        zoomTo ("150%");
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return editor->getScaleFactor() == 1.5f && shown->getWidth() >= 1080; }));

        // The display comes to show no black where a fresh drawing has none, without a mouse move.
        int undrawn = -1;
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] {
            const auto onScreen = brindle::test::captureWindow (*shown);
            const auto drawn = shown->createComponentSnapshot (shown->getLocalBounds());

            if (onScreen.getBounds() != drawn.getBounds())
                return false;

            undrawn = 0;

            for (int y = 0; y < drawn.getHeight(); ++y)
                for (int x = 0; x < drawn.getWidth(); ++x)
                    if (const auto p = onScreen.getPixelAt (x, y); (p.getARGB() & 0xFFFFFF) == 0 && (drawn.getPixelAt (x, y).getARGB() & 0xFFFFFF) != 0)
                        ++undrawn;

            return undrawn == 0;
        })) << undrawn
            << " pixels stay black";

        if (window != nullptr)
        {
            window->clearContentComponent();
            window.reset();
        }
    }
}

// Every control says what it does when the mouse rests on it, and the interface's tooltip bar
// under the strip shows it, clear of every value; the editor keeps no floating tooltip window.
TEST_F (ProductEditorTest, EveryControlHasATooltipAndTheEditorShowsThem)
{
    int controls = 0;

    for (int i = 0; i < content().getNumComponents(); ++i)
    {
        auto& c = *content().getComponent (i);
        auto* w = view().getWidgetFor (c.getName());
        auto* client = dynamic_cast<juce::TooltipClient*> (w);

        if (w == nullptr || (dynamic_cast<juce::Slider*> (w) == nullptr && dynamic_cast<juce::Button*> (w) == nullptr && dynamic_cast<juce::ComboBox*> (w) == nullptr))
            continue;

        ++controls;
        ASSERT_NE (client, nullptr) << c.getName().toString();
        EXPECT_TRUE (client->getTooltip().isNotEmpty()) << c.getName().toString();
    }

    EXPECT_EQ (controls, 13 + 5 + 5);
    EXPECT_EQ (findChild<juce::TooltipWindow> (*editor), nullptr);

    auto* bar = findChild<TooltipBar> (*editor);
    ASSERT_NE (bar, nullptr);
    const auto barArea = editor->getLocalArea (bar, bar->getLocalBounds());
    auto& knob = widget<juce::Slider> ("MidGain");
    EXPECT_FALSE (barArea.intersects (editor->getLocalArea (&knob, knob.getLocalBounds())));
    EXPECT_EQ (barArea.getY(), 480);

    bar->findComponentUnderMouse = [&]() -> juce::Component* { return &knob; };
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, editor->getLocalPoint (&knob, knob.getLocalBounds().getCentre()).toFloat(),
                            juce::ModifierKeys::noModifiers, juce::MouseInputSource::defaultPressure, 0.0f,
                            (juce::int64) juce::Time::getMillisecondCounter());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return bar->getCurrentText() == knob.getTooltip(); }));

    // With the pointer gone, the bar stops asking where it is.
    bar->findComponentUnderMouse = [] { return nullptr; };
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! bar->isPolling(); }));
}

// A right-click on a knob offers MIDI learn: the next controller from the host is learned, then
// moves the knob and the control it shows, until the same menu forgets it.
TEST_F (ProductEditorTest, TheKnobsMenuLearnsAControllerThatMovesItUntilItIsForgotten)
{
    auto& knob = widget<NvSlider> ("MidGain");
    auto& table = *dynamic_cast<MidiControllerAutomationHandler*> (product->getMidiAutomationHandler());
    auto* script = knob.getProcessor();
    const int attribute = knob.getParameterIndex();
    constexpr int cc = 21;

    // Blocks as the host sends them, the first holding one controller message.
    const auto sendController = [&] (int value, const std::function<bool()>& until) {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, value), 10);
        return whileRendering ([&] {
            juce::AudioBuffer<float> block (2, 512);
            block.clear();
            product->processBlock (block, midi);
            midi.clear();
            return until();
        });
    };

    const auto rightClick = [&] {
        const auto at = knob.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        knob.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::rightButtonModifier,
                                          juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                          juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                          juce::MouseInputSource::defaultTiltY, &knob, &knob, now, at, now, 1, false));
        return brindle::test::findMenuWindow() != nullptr;
    };

    ASSERT_TRUE (rightClick());
    // Drawn by the toolkit's dark popup look, as the zoom and preset lists are.
    EXPECT_NE (dynamic_cast<PopupLookAndFeel*> (&brindle::test::findMenuWindow()->getLookAndFeel()), nullptr);
    ASSERT_TRUE (brindle::test::pickMenuItem (1)) << "Learn MIDI CC";
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return table.isLearning(); }));

    ASSERT_TRUE (sendController (64, [&] { return table.getMidiControllerNumber (script, attribute) == cc; })) << "learned";
    EXPECT_FALSE (table.isLearning());
    // The controller that ends the learn moves the knob to its value at once: 64 of 127 is just
    // above the middle of -18 to 18 dB.
    EXPECT_TRUE (whileRendering ([&] { return controlValue ("MidGain") > 0.05 && controlValue ("MidGain") < 0.2 && std::abs (knob.getValue() - controlValue ("MidGain")) < 1.0e-4; }))
        << controlValue ("MidGain") << " " << knob.getValue();

    ASSERT_TRUE (sendController (127, [&] { return std::abs (controlValue ("MidGain") - 18.0) < 1.0e-4 && std::abs (knob.getValue() - 18.0) < 1.0e-4; }));
    ASSERT_TRUE (sendController (0, [&] { return std::abs (controlValue ("MidGain") + 18.0) < 1.0e-4 && std::abs (knob.getValue() + 18.0) < 1.0e-4; }));

    ASSERT_TRUE (rightClick());
    ASSERT_TRUE (brindle::test::pickMenuItem (2)) << "Forget MIDI CC 21";
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return table.getMidiControllerNumber (script, attribute) == -1; }));

    int blocks = 0;
    EXPECT_TRUE (sendController (127, [&] { return ++blocks == 20; }));
    EXPECT_NEAR (controlValue ("MidGain"), -18.0, 1.0e-4) << "a forgotten controller moves nothing";
    EXPECT_NEAR (knob.getValue(), -18.0, 1.0e-4);
}

namespace
{
// A press and release of the left button in the middle of a component.
void click (juce::Component& c)
{
    const auto at = c.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const auto event = [&] (juce::ModifierKeys mods) {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, at, now, 1, false);
    };

    c.mouseDown (event (juce::ModifierKeys::leftButtonModifier));
    c.mouseUp (event (juce::ModifierKeys()));
}
} // namespace

class ProductPresetBarTest : public ProductEditorTest
{
protected:
    juce::File presetFile (const juce::String& path) { return getUserPresetDirectory().getChildFile (path + ".preset"); }

    // Every control the preset stores holds its value, in the content and in its widget.
    bool controlsHold (const juce::File& preset)
    {
        for (const auto& [id, value] : presetValues (preset))
        {
            auto* c = content().getComponentWithName (id);
            auto* w = view().getWidgetFor (id);
            const double shown = dynamic_cast<juce::Slider*> (w) != nullptr   ? dynamic_cast<juce::Slider*> (w)->getValue()
                                 : dynamic_cast<juce::Button*> (w) != nullptr ? (dynamic_cast<juce::Button*> (w)->getToggleState() ? 1.0 : 0.0)
                                                                              : value;

            if (c == nullptr || std::abs ((double) c->getValue() - value) > 1.0e-5 || std::abs (shown - value) > 1.0e-4)
                return false;
        }

        return true;
    }

    juce::ComboBox& menu() { return widget<juce::ComboBox> ("Preset"); }

    void choose (const juce::String& name)
    {
        for (int i = 0; i < menu().getNumItems(); ++i)
        {
            if (menu().getItemText (i).fromLastOccurrenceOf ("::", false, false) == name)
            {
                menu().setSelectedItemIndex (i, juce::sendNotificationSync);
                return;
            }
        }

        FAIL() << "no preset " << name << " in the menu";
    }
};

// The menu lists the FACTORY bank in its own sub-menu and the user's presets beside it; choosing
// one loads it, and every control it stores follows, before a host prepares the audio and while
// it renders (once prepared, a load waits for the audio to pause, which needs blocks to come).
TEST_F (ProductPresetBarTest, ChoosingAPresetFromTheMenuLoadsItIntoEveryControl)
{
    // The presets, then "Save..." and "Delete" under a line.
    EXPECT_EQ (menu().getText(), "FACTORY");
    EXPECT_EQ (menu().getNumItems(), 7 + 2);

    ASSERT_TRUE (presetFile ("FACTORY/Mid Push").copyFileTo (presetFile ("My Push")));
    openNewInstance();

    EXPECT_EQ (menu().getNumItems(), 8 + 2);
    EXPECT_EQ (menu().getItemText (7), "My Push");

    const struct
    {
        const char* name;
        const char* path;
        bool rendering;
    } cases[] = {
        { "Bright Edge", "FACTORY/Bright Edge", false },
        { "Flat Through", "FACTORY/Flat Through", false },
        { "FACTORY", "FACTORY/FACTORY", false },
        { "My Push", "My Push", true },
        { "Dark Room", "FACTORY/Dark Room", true },
        { "FACTORY", "FACTORY/FACTORY", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + (c.rendering ? " while a host renders" : " with no audio"));
        choose (c.name);
        const auto arrived = [&] { return controlsHold (presetFile (c.path)) && menu().getText() == c.name; };
        ASSERT_TRUE (c.rendering ? whileRendering (arrived) : brindle::test::runMessageLoopUntil (arrived));
    }
}

// The preset browser over the instance's own user presets: a click on the bank and then on a
// preset loads it into every control it stores, and a preset chosen from the menu shows selected.
TEST_F (ProductPresetBarTest, APresetClickedInTheBrowserLoadsIntoEveryControl)
{
    using Column = PresetBrowserColumn;
    PresetBrowser browser (product.get());
    PresetBrowser::ViewOptions options;
    options.numColumns = 2;
    browser.applyViewOptions (options);

    const auto settled = [&browser] {
        for (int i = Column::bankColumn; i <= Column::presetColumn; ++i)
            if (browser.getColumn (i)->isListing())
                return false;

        return true;
    };

    // A click as the mouse gives it, on the list's own component for the row.
    const auto click = [&] (Column& column, int row) {
        ASSERT_TRUE (brindle::test::runMessageLoopUntil (settled));
        auto& box = column.getListBox();
        auto* rowComponent = box.getComponentAt (box.getRowPosition (row, true).getCentre());
        ASSERT_NE (rowComponent, nullptr);
        ASSERT_NE (rowComponent, &box);
        const auto at = rowComponent->getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0,
                                  0, 0, rowComponent, rowComponent, now, at, now, 1, false);
        rowComponent->mouseDown (e);
        rowComponent->mouseUp (e);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil (settled));
    };

    auto& banks = *browser.getColumn (Column::bankColumn);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil (settled));
    ASSERT_EQ (banks.getModel().getListedFiles(), juce::Array<juce::File> ({ getUserPresetDirectory().getChildFile ("FACTORY") }));
    click (banks, 0);

    auto& presets = *browser.getColumn (Column::presetColumn);
    const auto dark = presetFile ("FACTORY/Dark Room");
    const auto bright = presetFile ("FACTORY/Bright Edge");
    ASSERT_NE (presetValues (dark), presetValues (bright));

    for (const auto& f : { dark, bright })
    {
        SCOPED_TRACE (f.getFileName());
        const auto row = presets.getModel().getIndexOfFile (f);
        ASSERT_GE (row, 0);
        click (presets, row);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil (
            [&] { return product->getUserPresetHandler()->getCurrentlyLoadedFile() == f && controlsHold (f); }, 10000));
    }

    choose ("Flat Through");
    const auto flat = presetFile ("FACTORY/Flat Through");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        return controlsHold (flat) && settled() && presets.getModel().getFileForRow (presets.getListBox().getSelectedRow()) == flat;
    }));
}

// Next and previous step through the menu's list and wrap at both ends; each step loads the
// preset into the controls and names it in the bar.
// The narrow step buttons show their arrows, centred where the lamp of a wider button would sit.
TEST_F (ProductPresetBarTest, TheStepButtonsShowTheirArrows)
{
    for (const char* name : { "PreviousPreset", "NextPreset" })
    {
        const auto bounds = scriptBounds (*content().getComponentWithName (name));
        ASSERT_EQ (bounds.getWidth(), 34) << name;

        const auto arrowPixels = [&] (const juce::Image& snapshot, juce::Rectangle<int> area) {
            int n = 0;

            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    n += snapshot.getPixelAt (x, y).getBrightness() > 0.75f ? 1 : 0;

            return n;
        };

        const auto middle = bounds.withSizeKeepingCentre (12, 14);
        juce::Image snapshot;
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] {
            snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
            return arrowPixels (snapshot, middle) >= 8;
        })) << name;
        EXPECT_EQ (arrowPixels (snapshot, bounds.withWidth (6)), 0) << name << ": nothing at the left edge";
    }
}

TEST_F (ProductPresetBarTest, PreviousAndNextStepThroughTheListAndWrap)
{
    const struct
    {
        const char* button;
        const char* arrives;
    } steps[] = {
        { "NextPreset", "Flat Through" },
        { "NextPreset", "Mid Push" },
        { "PreviousPreset", "Flat Through" },
        { "NextPreset", "Mid Push" },
        { "NextPreset", "Tight Low End" },
        { "NextPreset", "Warm Body" },
        { "NextPreset", "Bright Edge" },
        { "PreviousPreset", "Warm Body" },
    };

    // Looked up at every step: each load shows the interface in a new view.
    juce::Component::SafePointer<juce::Component> firstView (editor->getInterfacePanel().getContentView());
    ASSERT_NE (firstView.getComponent(), nullptr);

    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.button) + " to " + s.arrives);
        click (widget<juce::Button> (s.button));
        ASSERT_TRUE (whileRendering ([&] { return menu().getText() == s.arrives && controlsHold (presetFile (juce::String ("FACTORY/") + s.arrives)); }));
        EXPECT_FALSE (widget<juce::Button> (s.button).getToggleState());
        EXPECT_EQ (firstView.getComponent(), nullptr);
        EXPECT_EQ (editor->getInterfacePanel().getContentView()->getBounds(), editor->getInterfacePanel().getLocalBounds());
    }
}

namespace
{
// Where a drawn line crosses a column: the row whose pixel is nearest the line's colour (which
// the smoothing of a line 1.5 pixels wide thins), or -1.
int rowNearest (const juce::Image& image, int x, juce::Colour colour)
{
    int best = -1, bestDistance = 160;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto p = image.getPixelAt (x, y);
        const int d = std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen()) + std::abs (p.getBlue() - colour.getBlue());

        if (d < bestDistance)
            bestDistance = d, best = y;
    }

    return best;
}

// How far a meter's bar reaches along its row: the pixels of the bar's colour counted from the start.
int barLength (const juce::Image& image, int y, juce::Colour colour, int from, int to, bool fromTheRight)
{
    int n = 0;

    for (int i = 0; i < to - from; ++i)
    {
        const auto p = image.getPixelAt (fromTheRight ? to - 1 - i : from + i, y);

        if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen()) + std::abs (p.getBlue() - colour.getBlue()) > 12)
            break;

        ++n;
    }

    return n;
}

norvo::MatrixPeakMeter::InternalComp* findMeterIn (juce::Component& c)
{
    if (auto* m = dynamic_cast<norvo::MatrixPeakMeter::InternalComp*> (&c))
        return m;

    for (auto* child : c.getChildren())
        if (auto* m = findMeterIn (*child))
            return m;

    return nullptr;
}
} // namespace

// The meters show the level into the equaliser and the level out, each a routing matrix's peak
// meter with the left lane on top, and the limiter's gain reduction: a loud sine fills them, and
// silence lets them fall back to nothing.
TEST_F (ProductEditorTest, TheMetersMoveWithTheInputAndFallBackInSilence)
{
    auto& meters = *view().getWidgetFor ("Meters");
    auto& input = *view().getWidgetFor ("InputMeter");
    auto& output = *view().getWidgetFor ("OutputMeter");
    const juce::Colour level (0xFF90BBB8), reduction (0xFFE0A05A);
    const auto laneLength = [&] (juce::Component& m, int y) {
        // Inside the meter's one-pixel padding.
        return barLength (m.createComponentSnapshot (m.getLocalBounds()), y, level, 1, m.getWidth() - 1, false);
    };
    const auto lengths = [&] {
        const auto image = meters.createComponentSnapshot (meters.getLocalBounds());
        return std::array<int, 5> { laneLength (input, 2), laneLength (input, 7), laneLength (output, 2), laneLength (output, 7),
                                    barLength (image, 51, reduction, 36, 124, true) };
    };
    const auto shown = [&] { auto l = lengths(); return juce::String (l[0]) + " " + juce::String (l[1]) + " " + juce::String (l[2]) + " " + juce::String (l[3]) + " " + juce::String (l[4]); };

    // The meters are tiles showing the toolkit's matrix meter over the panel's rows.
    for (auto* m : { &input, &output })
    {
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return findMeterIn (*m) != nullptr; }));
        EXPECT_EQ (m->getWidth(), 88);
        EXPECT_EQ (m->getHeight(), 10);
    }

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return lengths() == std::array<int, 5> {}; })) << shown();

    // The input gain's +12 dB drives the limiter well over its ceiling.
    widget<juce::Slider> ("InputGain").setValue (12.0, juce::sendNotificationSync);
    product->prepareToPlay (44100.0, 512);
    product->suspendProcessing (false);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0;
    const auto render = [&] (float left, float right) {
        for (int i = 0; i < block.getNumSamples(); ++i, phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / 44100.0)
            block.setSample (0, i, left * (float) std::sin (phase)), block.setSample (1, i, right * (float) std::sin (phase));

        product->processBlock (block, midi);
    };

    // Each bar reaches its mark at some tick: on a busy machine one tick may see the limiter
    // between two reductions while another sees the levels.
    std::array<int, 5> reached {};
    const auto reach = [&] {
        const auto l = lengths();

        for (size_t i = 0; i < l.size(); ++i)
            reached[i] = std::max (reached[i], l[i]);
    };
    const auto reachedText = [&] {
        juce::String t;

        for (auto r : reached)
            t << r << " ";

        return t;
    };

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        render (0.5f, 0.5f);
        reach();
        return reached[0] > 80 && reached[1] > 80 && reached[2] > 60 && reached[3] > 60 && reached[4] > 8;
    })) << reachedText();

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        render (0.0f, 0.0f);
        return lengths() == std::array<int, 5> {};
    },
                                                     8000))
        << shown();

    // One channel lights its own lanes only.
    reached = {};
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        render (0.0f, 0.5f);
        reach();
        return reached[1] > 80 && reached[3] > 60;
    })) << reachedText();
    EXPECT_EQ (reached[0], 0);
    EXPECT_EQ (reached[2], 0);
}

// The response curve follows the bands: the peak's gain lifts it at the peak's frequency, and a
// bypassed band drops out of it while its row dims.
TEST_F (ProductEditorTest, TheResponseCurveFollowsABandsGainAndDropsABypassedBand)
{
    auto& curve = *view().getWidgetFor ("EqCurve");
    const juce::Colour line (0xFFE0A05A);
    // 1 kHz on the curve's logarithmic axis of 20 Hz to 20 kHz.
    const int x = juce::roundToInt (curve.getWidth() * std::log (1000.0 / 20.0) / std::log (1000.0));
    const int middle = curve.getHeight() / 2;
    const auto curveAt = [&] { return rowNearest (curve.createComponentSnapshot (curve.getLocalBounds()), x, line); };

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return std::abs (curveAt() - middle) <= 1; })) << curveAt();

    const struct
    {
        double gain;
        bool bypassed;
        int expectedRow;
    } cases[] = {
        { 12.0, false, middle - juce::roundToInt (12.0 / 18.0 * (middle - 2)) },
        { -9.0, false, middle + juce::roundToInt (9.0 / 18.0 * (middle - 2)) },
        { -9.0, true, middle },
        { 6.0, false, middle - juce::roundToInt (6.0 / 18.0 * (middle - 2)) },
    };

    auto* heading = dynamic_cast<juce::Label*> (view().getWidgetFor ("MidHeading"));
    ASSERT_NE (heading, nullptr);
    const auto lit = heading->findColour (juce::Label::textColourId);

    // The heading and every knob of the band dim with it, their values too.
    const auto rowDimmed = [&] {
        const auto dimmer = [] (juce::Colour a, juce::Colour b) { return a.getPerceivedBrightness() < b.getPerceivedBrightness() - 0.1f; };
        bool all = dimmer (heading->findColour (juce::Label::textColourId), lit);

        for (const char* id : { "MidFreq", "MidGain", "MidQ" })
        {
            auto* value = valueLabelOf (widget<juce::Slider> (id));
            all = all && value != nullptr && dimmer (value->findColour (juce::Label::textColourId), lit);
        }

        return all;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.gain) + (c.bypassed ? " dB, bypassed" : " dB"));
        widget<juce::Slider> ("MidGain").setValue (c.gain, juce::sendNotificationSync);
        widget<juce::Button> ("MidBypass").setToggleState (c.bypassed, juce::sendNotificationSync);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return std::abs (curveAt() - c.expectedRow) <= 1; })) << curveAt();
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return rowDimmed() == c.bypassed; }));
    }
}

// What the controls say follows their state: each knob's tooltip tells its mouse gestures, a
// band's switch and a convolution's switch say what a click does now, and a convolution's level
// knob dims while it is off.
TEST_F (ProductEditorTest, EachControlSaysWhatAClickDoesNowAndDimsWhileOutOfTheSound)
{
    const auto tipOf = [&] (const char* name) { return dynamic_cast<juce::TooltipClient&> (*view().getWidgetFor (name)).getTooltip(); };

    for (const char* knob : { "LowFreq", "MidGain", "HighQ", "InputGain", "CabinetLevel", "RoomLevel", "OutputGain" })
        for (const char* gesture : { "double-click resets", "right-click learns a MIDI controller", "Shift with the wheel" })
            EXPECT_TRUE (tipOf (knob).contains (gesture)) << knob << ": " << tipOf (knob);

    // The curve says what it draws: the controls' settings, which a network edited past them
    // may not sound.
    auto* curve = dynamic_cast<juce::TooltipClient*> (view().getWidgetFor ("EqCurve"));
    ASSERT_NE (curve, nullptr);
    EXPECT_TRUE (curve->getTooltip().contains ("as their controls set them")) << curve->getTooltip();

    const auto brightness = [&] (const char* knob) { return valueLabelOf (widget<juce::Slider> (knob))->findColour (juce::Label::textColourId).getPerceivedBrightness(); };
    const auto lit = brightness ("CabinetLevel");

    const struct
    {
        const char* button;
        bool state;
        const char* says;
        const char* knob;
        bool dimmed;
    } cases[] = {
        { "MidBypass", true, "click to bring it back into the sound", "MidGain", true },
        { "MidBypass", false, "click to bypass it", "MidGain", false },
        { "CabinetOn", false, "click to bring it back", "CabinetLevel", true },
        { "CabinetOn", true, "click to take it out", "CabinetLevel", false },
        { "RoomOn", false, "click to bring it back", "RoomLevel", true },
        // The control: the room off leaves the cabinet's knob lit.
        { "RoomOn", false, "click to bring it back", "CabinetLevel", false },
        { "RoomOn", true, "click to take it out", "RoomLevel", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.button) + (c.state ? " on" : " off"));
        widget<juce::Button> (c.button).setToggleState (c.state, juce::sendNotificationSync);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return tipOf (c.button).endsWith (c.says); })) << tipOf (c.button);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (brightness (c.knob) < lit - 0.1f) == c.dimmed; })) << c.knob << " " << brightness (c.knob);
    }
}

// The curve's labels and the reduction lane's scale stay readable: the curve passes under the
// labels, never through their letters, and the lane draws its marks and its number.
TEST_F (ProductEditorTest, TheCurveLeavesItsLabelsClearAndTheReductionLaneHasItsScale)
{
    // A shelf lifting the lows through the "0 dB" label, and a deep cut at 1 kHz through "1 kHz".
    widget<juce::Slider> ("LowGain").setValue (6.0, juce::sendNotificationSync);
    widget<juce::Slider> ("MidQ").setValue (2.0, juce::sendNotificationSync);
    widget<juce::Slider> ("MidGain").setValue (-18.0, juce::sendNotificationSync);

    auto& curve = *view().getWidgetFor ("EqCurve");
    auto& meters = *view().getWidgetFor ("Meters");
    const int oneKilohertz = juce::roundToInt (curve.getWidth() * std::log (1000.0 / 20.0) / std::log (1000.0));

    const auto count = [] (juce::Component& c, juce::Rectangle<int> area, juce::Colour wanted) {
        const auto image = c.createComponentSnapshot (c.getLocalBounds());
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto p = image.getPixelAt (x, y); std::abs (p.getRed() - wanted.getRed()) + std::abs (p.getGreen() - wanted.getGreen()) + std::abs (p.getBlue() - wanted.getBlue()) < 40)
                    ++n;

        return n;
    };

    const juce::Colour line (0xFFE0A05A), text (0xFFE8E2D6), marks (0xFFA49A8A);
    const int h = curve.getHeight();

    // Where the curve runs first: so the labels' check is no chance.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return count (curve, { oneKilohertz - 3, h - 6, 6, 6 }, line) > 0; }));

    const struct
    {
        const char* what;
        juce::Component& in;
        juce::Rectangle<int> area;
        juce::Colour colour;
        bool drawn;
    } cases[] = {
        { "the curve through \"0 dB\"", curve, { 4, h / 2 - 12, 22, 10 }, line, false },
        { "the curve through \"1 kHz\"", curve, { oneKilohertz + 4, h - 12, 22, 10 }, line, false },
        { "the letters of \"1 kHz\"", curve, { oneKilohertz + 4, h - 12, 22, 10 }, marks, true },
        { "the reduction's number", meters, { 38, 46, 30, 10 }, text, true },
        { "the reduction lane's marks", meters, { 36, 57, 88, 3 }, marks, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (count (c.in, c.area, c.colour) > 0, c.drawn) << c.what << ": " << count (c.in, c.area, c.colour) << " pixels";
}

// A narrow peak shows its height: the highest point drawn is where the computed response puts
// the peak's gain, wherever the peak's frequency falls between the curve's columns.
TEST_F (ProductEditorTest, TheCurveDrawsANarrowPeakAtItsFullHeight)
{
    auto& curve = *view().getWidgetFor ("EqCurve");
    const juce::Colour line (0xFFE0A05A);
    const int middle = curve.getHeight() / 2;
    constexpr double gain = 12.0;
    const int expectedTop = middle - juce::roundToInt (gain / 18.0 * (middle - 2));

    const auto topmostRow = [&] {
        const auto image = curve.createComponentSnapshot (curve.getLocalBounds());
        int top = image.getHeight();

        for (int x = 0; x < image.getWidth(); ++x)
            if (const int row = rowNearest (image, x, line); row >= 0)
                top = juce::jmin (top, row);

        return top;
    };

    for (const double hz : { 1000.0, 1234.0, 2718.0 })
    {
        SCOPED_TRACE (juce::String (hz) + " Hz");
        widget<juce::Slider> ("MidQ").setValue (9.9, juce::sendNotificationSync);
        widget<juce::Slider> ("MidFreq").setValue (hz, juce::sendNotificationSync);
        widget<juce::Slider> ("MidGain").setValue (gain, juce::sendNotificationSync);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return std::abs (topmostRow() - expectedTop) <= 1; })) << topmostRow();
    }
}

namespace
{
using namespace norvo;

struct TickTimes : public PooledUIUpdater::SimpleTimer
{
    using SimpleTimer::SimpleTimer;
    void timerCallback() override { times.push_back (juce::Time::getMillisecondCounter()); }
    std::vector<juce::uint32> times;
};

// An open editor's display refreshes drive the instance's pooled ticks, so an idle editor wakes
// the message thread for one clock; once it closes, the updater's own timer ticks again.
TEST_F (ProductEditorTest, ThePooledTicksRideOnTheDisplayWhileTheEditorShows)
{
    auto* updater = product->getGlobalUIUpdater();
    ASSERT_TRUE (updater->isFollowingADisplay());
    EXPECT_EQ (updater->getTimerInterval(), PooledUIUpdater::standbyIntervalMs);

    TickTimes ticks (updater);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ticks.times.size() >= 12; }, 5000)) << "the refreshes tick";

    // A refresh ticks only once the interval is nearly over, not at every refresh.
    for (size_t i = 1; i < ticks.times.size(); ++i)
        EXPECT_GE (ticks.times[i] - ticks.times[i - 1], (juce::uint32) PooledUIUpdater::intervalMs - 10) << i;

    editor.reset();
    EXPECT_FALSE (updater->isFollowingADisplay());
    EXPECT_EQ (updater->getTimerInterval(), PooledUIUpdater::intervalMs);

    ticks.times.clear();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ticks.times.size() >= 3; }, 5000)) << "the timer ticks again";
}

// An open editor at rest wakes nobody: once the interface has settled, neither the interface's nor
// the engine's updater ticks, yet a change posted from another thread while they rest arrives.
TEST_F (ProductEditorTest, AnIdleEditorsUpdatersRestAndWakeForAPostedChange)
{
    auto* ui = product->getGlobalUIUpdater();
    auto* engine = product->getEngineUpdater();
    brindle::test::runMessageLoopFor (1500);

    const auto uiTicks = ui->getNumTicks();
    const auto engineTicks = engine->getNumTicks();
    brindle::test::runMessageLoopFor (500);
    EXPECT_EQ (ui->getNumTicks() - uiTicks, 0u) << "the interface's updater ticked while idle";
    EXPECT_EQ (engine->getNumTicks() - engineTicks, 0u) << "the engine's updater ticked while idle";

    struct Heard : public PooledUIUpdater::Listener
    {
        void receivePooledUpdate (PooledUIUpdater::Broadcaster*) override { ++calls; }
        int calls = 0;
    };

    PooledUIUpdater::Broadcaster change;
    change.setPooledUpdater (ui);
    Heard heard;
    change.addPooledChangeListener (&heard);
    std::thread ([&change] { change.sendPooledChangeMessage(); }).join();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return heard.calls == 1; }, 1000)) << "the change posted while resting";
}

// Idle, the open editor's ticks run but find nothing to draw: the meters at rest, the curve and
// the interface ask for no repaint.
TEST_F (ProductEditorTest, AnIdleEditorTicksButRepaintsNothing)
{
    // Settled: the first ticks draw what the new interface shows.
    brindle::test::runMessageLoopFor (1000);

    auto* counter = new brindle::test::RepaintCounter();
    editor->setCachedComponentImage (counter);
    counter->count = 0; // installing it repaints
    TickTimes ticks (product->getGlobalUIUpdater());
    // Thirty ticks take about a second; a slow machine gets longer to give them.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ticks.times.size() >= 30; }, 4000)) << "the editor ticked";
    EXPECT_EQ (counter->count, 0);

    // The counter sees a repaint that does happen.
    view().getWidgetFor ("Meters")->repaint();
    EXPECT_GT (counter->count, 0);
    editor->setCachedComponentImage (nullptr);
}
// A script's message box renders its markdown: the headline in its colour beside the icon, and
// the box as high as the rendered text.
TEST_F (ProductEditorTest, AScriptMessageBoxDrawsItsMarkdownStyled)
{
    // The box opens over the editor the host made active, as a host makes it.
    editor.reset();
    editor.reset (dynamic_cast<FrontendProcessorEditor*> (product->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);

    auto* front = norvo::test::firstFrontInterface (product.get());
    ASSERT_NE (front, nullptr);
    juce::Result r = juce::Result::ok();
    front->getScriptEngine()->evaluate ("Engine.showMessageBox(\"Note\", \"# A headline\\n\\nSome **bold** and `code` text.\\n\\n\", 0)", &r);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

    MessageBoxWindow* box = nullptr;
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        box = dynamic_cast<MessageBoxWindow*> (editor->getModalComponent());
        return box != nullptr;
    }));

    auto& message = box->getMessage();
    auto* rendered = dynamic_cast<MarkdownRenderer*> (&message.getDisplay());
    ASSERT_NE (rendered, nullptr);
    ASSERT_EQ (rendered->getElements().size(), 2);

    const auto textHeight = juce::roundToInt (rendered->getHeightForWidth ((float) message.getTextWidth(), false));
    EXPECT_EQ (message.getHeight(), juce::jmax (message.getIcon().getHeight(), textHeight));

    const auto shot = message.createComponentSnapshot (message.getLocalBounds());
    const auto headline = rendered->getStyleData().headlineColour;
    int coloured = 0;

    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = message.getIcon().getWidth(); x < shot.getWidth(); ++x)
        {
            const auto p = shot.getPixelAt (x, y);
            coloured += p.getAlpha() > 200 && std::abs (p.getRed() - headline.getRed()) < 30 && std::abs (p.getGreen() - headline.getGreen()) < 30
                                && std::abs (p.getBlue() - headline.getBlue()) < 30
                            ? 1
                            : 0;
        }

    EXPECT_GT (coloured, 20);
}
} // namespace
