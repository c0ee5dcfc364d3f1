#pragma once

#include "scripting/content/ScriptingApiContent.h"
#include "scripting/content/graphics/ScriptedDrawActions.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>

namespace norvo
{
/** One line of a shader compiler's report. */
struct ShaderCompileMessage
{
    enum Kind
    {
        Error = 0,
        Warning = 1,
        NoText = 2
    };

    int kind = Error;
    juce::String prefix;
    int line = 0;
    juce::String message;

    /** Reads the forms drivers write: "0(12) : error C0000: text", "0:12(3): error: text" (the
        source number, the line and the column) and the like; "warning" or a warning code makes a
        warning, a line without text after its kind is NoText. */
    static ShaderCompileMessage parse (const juce::String& line);
    static juce::Array<ShaderCompileMessage> parseAll (const juce::String& compilerOutput);
};

/** The state a script GLSL shader shares with the action that draws it, and its side of the
    screenshot protocol: before a screenshot its next replay reads the rendered pixels back into
    a buffer that the screenshot draws in its place. The script shader object derives from it.
    The action writes on the message thread; the screenshot side reads from the thread that
    takes the screenshot, through the atomic flag and the buffer's lock. */
class ScriptShaderBase : public ScreenshotListener
{
public:
    /** The read-back pixels of a shader, in physical pixels. */
    struct CachedImageBuffer : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<CachedImageBuffer>;
        explicit CachedImageBuffer (juce::Image i) : image (std::move (i)) {}
        const juce::Image image;
    };

    /** Told on the message thread after a compile, with the parsed report (empty when it
        compiled). */
    struct ErrorListener
    {
        virtual ~ErrorListener() = default;
        virtual void shaderCompiled (const juce::Array<ShaderCompileMessage>& messages) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ErrorListener)
    };

    ~ScriptShaderBase() override;

    /** Replaces the program: the next replay in an OpenGL context compiles it. The thread that
        sets it and the thread that draws never share one: the drawing side takes the new one at
        its next replay and deletes the old one where its context is current. */
    void setFragmentShader (std::unique_ptr<juce::OpenGLGraphicsContextCustomShader> newShader);

    /** The drawing side's program, the last one set; null before any. Drawing thread. */
    juce::OpenGLGraphicsContextCustomShader* acquireCompiledShader();

    void addErrorListener (ErrorListener* l) { errorListeners.addIfNotAlreadyThere (l); }

    void setBlendFunc (bool enabled, int source, int destination);
    void setEnableCachedBuffer (bool shouldCache) noexcept { cacheEnabled = shouldCache; }

    /** "VersionString", "Major", "Minor", "Vendor", "Renderer", "GLSL Version". */
    juce::var getOpenGLStatistics() const { return openGLInfo; }
    juce::String getCompileError() const { return compileError; }

    /** Set to ask the next replay for a read-back; cleared by it. */
    bool isScreenshotPending() const noexcept { return screenshotPending.load(); }
    CachedImageBuffer::Ptr getCachedBuffer() const;

    void guidesChanged() override {}

    /** A read-back is asked for when the shader compiled and caches its buffer. */
    void prepareScreenshot() override;

    /** Up to 2 s in steps of 200 ms while a read-back is pending. The message thread, where the
        replay that clears it runs, answers 0 at once: waiting there would only block it. */
    int waitUntilScreenshotReady() override;

    /** While set, shader actions draw their shader's read-back buffer (an interface screenshot
        renders without OpenGL). Any thread. */
    static std::atomic<bool>& screenshotInProgress();

    // What the draw action reads and writes, on the message thread.
    struct RenderState
    {
        juce::Rectangle<float> topLevelArea, area;
        float scaleFactor = 1.0f;
    };

    RenderState renderState;
    std::atomic<bool> compilePending { false };
    bool blendEnabled = false;
    int blendSource = 0, blendDestination = 0;
    bool cacheEnabled = false;

    void setOpenGLStatistics (juce::var info) { openGLInfo = std::move (info); }
    void setCompileResult (const juce::String& error);
    void handOverBuffer (CachedImageBuffer::Ptr buffer);

private:
    juce::SpinLock shaderLock;
    std::unique_ptr<juce::OpenGLGraphicsContextCustomShader> shader, pendingShader;
    juce::var openGLInfo;
    juce::String compileError;
    juce::Array<juce::WeakReference<ErrorListener>> errorListeners;
    std::atomic<bool> screenshotPending { false };

    mutable juce::SpinLock bufferLock;
    CachedImageBuffer::Ptr cachedBuffer;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptShaderBase)
};

namespace ScriptedDrawActions
{
/** Fills the area with the shader where the component paints in an OpenGL context; compiles
    it first after its code changed and reads the pixels back when a screenshot asks. Reads the
    scale and the top-level area of the Graphics object's last replay. */
struct addShader : public DrawActions::ActionBase
{
    addShader (juce::WeakReference<ConstScriptingObject> graphicsObject, juce::WeakReference<ScriptShaderBase> s, juce::Rectangle<int> a)
        : graphics (std::move (graphicsObject)), shader (std::move (s)), area (a)
    {
    }

    void draw (juce::Graphics& g) override;
    juce::Identifier getName() const override { return "addShader"; }

    /** The OpenGL statistics of the context current on this thread; "Inactive" without one. */
    static juce::var createOpenGLStatistics();

    const juce::WeakReference<ConstScriptingObject> graphics;
    const juce::WeakReference<ScriptShaderBase> shader;
    const juce::Rectangle<int> area;
    ScriptShaderBase::CachedImageBuffer::Ptr cachedBuffer;

private:
    void readBack (juce::Rectangle<int> scaledArea, juce::Rectangle<int> topLevelArea, int topLevelHeight);
};
} // namespace ScriptedDrawActions
} // namespace norvo
