/*
 * Compiles a script with a panel "P", runs the panel's paint routine into its Graphics object and
 * replays the recording into an image. init comes first, as it sets the processor that run() uses;
 * paint and run end with a flush, which publishes what actions and render read.
 */
#include "scripting/content/tests/GraphicsTestSupport.h"

namespace norvo::test
{
JavascriptMidiProcessor& GraphicsTest::init (const juce::String& onInit, int width, int height)
{
    const auto prefix = "const P = Content.addPanel(\"P\", 0, 0);\nP.set(\"width\", " + juce::String (width) + ");\nP.set(\"height\", "
                        + juce::String (height) + ");\n";
    processor = &addScript ({ { JavascriptMidiProcessor::Callback::onInit, prefix + onInit } });
    return *processor;
}

// Null also when the component exists but is not a panel. The check is an EXPECT, as ASSERT cannot
// be used in a function that returns a value, so callers test the result.
GraphicsTest::Panel* GraphicsTest::panel (JavascriptMidiProcessor& p, const char* name)
{
    auto* found = dynamic_cast<Panel*> (component (p, name));
    EXPECT_NE (found, nullptr) << name;
    return found;
}

void GraphicsTest::paint (JavascriptMidiProcessor& p, const char* name)
{
    auto* found = panel (p, name);

    if (found == nullptr)
        return;

    auto& target = *found;
    auto& g = target.getGraphics();
    // The vars hold references, which keep the Graphics object and the panel alive during the
    // call.
    juce::var argument (static_cast<juce::ReferenceCountedObject*> (&g));
    const juce::var self (static_cast<juce::ReferenceCountedObject*> (&target));
    const juce::var::NativeFunctionArgs args (self, &argument, 1);
    auto r = juce::Result::ok();
    p.getScriptEngine()->callFunctionWithErrorHandling (target.getPaintRoutine(), args, &r);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    // Published even when the routine failed, so a test can still look at what was recorded until
    // then.
    g.getRecordingHandler().flush();
}

GraphicsTest::ActionList GraphicsTest::actions (Panel& p)
{
    return actions (p.getGraphics());
}

GraphicsTest::ActionList GraphicsTest::actions (ScriptingObjects::GraphicsObject& g)
{
    DrawActions::Handler::Iterator it (&g.getRecordingHandler());
    return it.getActions();
}

juce::Image GraphicsTest::render (Panel& p, float scale)
{
    return render (p.getGraphics().getRecordingHandler(), p.getGraphicsArea(), scale);
}

juce::Image GraphicsTest::render (DrawActions::Handler& handler, juce::Rectangle<int> area, float scale)
{
    juce::Component c;
    c.setBounds (area);
    // The image grows with the scale, 100 x 50 at 2 giving 200 x 100, while the component keeps
    // the unscaled area.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) area.getWidth() * scale), juce::roundToInt ((float) area.getHeight() * scale), true,
                       juce::SoftwareImageType());

    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        DrawActions::Handler::Iterator it (&handler);
        it.render (g, c);
    }

    return image;
}

void GraphicsTest::run (ScriptingObjects::GraphicsObject& g, const juce::StringArray& calls)
{
    for (const auto& c : calls)
        evaluateWith (*processor, juce::var (static_cast<juce::ReferenceCountedObject*> (&g)), c);

    // One flush after the last call, so all the calls form a single recording.
    g.getRecordingHandler().flush();
}

juce::Image GraphicsTest::paintAndRender (const juce::String& routineBody, int width, int height, float scale, const juce::String& setup)
{
    auto& p = init (setup + "\nP.setPaintRoutine(function(g) {\n" + routineBody + "\n});\n", width, height);
    paint (p);
    auto* found = panel (p);
    // panel() has already failed the test here; the null image lets the caller go on.
    return found != nullptr ? render (*found, scale) : juce::Image();
}

GraphicsTest::ActionList GraphicsTest::record (const juce::String& routineBody, int width, int height, const juce::String& setup)
{
    auto& p = init (setup + "\nP.setPaintRoutine(function(g) {\n" + routineBody + "\n});\n", width, height);
    paint (p);
    auto* found = panel (p);
    return found != nullptr ? actions (*found) : ActionList();
}
} // namespace norvo::test
