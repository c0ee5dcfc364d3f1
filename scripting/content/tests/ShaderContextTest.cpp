#include "scripting/content/ScriptShader.h"
#include "scripting/content/tests/GraphicsTestSupport.h"
#include "tests/support/GlDrivers.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/WindowManagerAtoms.h"

namespace norvo::test
{
namespace
{
using ScriptingObjects::ScriptShader;
using brindle::test::runMessageLoopUntil;

// A panel's view: replays its Graphics object's drawing where the window paints, inside the
// window's OpenGL context.
struct PanelView : public juce::Component
{
    explicit PanelView (DrawActions::Handler& h) : handler (h) {}

    void paint (juce::Graphics& g) override
    {
        DrawActions::Handler::Iterator it (&handler);
        it.render (g, *this);
    }

    DrawActions::Handler& handler;
};

struct DriverKeeper : public juce::OpenGLRenderer
{
    void newOpenGLContextCreated() override
    {
        brindle::test::keepGlDriversLoaded();
        created = true;
    }

    // The context writes its scale on the render thread, so it is read there.
    void renderOpenGL() override { renderingScale = context != nullptr ? context->getRenderingScale() : 1.0; }
    void openGLContextClosing() override {}

    juce::OpenGLContext* context = nullptr;
    std::atomic<bool> created { false };
    std::atomic<double> renderingScale { 1.0 };
};

// The shader's path on the test display's software renderer. Everything waits by running the
// message loop: the render thread paints the components under the message manager's lock, so a
// test that blocks the message thread while it waits would never see a frame. A read-back lives
// only until the shader's next replay: a repaint asked for while the screenshot's replay was on
// its way replaces it with nothing, which is why a test that repainted on every poll and read
// the buffer afterwards passed or failed by the timing of the frames.
class ShaderContextTest : public GraphicsTest
{
protected:
    ShaderContextTest()
    {
        init ("");
        graphics = new ScriptingObjects::GraphicsObject (processor, &parent);
        view = std::make_unique<PanelView> (graphics->getRecordingHandler());
        window.setBounds (0, 0, 400, 300);
        view->setBounds (50, 40, 100, 50);
        window.addAndMakeVisible (*view);
        window.addToDesktop (0);
        window.setVisible (true);

        keeper.context = &context;
        context.setRenderer (&keeper);
        context.setComponentPaintingEnabled (true);
        context.setContinuousRepainting (true);
        context.attachTo (window);
    }

    ~ShaderContextTest() override
    {
        context.detach();
        window.removeAllChildren();
    }

    // Fills the view's whole area with the code and hands back what the fill left there.
    juce::Image fillAndReadBack (ScriptShader& shader)
    {
        const juce::var graphicsValue (static_cast<juce::ReferenceCountedObject*> (graphics.get()));
        processor->getScriptEngine()->registerNativeObject ("shader", juce::var (&shader));
        EXPECT_TRUE ((bool) evaluateWith (*processor, graphicsValue, "h.applyShader(shader, [0, 0, 100, 50])"));
        graphics->getRecordingHandler().flush();
        shader.setEnableCachedBuffer (true);

        EXPECT_TRUE (runMessageLoopUntil (
            [&] {
                view->repaint();
                return ! shader.compilePending.load();
            },
            20000))
            << "no frame painted on the test display";

        EXPECT_EQ (shader.getCompileError(), "") << shader.getFragmentProgram();
        EXPECT_NE (shader.getOpenGLStatistics()["Vendor"].toString(), "Inactive");

        // The shader keeps a read-back only until its next replay, so each request for one is
        // followed by exactly one repaint, and the buffer is taken as soon as it is there.
        ScriptShaderBase::CachedImageBuffer::Ptr taken;
        shader.prepareScreenshot();
        EXPECT_TRUE (shader.isScreenshotPending());
        view->repaint();

        EXPECT_TRUE (runMessageLoopUntil (
            [&] {
                taken = shader.getCachedBuffer();

                if (taken == nullptr && ! shader.isScreenshotPending())
                {
                    shader.prepareScreenshot();
                    view->repaint();
                }

                return taken != nullptr;
            },
            10000));

        return taken != nullptr ? taken->image : juce::Image();
    }

    TestGraphicsParent parent;
    ScriptingObjects::GraphicsObject::Ptr graphics;
    juce::Component window;
    std::unique_ptr<PanelView> view;
    DriverKeeper keeper;
    juce::OpenGLContext context;
};
} // namespace

TEST_F (ShaderContextTest, APanelsShaderFillsItsAreaAndTakesTheScriptsUniformsByType)
{
    ASSERT_TRUE (brindle::test::windowManagerAtomsMade) << "no display";
    ScriptShader::Ptr shader = new ScriptShader (content (*processor), {});

    // An int read as an int, a float as a float; "iTime" is the shader's own, whatever the
    // script stores; a bool and a five-element array are not uploaded and raise nothing.
    shader->compileRawCode ("uniform int level;\n"
                            "uniform float amount;\n"
                            "uniform float flag;\n"
                            "void main()\n"
                            "{\n"
                            "    vec2 p = fragCoord;\n"
                            "    float top = p.y > 25.0 ? 1.0 : 0.0;\n"
                            "    fragColor = vec4 (float (level) / 3.0, amount / 7.0 * top, iTime > 50.0 ? 1.0 : flag, 1.0);\n"
                            "}\n");
    shader->setUniformData ("level", 3);
    shader->setUniformData ("amount", 3.5);
    shader->setUniformData ("iTime", 100.0);
    shader->setUniformData ("flag", true);
    shader->setUniformData ("five", juce::Array<juce::var> (1, 2, 3, 4, 5));

    const auto image = fillAndReadBack (*shader);
    ASSERT_TRUE (image.isValid());
    const auto scale = keeper.renderingScale.load();
    EXPECT_EQ (image.getWidth(), juce::roundToInt (100 * scale));
    EXPECT_EQ (image.getHeight(), juce::roundToInt (50 * scale));

    // fragCoord counts up from the area's bottom edge: the upper rows (first in the image) are
    // above 25.
    const auto upper = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 4);
    const auto lower = image.getPixelAt (image.getWidth() / 2, image.getHeight() * 3 / 4);
    EXPECT_EQ (upper.getRed(), 255);
    EXPECT_NEAR (upper.getGreen(), 128, 2);
    EXPECT_EQ (upper.getBlue(), 0) << "iTime counts from the compile, and the bool was not uploaded";
    EXPECT_EQ (lower.getRed(), 255);
    EXPECT_EQ (lower.getGreen(), 0);

    // Every corner lies inside the area: the read-back found the panel where it sits.
    for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (image.getWidth() - 1, image.getHeight() - 1) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getRed(), 255) << p.toString();
}

TEST_F (ShaderContextTest, ACompileErrorIsKeptAndNothingIsDrawn)
{
    ASSERT_TRUE (brindle::test::windowManagerAtomsMade) << "no display";
    ScriptShader::Ptr shader = new ScriptShader (content (*processor), {});
    shader->compileRawCode ("void main() { fragColor = undeclared; }");

    const juce::var graphicsValue (static_cast<juce::ReferenceCountedObject*> (graphics.get()));
    processor->getScriptEngine()->registerNativeObject ("shader", juce::var (shader.get()));
    evaluateWith (*processor, graphicsValue, "h.applyShader(shader, [0, 0, 100, 50])");
    graphics->getRecordingHandler().flush();

    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            view->repaint();
            return ! shader->compilePending.load();
        },
        20000));

    EXPECT_TRUE (shader->getCompileError().contains ("undeclared")) << shader->getCompileError();
    shader->setEnableCachedBuffer (true);
    shader->prepareScreenshot();
    EXPECT_FALSE (shader->isScreenshotPending()) << "a shader that did not compile reads nothing back";
}
} // namespace norvo::test
