/*
 * Checks how shader compiler messages are parsed, and what a shader does when its drawing is
 * replayed without OpenGL. A draw action is recorded on a graphics object, flushed, and then
 * replayed into a software image. The shader takes part in that replay, and the tests afterwards
 * read its reports, its statistics and its screenshot state. The flush has to come before the
 * render, as it hands the recorded actions over for replay.
 */
#include "scripting/content/graphics/ScriptShaderBase.h"
#include "scripting/content/tests/GraphicsTestSupport.h"

#include <thread>

namespace norvo::test
{
namespace
{
using ShaderActionTest = GraphicsTest;

// The script shader's share of the state, without its script API.
struct TestShader : public juce::ReferenceCountedObject,
                    public ScriptShaderBase,
                    public ScriptShaderBase::ErrorListener
{
    // The shader listens to itself, so each compile report lands in the fields below without a
    // separate listener object that would have to outlive it.
    TestShader() { addErrorListener (this); }

    void shaderCompiled (const juce::Array<ShaderCompileMessage>& m) override
    {
        // Only the latest report is kept, while the counter shows how many have arrived.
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

    // The empty line between the two messages and the line break at the end add no entries.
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
    // A number is no shader: the call returns false and records nothing, which is why the list
    // below holds a single action.
    EXPECT_FALSE ((bool) evaluateWith (*processor, graphicsValue, "h.applyShader(5, [0, 0, 20, 10])"));
    g->getRecordingHandler().flush();

    const auto list = actions (*g);
    ASSERT_EQ (list.size(), 1u);
    // The area is rounded to whole pixels: 20.4 becomes 20 and 10.6 becomes 11.
    EXPECT_EQ (actionAt<ScriptedDrawActions::addShader> (list, 0)->area, juce::Rectangle<int> (0, 0, 20, 11));

    const auto image = render (g->getRecordingHandler(), parent.area);
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);

    const auto info = shader->getOpenGLStatistics();
    EXPECT_EQ (info["Vendor"].toString(), "Inactive");
    EXPECT_EQ (info["Renderer"].toString(), "Inactive");
    EXPECT_EQ (info["VersionString"].toString(), "0.0");
    EXPECT_EQ ((int) info["Major"], 0);
    EXPECT_EQ (shader->getCompileError(), "Unknown Error");
    // The counter counts reports, not successful compiles: the replay without a context delivers
    // one report, with a single message of kind NoText.
    EXPECT_EQ (shader->numCompiles, 1);
    ASSERT_EQ (shader->messages.size(), 1);
    EXPECT_EQ (shader->messages[0].kind, ShaderCompileMessage::NoText);

    render (g->getRecordingHandler(), parent.area);
    EXPECT_EQ (shader->numCompiles, 1) << "a software replay reports the missing context once";
    EXPECT_TRUE (shader->compilePending.load()) << "the first replay in an OpenGL context still compiles the code";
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
    // A wait on this thread would block the very replay it is waiting for, so the answer is 0 and
    // the request stays pending.
    EXPECT_EQ (shader->waitUntilScreenshotReady(), 0) << "the message thread is where the pending replay runs";
    EXPECT_TRUE (shader->isScreenshotPending());

    std::atomic<bool> waited { false };
    // Depending on timing, this thread starts waiting before the replay or finds the request
    // already settled; it has to return in both cases.
    std::thread screenshotThread ([&] {
        shader->waitUntilScreenshotReady();
        waited = true;
    });

    render (g->getRecordingHandler(), parent.area);
    // If the replay did not end the wait, the test would hang here.
    screenshotThread.join();
    EXPECT_TRUE (waited.load());
    EXPECT_FALSE (shader->isScreenshotPending()) << "the replay handed the buffer over";
    EXPECT_EQ (shader->getCachedBuffer(), nullptr) << "no OpenGL, so nothing was read back";

    // The first request came before any compile was tried. The replay has since reported a
    // failure, so this second request leaves nothing pending.
    shader->prepareScreenshot();
    EXPECT_FALSE (shader->isScreenshotPending()) << "a shader that did not compile asks for no read-back";
}
} // namespace norvo::test
