// A 400 × 300 fill per frame with a script shader whose four uniforms are set through its script
// method each frame; baseline: the same fragment program drawn through a plain
// juce::OpenGLShaderProgram over a quad, its uniforms set directly. Both on the test display's
// OpenGL context, each frame run on its render thread and finished there.
#include "bench/InterfaceHost.h"
#include "scripting/content/ScriptShader.h"
#include "tests/support/WindowManagerAtoms.h"

#include <juce_opengl/juce_opengl.h>

#include <benchmark/benchmark.h>

namespace
{
using namespace norvo;
using namespace juce::gl;

// The baseline's vertex shader repeats these numbers as 400.0 and 300.0 in its text, so a new size
// has to be changed there too.
constexpr int width = 400, height = 300;

const char* fragmentCode = "uniform float level;\n"
                           "uniform float amount;\n"
                           "uniform vec2 centre;\n"
                           "uniform vec3 tint;\n"
                           "void main()\n"
                           "{\n"
                           "    float d = length (fragCoord - centre) / iResolution.x;\n"
                           "    fragColor = vec4 (tint * level * (1.0 - d), amount);\n"
                           "}\n";

// A desktop window with an OpenGL context attached, and a way to run code on that context's render
// thread and wait for it.
struct GlWindow
{
    GlWindow()
    {
        window.setBounds (0, 0, width, height);
        window.addToDesktop (0);
        window.setVisible (true);
        // Keeps JUCE from painting the component into the context, so the frames hold only what
        // run() draws.
        context.setComponentPaintingEnabled (false);
        context.attachTo (window);

        // The context comes up on its own thread and needs the message loop to turn meanwhile. The
        // wait ends as soon as a raw context exists, or after 500 rounds of 10 ms, about 5
        // seconds.
        for (int i = 0; i < 500 && context.getRawContext() == nullptr; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    // Detaches while the window still exists, which ends rendering before either member is
    // destroyed.
    ~GlWindow() { context.detach(); }

    // The wait in the constructor can also end by running out of rounds, so this has to be asked
    // before run() is used.
    bool isReady() const { return brindle::test::windowManagerAtomsMade && context.getRawContext() != nullptr; }

    // Blocks until f has run on the render thread; the final true asks for that. This is why
    // callers may capture locals by reference and read results straight afterwards.
    void run (const std::function<void()>& f)
    {
        context.executeOnGLThread (
            [&] (juce::OpenGLContext&) {
                f();
                // Waits for the GPU to complete the commands, so a frame's time includes the
                // drawing and not just the queuing of it.
                glFinish();
            },
            true);
    }

    juce::Component window;
    juce::OpenGLContext context;
};

// An instance with a script shader of the code, and the window whose context draws it.
struct ShaderSetup
{
    // Marks the benchmark as skipped when it returns false, so the caller only has to return. The
    // shader is made after the checks because it needs the host's content.
    bool isReady (benchmark::State& state)
    {
        if (! host.ok || host.content == nullptr || ! gl.isReady())
        {
            state.SkipWithError ("no OpenGL context on this display");
            return false;
        }

        shader = new ScriptingObjects::ScriptShader (*host.content, {});
        shader->compileRawCode (fragmentCode);
        return true;
    }

    // The order of the members matters: JUCE is initialised before the host and the window are
    // built and shut down after they are gone, and the shader is released first of all.
    juce::ScopedJuceInitialiser_GUI gui;
    brindle::bench::InterfaceHost host { "" };
    GlWindow gl;
    ScriptingObjects::ScriptShader::Ptr shader;
};

void BM_ScriptShaderFillWithFourScriptUniforms (benchmark::State& state)
{
    ShaderSetup setup;

    if (! setup.isReady (state))
        return;

    auto& gl = setup.gl;
    auto& shader = setup.shader;
    // Both rectangles cover the whole 400 by 300 target, the same area that the baseline's quad
    // fills.
    shader->renderState = { { 0.0f, 0.0f, (float) width, (float) height }, { 0.0f, 0.0f, (float) width, (float) height }, 1.0f };

    int setUniform = -1, numArguments = 0;
    // The method is looked up once, so the loop calls it by index and pays for no search by name.
    shader->findFunction ("setUniformData", setUniform, numArguments);
    bool compiled = false;

    // Checks the compilation on the render thread, where the context is current, and before the
    // loop, so a broken shader is reported instead of timed.
    gl.run ([&] {
        auto g = juce::createOpenGLGraphicsContext (gl.context, width, height);
        compiled = shader->acquireCompiledShader()->checkCompilation (*g).wasOk();
    });

    if (! compiled)
    {
        state.SkipWithError ("the shader did not compile");
        return;
    }

    float t = 0.0f;

    for (auto _ : state)
    {
        // Level, centre and tint change with t, so each frame has new values to upload. The first
        // frame has a level of 0.01 and a centre of (200, 150.01).
        t += 0.01f;
        const juce::var level[] = { "level", (double) t };
        const juce::var amount[] = { "amount", 0.5 };
        const juce::var centre[] = { "centre", juce::Array<juce::var> (200.0, 150.0 + t) };
        const juce::var tint[] = { "tint", juce::Array<juce::var> (1.0, 0.5, t) };

        // Each array decays to a pointer to its first element. It holds a name and a value, hence
        // the argument count of 2.
        for (const auto* args : { level, amount, centre, tint })
            shader->callFunction (setUniform, args, 2);

        // The uniforms were set on the benchmark's thread; only the drawing runs on the render
        // thread.
        gl.run ([&] {
            auto g = juce::createOpenGLGraphicsContext (gl.context, width, height);
            shader->acquireCompiledShader()->fillRect (*g, { 0, 0, width, height });
        });
    }

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_ScriptShaderFillWithFourScriptUniforms)->Unit (benchmark::kMicrosecond);

void BM_PlainShaderProgramFillWithFourUniforms (benchmark::State& state)
{
    ShaderSetup setup;

    if (! setup.isReady (state))
        return;

    // The same program text the script shader hands to the compiler.
    auto& gl = setup.gl;
    auto& source = setup.shader;

    std::unique_ptr<juce::OpenGLShaderProgram> program;
    GLuint vertexBuffer = 0;

    gl.run ([&] {
        program = std::make_unique<juce::OpenGLShaderProgram> (gl.context);
        // Maps the quad's corners from -1..1 to pixels: (-1, -1) gives (0, 0) and (1, 1) gives
        // (400, 300). The translate helpers adapt the older attribute and varying keywords to the
        // GLSL version in use.
        const auto vertex = juce::OpenGLHelpers::translateVertexShaderToV3 ("attribute vec2 position;"
                                                                            "varying vec4 frontColour;"
                                                                            "varying vec2 pixelPos;"
                                                                            "void main()"
                                                                            "{"
                                                                            "frontColour = vec4 (1.0);"
                                                                            "pixelPos = (position * 0.5 + 0.5) * vec2 (400.0, 300.0);"
                                                                            "gl_Position = vec4 (position, 0.0, 1.0);"
                                                                            "}");

        // The steps stop at the first failure, and the program is then dropped. A null program is
        // how the failure reaches the test after run().
        if (! program->addVertexShader (vertex)
            || ! program->addFragmentShader (juce::OpenGLHelpers::translateFragmentShaderToV3 (source->getFragmentProgram()))
            || ! program->link())
            program.reset();

        // Four corners of two floats each, in strip order: the two triangles share the edge
        // between the second and third corner and cover the whole viewport.
        const GLfloat quad[] = { -1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f };
        glGenBuffers (1, &vertexBuffer);
        glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData (GL_ARRAY_BUFFER, sizeof (quad), quad, GL_STATIC_DRAW);
    });

    if (program == nullptr)
    {
        state.SkipWithError ("the program did not compile");
        return;
    }

    float t = 0.0f;

    for (auto _ : state)
    {
        t += 0.01f;

        gl.run ([&] {
            glViewport (0, 0, width, height);
            program->use();
            const auto id = program->getProgramID();
            // The locations are looked up by name in every frame, so that cost is part of the
            // baseline. A name the linked program does not use yields -1, which glUniform calls
            // ignore.
            glUniform1f (glGetUniformLocation (id, "level"), t);
            glUniform1f (glGetUniformLocation (id, "amount"), 0.5f);
            glUniform2f (glGetUniformLocation (id, "centre"), 200.0f, 150.0f + t);
            glUniform3f (glGetUniformLocation (id, "tint"), 1.0f, 0.5f, t);
            glUniform1f (glGetUniformLocation (id, "uScale"), 1.0f);
            glUniform2f (glGetUniformLocation (id, "uOffset"), 0.0f, 0.0f);
            glUniform3f (glGetUniformLocation (id, "iResolution"), (float) width, (float) height, 1.0f);
            glUniform1f (glGetUniformLocation (id, "iTime"), t);

            const auto position = (GLuint) glGetAttribLocation (id, "position");
            glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
            // With a buffer bound, the null pointer means offset 0 into that buffer, so the bind
            // has to come first. A stride of 0 means the pairs are tightly packed.
            glVertexAttribPointer (position, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
            glEnableVertexAttribArray (position);
            glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
            glDisableVertexAttribArray (position);
        });
    }

    // GL objects have to be deleted with their context current, so both go here on the render
    // thread. Leaving the program to its destructor would release it on the benchmark's thread.
    gl.run ([&] {
        glDeleteBuffers (1, &vertexBuffer);
        program.reset();
    });

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_PlainShaderProgramFillWithFourUniforms)->Unit (benchmark::kMicrosecond);
} // namespace
