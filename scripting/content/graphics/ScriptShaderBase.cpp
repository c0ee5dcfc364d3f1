/*
 * Takes a GLSL program from the script side, compiles and paints it during replay, and copies its
 * pixels into an image for screenshots. setFragmentShader parks the program under a lock;
 * addShader::draw fetches it through acquireCompiledShader, compiles it once compilePending is set
 * and an OpenGL context is current, and passes the parsed report to the listeners. After the fill,
 * readBack can copy the pixels, and handOverBuffer publishes them. For a screenshot,
 * prepareScreenshot has to come before waitUntilScreenshotReady, and a replay must run in between
 * to end the request.
 */
#include "scripting/content/graphics/ScriptShaderBase.h"

#include "scripting/content/graphics/GraphicsObject.h"

namespace norvo
{
ShaderCompileMessage ShaderCompileMessage::parse (const juce::String& text)
{
    ShaderCompileMessage m;
    juce::String rest;

    // "0:12(3): error: text": the source number, the line and the column.
    const auto colon = text.indexOfChar (':');
    const auto paren = text.indexOfChar ('(');

    if (colon > 0 && paren > colon && text.substring (0, colon).containsOnly ("0123456789")
        && text.substring (colon + 1, paren).trim().containsOnly ("0123456789") && text.substring (colon + 1, paren).trim().isNotEmpty())
    {
        m.prefix = text.substring (0, colon);
        m.line = text.substring (colon + 1, paren).getIntValue();
        rest = text.fromFirstOccurrenceOf (")", false, false);
    }
    else
    {
        m.prefix = text.upToFirstOccurrenceOf ("(", false, false);
        m.line = text.fromFirstOccurrenceOf ("(", false, false).getIntValue();
        rest = text.fromFirstOccurrenceOf (")", false, false);
    }

    // The rest usually starts with a colon, which yields an empty first token. Removing the empty
    // ones puts the kind word at index 0 and the message from index 1 on.
    juce::StringArray tokens;
    tokens.addTokens (rest, ":", "");
    tokens.trim();
    tokens.removeEmptyStrings();

    const auto kindWord = tokens.isEmpty() ? juce::String() : tokens[0];
    m.message = tokens.size() > 1 ? tokens[1] : juce::String();

    // A message with further colons keeps them.
    for (int i = 2; i < tokens.size(); ++i)
        m.message << ": " << tokens[i];

    // The missing message is tested first, so a bare "warning" is NoText. With a message, "warning
    // C7050" is a Warning by its start, and a kind word that starts otherwise is an Error.
    if (m.message.isEmpty())
        m.kind = NoText;
    else
        m.kind = kindWord.startsWithIgnoreCase ("warning") ? Warning : Error;

    return m;
}

juce::Array<ShaderCompileMessage> ShaderCompileMessage::parseAll (const juce::String& compilerOutput)
{
    juce::Array<ShaderCompileMessage> all;
    juce::StringArray lines;
    lines.addLines (compilerOutput);
    // Blank lines go as well, so an empty report gives an empty array, the form in which listeners
    // learn of a successful compile.
    lines.removeEmptyStrings();

    for (const auto& l : lines)
        all.add (parse (l));

    return all;
}

//==============================================================================
ScriptShaderBase::~ScriptShaderBase() = default;

std::atomic<bool>& ScriptShaderBase::screenshotInProgress()
{
    static std::atomic<bool> flag { false };
    return flag;
}

void ScriptShaderBase::setFragmentShader (std::unique_ptr<juce::OpenGLGraphicsContextCustomShader> newShader)
{
    // Declared outside the locked block, so a program replaced before a replay took it is
    // destroyed after the spin lock is released, and the drawing side does not spin through its
    // destructor.
    std::unique_ptr<juce::OpenGLGraphicsContextCustomShader> unused;

    {
        const juce::SpinLock::ScopedLockType sl (shaderLock);
        unused = std::move (pendingShader);
        pendingShader = std::move (newShader);
    }

    compilePending = true;
}

juce::OpenGLGraphicsContextCustomShader* ScriptShaderBase::acquireCompiledShader()
{
    // Outlives the lock for the same reason as in setFragmentShader: the program drawn so far is
    // deleted on the drawing thread, but not under the lock.
    std::unique_ptr<juce::OpenGLGraphicsContextCustomShader> old;

    {
        const juce::SpinLock::ScopedLockType sl (shaderLock);

        if (pendingShader != nullptr)
        {
            old = std::move (shader);
            shader = std::move (pendingShader);
        }
    }

    // Still owned here: the pointer holds until a later call finds a pending program and swaps it
    // in.
    return shader.get();
}

void ScriptShaderBase::setBlendFunc (bool enabled, int source, int destination)
{
    blendEnabled = enabled;
    blendSource = source;
    blendDestination = destination;
}

ScriptShaderBase::CachedImageBuffer::Ptr ScriptShaderBase::getCachedBuffer() const
{
    const juce::SpinLock::ScopedLockType sl (bufferLock);
    // The reference is counted while the lock is held, so the caller's image survives even if
    // handOverBuffer replaces the buffer right afterwards.
    return cachedBuffer;
}

void ScriptShaderBase::prepareScreenshot()
{
    // The error is also empty before the first compile, so a shader that has not been compiled yet
    // can be asked too.
    screenshotPending = compileError.isEmpty() && cacheEnabled;
}

int ScriptShaderBase::waitUntilScreenshotReady()
{
    if (! screenshotPending.load())
        return 0;

    // The null test comes first because getInstance() would create a message manager where there
    // is none.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && juce::MessageManager::getInstance()->isThisTheMessageThread())
        return 0;

    const auto start = juce::Time::getMillisecondCounter();

    // The unsigned difference stays right when the millisecond counter wraps. The time is checked
    // before each sleep, so the wait can overrun: a check at 1990 ms still sleeps until about 2190
    // ms.
    while (screenshotPending.load() && juce::Time::getMillisecondCounter() - start <= 2000)
        juce::Thread::sleep (200);

    return (int) (juce::Time::getMillisecondCounter() - start);
}

void ScriptShaderBase::setCompileResult (const juce::String& error)
{
    // Stored before the listeners run, so one that calls getCompileError gets the new result.
    compileError = error;
    const auto messages = ShaderCompileMessage::parseAll (error);

    // Walks a copy, so a listener may add another during its callback without upsetting the loop.
    // Listeners deleted since they were added come back as null and are skipped.
    for (auto& l : juce::Array<juce::WeakReference<ErrorListener>> (errorListeners))
        if (auto* listener = l.get())
            listener->shaderCompiled (messages);
}

void ScriptShaderBase::handOverBuffer (CachedImageBuffer::Ptr buffer)
{
    // Keeps the replaced buffer alive past the lock, so its image is not freed while another
    // thread spins.
    CachedImageBuffer::Ptr released;

    {
        const juce::SpinLock::ScopedLockType sl (bufferLock);
        released = cachedBuffer;
        // Without a pending request this stores null, which also drops the buffer of an earlier
        // screenshot.
        cachedBuffer = screenshotPending.load() ? buffer : nullptr;
    }

    // Cleared after the buffer is stored: a thread that sees the request end must not find the
    // state from before this replay.
    screenshotPending = false;
}

//==============================================================================
namespace ScriptedDrawActions
{
namespace
{
juce::String glText (juce::uint32 name)
{
    const auto* s = juce::gl::glGetString (name);
    return s != nullptr ? juce::String ((const char*) s) : juce::String();
}
} // namespace

juce::var addShader::createOpenGLStatistics()
{
    auto* o = new juce::DynamicObject();
    // The var holds the reference that keeps the object alive and frees it when the last copy
    // goes.
    juce::var result (o);

    if (juce::OpenGLContext::getCurrentContext() == nullptr)
    {
        o->setProperty ("VersionString", "0.0");
        o->setProperty ("Major", 0);
        o->setProperty ("Minor", 0);
        o->setProperty ("Vendor", "Inactive");
        o->setProperty ("Renderer", "Inactive");
        o->setProperty ("GLSL Version", "0.0.0");
        return result;
    }

    using namespace juce::gl;
    const auto version = glText (GL_VERSION);
    GLint major = 0, minor = 0;
    glGetIntegerv (GL_MAJOR_VERSION, &major);
    // Each query is followed by its own glGetError, since an error left unread would be blamed on
    // the next query.
    const bool majorFailed = glGetError() != GL_NO_ERROR;
    glGetIntegerv (GL_MINOR_VERSION, &minor);
    const bool minorFailed = glGetError() != GL_NO_ERROR;

    // Old contexts know no version queries: the version text starts with "major.minor".
    if (majorFailed || minorFailed)
    {
        // "2.1.0 abc" is cut to "2.1.0", which gives major 2 and, from the "1.0" after the first
        // dot, minor 1.
        const auto number = version.upToFirstOccurrenceOf (" ", false, false);
        major = number.upToFirstOccurrenceOf (".", false, false).getIntValue();
        minor = number.fromFirstOccurrenceOf (".", false, false).getIntValue();
    }

    o->setProperty ("VersionString", version);
    o->setProperty ("Major", (int) major);
    o->setProperty ("Minor", (int) minor);
    o->setProperty ("Vendor", glText (GL_VENDOR));
    o->setProperty ("Renderer", glText (GL_RENDERER));
    o->setProperty ("GLSL Version", glText (GL_SHADING_LANGUAGE_VERSION).retainCharacters ("1234567890.").getDoubleValue());
    return result;
}

void addShader::draw (juce::Graphics& g)
{
    auto* graphicsObject = dynamic_cast<ScriptingObjects::GraphicsObject*> (graphics.get());
    auto* s = shader.get();
    auto* program = s != nullptr ? s->acquireCompiledShader() : nullptr;

    // Both objects are held weakly, so either may be gone by the time a recorded action is
    // replayed.
    if (graphicsObject == nullptr || program == nullptr)
        return;

    auto& handler = graphicsObject->getRecordingHandler();
    const auto f = handler.getScaleFactor();
    // Brings a read-back image from physical pixels to the area: at scale 2 an area of 100 x 50 at
    // (10, 20) has a 200 x 100 image, which is halved and then moved to (10, 20).
    const auto toArea = juce::AffineTransform::scale (1.0f / f).translated ((float) area.getX(), (float) area.getY());

    if (ScriptShaderBase::screenshotInProgress().load())
    {
        if (auto buffer = s->getCachedBuffer(); buffer != nullptr && buffer->image.isValid() && ! g.isClipEmpty())
        {
            g.drawImageTransformed (buffer->image, toArea);
            return;
        }
    }

    auto& context = g.getInternalContext();
    const bool hasContext = juce::OpenGLContext::getCurrentContext() != nullptr;

    if (s->compilePending.load())
    {
        if (hasContext)
        {
            // Cleared before the compile, so a program set while it runs raises the flag again and
            // gets a compile of its own.
            s->compilePending = false;
            s->setOpenGLStatistics (createOpenGLStatistics());
            const auto r = program->checkCompilation (context);
            // An empty string means success, so a failure without text needs a text of its own.
            s->setCompileResult (r.wasOk() ? juce::String() : (r.getErrorMessage().isEmpty() ? juce::String ("Unknown Error") : r.getErrorMessage()));
        }
        else if (! s->getOpenGLStatistics().isObject() || s->getCompileError().isEmpty())
        {
            // A paint without OpenGL (before a context attaches, or in software) says so once and
            // leaves the code pending, so that the first replay in a context compiles it.
            s->setOpenGLStatistics (createOpenGLStatistics());
            s->setCompileResult ("Unknown Error");
        }
    }

    if (s->getCompileError().isNotEmpty())
    {
        // Ends a pending request on failure too; otherwise the waiting thread would sit out its
        // full time.
        s->handOverBuffer (cachedBuffer);
        return;
    }

    // The top-level component in this component's physical pixels: pixel positions in the
    // context count from the top-level's origin, so the origin's offset places the area.
    const auto placed = handler.getDrawingBounds();
    const auto topLevelSize = handler.getTopLevelBounds().toFloat() * f;
    const juce::Rectangle<int> topLevel (-placed.getX(), -placed.getY(), juce::roundToInt (topLevelSize.getWidth()),
                                         juce::roundToInt (topLevelSize.getHeight()));
    // Written ahead of the fill so that code run by it finds this replay's geometry. The top-level
    // area is in physical pixels, the area in unscaled ones.
    s->renderState = { topLevel.toFloat(), area.toFloat(), f };

    if (hasContext)
    {
        using namespace juce::gl;
        // The context is shared with the painting around this action, so the blend state is noted
        // here and put back after the fill.
        const bool blendWasOn = glIsEnabled (GL_BLEND) != 0;
        GLint oldSource = 0, oldDestination = 0;
        glGetIntegerv (GL_BLEND_SRC, &oldSource);
        glGetIntegerv (GL_BLEND_DST, &oldDestination);

        if (s->blendEnabled)
        {
            glEnable (GL_BLEND);
            glBlendFunc ((GLenum) s->blendSource, (GLenum) s->blendDestination);
        }

        program->fillRect (context, area);

        if (s->blendEnabled)
        {
            if (! blendWasOn)
                glDisable (GL_BLEND);

            glBlendFunc ((GLenum) oldSource, (GLenum) oldDestination);
        }

        // Has to follow the fill directly, before later actions paint over the same pixels.
        if (s->cacheEnabled || s->isScreenshotPending())
            readBack (area.toFloat().transformedBy (juce::AffineTransform::scale (f)).getSmallestIntegerContainer(), topLevel,
                      topLevel.getHeight());
    }

    s->handOverBuffer (cachedBuffer);
}

void addShader::readBack (juce::Rectangle<int> scaled, juce::Rectangle<int> topLevel, int topLevelHeight)
{
    using namespace juce::gl;

    if (scaled.isEmpty())
        return;

    const auto x = scaled.getX() - topLevel.getX();
    // OpenGL measures y upwards from the bottom. With scaled at (20, 40) sized 200 x 100 and a
    // top-level at (-30, -50) 600 high, x is 50 and y is -50 + 600 - 140 = 410.
    const auto y = topLevel.getY() + topLevelHeight - (scaled.getY() + scaled.getHeight());
    // A new buffer each time, because the screenshot side may still hold and draw the previous
    // one.
    cachedBuffer = new ScriptShaderBase::CachedImageBuffer (juce::Image (juce::Image::ARGB, scaled.getWidth(), scaled.getHeight(), true));

    // Copies of a juce::Image share their pixels, so writing through this non-const copy fills the
    // buffer's const image.
    auto image = cachedBuffer->image;
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    glFlush();
    glReadPixels (x, y, scaled.getWidth(), scaled.getHeight(), GL_BGRA, GL_UNSIGNED_BYTE, data.data);

    // OpenGL counts rows from the bottom.
    const auto rowBytes = (size_t) (data.width * data.pixelStride);
    juce::HeapBlock<juce::uint8> row (rowBytes);

    // Swaps rows from the outside in; with 5 rows, 0 and 4 then 1 and 3 change places and row 2
    // stays.
    for (int i = 0; i < data.height / 2; ++i)
    {
        auto* a = data.getLinePointer (i);
        auto* b = data.getLinePointer (data.height - 1 - i);
        std::memcpy (row, a, rowBytes);
        std::memcpy (a, b, rowBytes);
        std::memcpy (b, row, rowBytes);
    }
}
} // namespace ScriptedDrawActions
} // namespace norvo
