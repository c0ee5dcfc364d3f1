#include "scripting/content/graphics/ScriptShaderBase.h"
#include "scripting/content/tests/GraphicsTestSupport.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/TestDisplay.h"

#include <thread>

namespace norvo::test
{
namespace
{
using ShaderActionTest = GraphicsTest;

// Before main, so before JUCE opens the display.
const bool displayReady = brindle::test::makeWindowManagerAtoms();

// The script shader's share of the state, without its script API.
struct TestShader : public juce::ReferenceCountedObject,
                    public ScriptShaderBase,
                    public ScriptShaderBase::ErrorListener
{
    TestShader() { addErrorListener (this); }

    void shaderCompiled (const juce::Array<ShaderCompileMessage>& m) override
    {
        messages = m;
        ++numCompiles;
    }

    juce::Array<ShaderCompileMessage> messages;
    int numCompiles = 0;
};
} // namespace

TEST (ShaderCompileMessageTest, ReadsBothDriverFormsAndTellsWarningsFromErrors)
{
    struct Case
    {
        const char* line;
        int kind;
        const char* prefix;
        int lineNumber;
        const char* message;
    };

    const Case cases[] = {
        { "0(12) : error C0000: syntax error, unexpected ';'", ShaderCompileMessage::Error, "0", 12, "syntax error, unexpected ';'" },
        { "0(7) : warning C7050: \"c\" might be used before being initialized", ShaderCompileMessage::Warning, "0", 7,
          "\"c\" might be used before being initialized" },
        { "0:12(3): error: `foo' undeclared", ShaderCompileMessage::Error, "0", 12, "`foo' undeclared" },
        { "0:4(10): warning: `x' used uninitialized", ShaderCompileMessage::Warning, "0", 4, "`x' used uninitialized" },
        { "0(3) : error C0000:", ShaderCompileMessage::NoText, "0", 3, "" },
    };

    for (const auto& c : cases)
    {
        const auto m = ShaderCompileMessage::parse (c.line);
        EXPECT_EQ (m.kind, c.kind) << c.line;
        EXPECT_EQ (m.prefix, c.prefix) << c.line;
        EXPECT_EQ (m.line, c.lineNumber) << c.line;
        EXPECT_EQ (m.message, c.message) << c.line;
    }

    EXPECT_EQ (ShaderCompileMessage::parseAll ("0(1) : error C1: a\n\n0(2) : warning C2: b\n").size(), 2);
}

TEST_F (ShaderActionTest, WithoutAnOpenGLContextTheShaderIsInactiveAndDrawsNothing)
{
    init ("");
    TestGraphicsParent parent;
    ScriptingObjects::GraphicsObject::Ptr g = new ScriptingObjects::GraphicsObject (processor, &parent);
    juce::ReferenceCountedObjectPtr<TestShader> shader = new TestShader();
    shader->setFragmentShader (std::make_unique<juce::OpenGLGraphicsContextCustomShader> ("void main() { gl_FragColor = vec4 (1.0); }"));

    const juce::var graphicsValue (static_cast<juce::ReferenceCountedObject*> (g.get()));
    const juce::var shaderValue (static_cast<juce::ReferenceCountedObject*> (shader.get()));
    processor->getScriptEngine()->registerNativeObject ("shader", shaderValue);

    EXPECT_TRUE ((bool) evaluateWith (*processor, graphicsValue, "h.applyShader(shader, [0, 0, 20.4, 10.6])"));
    EXPECT_FALSE ((bool) evaluateWith (*processor, graphicsValue, "h.applyShader(5, [0, 0, 20, 10])"));
    g->getRecordingHandler().flush();

    const auto list = actions (*g);
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (actionAt<ScriptedDrawActions::addShader> (list, 0)->area, juce::Rectangle<int> (0, 0, 20, 11));

    const auto image = render (g->getRecordingHandler(), parent.area);
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);

    const auto info = shader->getOpenGLStatistics();
    EXPECT_EQ (info["Vendor"].toString(), "Inactive");
    EXPECT_EQ (info["Renderer"].toString(), "Inactive");
    EXPECT_EQ (info["VersionString"].toString(), "0.0");
    EXPECT_EQ ((int) info["Major"], 0);
    EXPECT_EQ (shader->getCompileError(), "Unknown Error");
    EXPECT_EQ (shader->numCompiles, 1);
    ASSERT_EQ (shader->messages.size(), 1);
    EXPECT_EQ (shader->messages[0].kind, ShaderCompileMessage::NoText);

    render (g->getRecordingHandler(), parent.area);
    EXPECT_EQ (shader->numCompiles, 1) << "only new code compiles again";
}

TEST_F (ShaderActionTest, AScreenshotWaitAnswersAtOnceOnTheMessageThreadAndEndsWhenAReplayHandsTheBufferOver)
{
    init ("");
    TestGraphicsParent parent;
    ScriptingObjects::GraphicsObject::Ptr g = new ScriptingObjects::GraphicsObject (processor, &parent);
    juce::ReferenceCountedObjectPtr<TestShader> shader = new TestShader();
    shader->setFragmentShader (std::make_unique<juce::OpenGLGraphicsContextCustomShader> ("void main() { gl_FragColor = vec4 (1.0); }"));
    shader->setEnableCachedBuffer (true);
    g->getRecordingHandler().addDrawAction (new ScriptedDrawActions::addShader (g.get(), shader.get(), { 0, 0, 10, 10 }));
    g->getRecordingHandler().flush();

    shader->prepareScreenshot();
    ASSERT_TRUE (shader->isScreenshotPending());
    EXPECT_EQ (shader->waitUntilScreenshotReady(), 0) << "the message thread is where the pending replay runs";
    EXPECT_TRUE (shader->isScreenshotPending());

    std::atomic<bool> waited { false };
    std::thread screenshotThread ([&] {
        shader->waitUntilScreenshotReady();
        waited = true;
    });

    render (g->getRecordingHandler(), parent.area);
    screenshotThread.join();
    EXPECT_TRUE (waited.load());
    EXPECT_FALSE (shader->isScreenshotPending()) << "the replay handed the buffer over";
    EXPECT_EQ (shader->getCachedBuffer(), nullptr) << "no OpenGL, so nothing was read back";

    shader->prepareScreenshot();
    EXPECT_FALSE (shader->isScreenshotPending()) << "a shader that did not compile asks for no read-back";
}

// Where the display gives an OpenGL context (xvfb's GLX), the shader fills its area and a
// screenshot's read-back hands over its pixels; elsewhere the test has nothing to run on.
TEST_F (ShaderActionTest, InAnOpenGLContextTheShaderFillsItsAreaAndAScreenshotReadsItBack)
{
    if (! displayReady)
        GTEST_SKIP() << "no display";

    init ("");
    TestGraphicsParent parent;
    ScriptingObjects::GraphicsObject::Ptr g = new ScriptingObjects::GraphicsObject (processor, &parent);
    juce::ReferenceCountedObjectPtr<TestShader> shader = new TestShader();
    shader->setFragmentShader (std::make_unique<juce::OpenGLGraphicsContextCustomShader> ("void main() { gl_FragColor = pixelAlpha * vec4 (1.0, 0.0, 0.0, 1.0); }"));
    shader->setEnableCachedBuffer (true);
    g->getRecordingHandler().addDrawAction (new ScriptedDrawActions::addShader (g.get(), shader.get(), { 0, 0, 20, 20 }));
    g->getRecordingHandler().flush();

    struct View : public juce::Component
    {
        void paint (juce::Graphics& gc) override
        {
            DrawActions::Handler::Iterator it (handler);
            it.render (gc, *this);
            ++numPaints;
        }

        DrawActions::Handler* handler = nullptr;
        std::atomic<int> numPaints { 0 };
    };

    View view;
    view.handler = &g->getRecordingHandler();
    view.setOpaque (true);
    view.setBounds (0, 0, 40, 40);

    // Attached first, so that no paint runs without the context.
    juce::OpenGLContext context;
    context.setComponentPaintingEnabled (true);
    context.setContinuousRepainting (false);
    context.attachTo (view);
    view.addToDesktop (0);
    view.setVisible (true);

    const bool painted = brindle::test::runMessageLoopUntil ([&] { return view.numPaints.load() > 0; }, 5000);
    shader->prepareScreenshot();
    context.triggerRepaint();
    const bool readBack = painted && brindle::test::runMessageLoopUntil ([&] { return view.numPaints.load() > 1 && ! shader->isScreenshotPending(); }, 5000);
    context.detach();
    view.removeFromDesktop();

    const auto info = shader->getOpenGLStatistics();

    if (! painted || ! info.isObject() || info["Vendor"].toString() == "Inactive")
        GTEST_SKIP() << "no OpenGL context on this display";

    EXPECT_EQ (shader->getCompileError(), "");
    EXPECT_GE ((int) info["Major"], 2);
    ASSERT_TRUE (readBack);

    const auto readBackBuffer = shader->getCachedBuffer();
    ASSERT_NE (readBackBuffer, nullptr);
    const auto& pixels = readBackBuffer->image;
    ASSERT_TRUE (pixels.isValid());
    EXPECT_GE (pixels.getWidth(), 20);
    const auto c = pixels.getPixelAt (pixels.getWidth() / 2, pixels.getHeight() / 2);
    EXPECT_GT (c.getRed(), 200);
    EXPECT_LT (c.getGreen(), 50);
}
} // namespace norvo::test
