/*
 * Turns shader code that a script names or hands over into an OpenGL fragment program and feeds
 * that program its uniforms whenever it is activated. The code comes from a file, whose includes
 * are merged into one list of lines, or from compressed Base64 text; both ways end in
 * compileRawCode, which keeps the plain code so that a changed definition can rebuild the program
 * from it. Uniforms take a second path: the script's side hands over complete sets under
 * uniformLock, and the render thread takes the latest one, adds the time and geometry values and
 * uploads them.
 */
#include "scripting/content/ScriptShader.h"

#include "base/SaturatingCast.h"
#include "codec/zstd/ZCompressor.h"
#include "base/Base64Text.h"
#include "engine/data/VariantBuffer.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/JavascriptProcessor.h"

namespace norvo::ScriptingObjects
{
namespace
{
using A = const juce::var*;

ScriptShader& self (ApiClass& c)
{
    // The cast is unchecked, so this is only for the functions the ScriptShader constructor
    // registers on itself.
    return static_cast<ScriptShader&> (c);
}

// A draw reads the uniforms on its own thread while the script may go on writing the array or
// buffer it passed in place, so the draw gets a copy of their numbers as they were when set.
juce::var numbersOf (const juce::var& value)
{
    if (auto* list = value.getArray())
    {
        juce::Array<juce::var> copy, numbers;

        for (const auto& element : SharedArrays::forWalk (*list, copy))
            numbers.add ((double) element);

        return numbers;
    }

    if (auto* samples = VariantBuffer::getBuffer (value))
    {
        VariantBuffer::Ptr copy (new VariantBuffer (samples->getSize()));
        copy->copyFrom (*samples);
        return juce::var (copy.get());
    }

    return value;
}

juce::String withExtension (const juce::String& name)
{
    // "blur" and "blur.glsl" both give "blur.glsl", so the include checks compare one spelling of
    // a file's name.
    return name.endsWith (".glsl") ? name : name + ".glsl";
}

juce::StringArray splitLines (const juce::String& text)
{
    // Line feeds, CR LF pairs and lone carriage returns all end a line; a closing break keeps
    // its empty last line, so rejoining gives the text back with line feeds.
    juce::StringArray lines;
    auto p = text.getCharPointer();
    auto start = p;

    while (! p.isEmpty())
    {
        const auto c = *p;

        if (c == '\n' || c == '\r')
        {
            // "a\r\nb\n" gives "a", "b" and an empty line: the pair counts as one break because
            // the line feed after a carriage return is skipped.
            lines.add (juce::String (start, p));
            ++p;

            if (c == '\r' && *p == '\n')
                ++p;

            start = p;
            continue;
        }

        ++p;
    }

    lines.add (juce::String (start, p));
    return lines;
}

bool isText (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c < 32 && c != '\n' && c != '\r' && c != '\t')
            return false;
    }

    return true;
}
} // namespace

//==============================================================================
ScriptShader::FileParser::FileParser (ScriptingApi::Content& c, const juce::String& name)
    : content (c), fileName (withExtension (name))
{
}

bool ScriptShader::FileParser::parse (juce::StringArray& lines)
{
    // Both lists belong to one run; leftovers from an earlier parse would make its files count as
    // already included.
    includeChain.clear();
    includedFiles.clear();
    return parseFile (fileName, lines);
}

// Calls itself for each include and replaces the include's line with that file's lines. A nested
// file that fails is reported and leaves an empty line, while the outer parse goes on; only a
// failure of the outermost file makes parse return false.
bool ScriptShader::FileParser::parseFile (const juce::String& name, juce::StringArray& lines)
{
    juce::String text;
    const auto r = JavascriptProcessor::loadExternalScript (name, text);

    // The loader answers an empty text for a file the project does not hold.
    if (r.failed() || text.isEmpty())
    {
        content.reportScriptError ("Shader file not found: " + name);
        return false;
    }

    // A binary file (control bytes) is not shader code.
    if (! isText (text))
    {
        content.reportScriptError ("Shader file is not text: " + name);
        return false;
    }

    lines = splitLines (text);
    // Listed only once it has loaded, so a file that failed is tried and reported again at its
    // next include.
    includedFiles.add (name);

    if (! text.contains ("#include"))
        return true;

    includeChain.add (name);

    for (int i = 0; i < lines.size(); ++i)
    {
        // Only a directive at the very start of a line is resolved; an indented one stays in the
        // code as it is.
        if (! lines[i].startsWith ("#include"))
            continue;

        auto includeText = lines[i].fromFirstOccurrenceOf ("#include", false, false).trim();

        if (includeText.startsWithChar ('"') || includeText.startsWithChar ('\''))
            includeText = includeText.substring (1);

        if (includeText.endsWithChar ('"') || includeText.endsWithChar ('\''))
            includeText = includeText.dropLastCharacters (1);

        const auto includeName = withExtension (includeText);
        juce::StringArray included;

        // The chain holds the files still being expanded, and they are in includedFiles too, so
        // this test must come first or a cycle would pass silently as a repeated include. If a
        // includes b and b includes a, the report reads "a.glsl -> b.glsl -> a.glsl".
        if (includeChain.contains (includeName))
        {
            auto chain = includeChain;
            chain.add (includeName);
            content.reportScriptError ("Cyclic include: " + chain.joinIntoString (" -> "));
        }
        else if (! includedFiles.contains (includeName))
        {
            parseFile (includeName, included);
        }

        lines.remove (i);
        // The extra empty line means there is always something to put in place of the directive,
        // also for a repeated or cyclic include. A file of 3 lines puts in 4 and moves i on by 3,
        // so the loop goes on after them; they had their own includes resolved by the nested call.
        included.add ({});
        lines.strings.insertArray (i, included.strings.begin(), included.size());
        i += included.size() - 1;
    }

    // Takes this file off the chain again, so that a sibling may name it without being reported as
    // a cycle. The early returns above come before it was added.
    includeChain.remove (includeChain.size() - 1);
    return true;
}

//==============================================================================
ScriptShader::ScriptShader (ScriptingApi::Content& c, const juce::String& fileName)
    : ConstScriptingObject (c.getOwningProcessor(), 11), content (&c)
{
    addConstant ("GL_ZERO", 0);
    addConstant ("GL_ONE", 1);
    addConstant ("GL_SRC_COLOR", 768);
    addConstant ("GL_ONE_MINUS_SRC_COLOR", 769);
    addConstant ("GL_DST_COLOR", 774);
    addConstant ("GL_ONE_MINUS_DST_COLOR", 775);
    addConstant ("GL_SRC_ALPHA", 770);
    addConstant ("GL_ONE_MINUS_SRC_ALPHA", 771);
    addConstant ("GL_DST_ALPHA", 772);
    addConstant ("GL_ONE_MINUS_DST_ALPHA", 773);
    addConstant ("GL_SRC_ALPHA_SATURATE", 776);

    // The defaults are GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA from the constants above, the usual
    // blend for colours that are not premultiplied.
    blendSource = 770;
    blendDestination = 771;

    addFunction ("setFragmentShader", 1, [] (ApiClass& o, A a) -> juce::var { self (o).setFragmentShader (a[0].toString()); return {}; });
    addFunction ("setUniformData", 2, [] (ApiClass& o, A a) -> juce::var { self (o).setUniformData (a[0].toString(), a[1]); return {}; });
    addFunction ("setBlendFunc", 3, [] (ApiClass& o, A a) -> juce::var { self (o).setBlendFunc ((bool) a[0], saturatingInt (a[1]), saturatingInt (a[2])); return {}; });
    addFunction ("fromBase64", 1, [] (ApiClass& o, A a) -> juce::var { self (o).fromBase64 (a[0].toString()); return {}; });
    addFunction ("toBase64", 0, [] (ApiClass& o, A) -> juce::var { return self (o).toBase64(); });
    addFunction ("getOpenGLStatistics", 0, [] (ApiClass& o, A) -> juce::var { return self (o).getOpenGLStatistics().clone(); });
    addFunction ("setEnableCachedBuffer", 1, [] (ApiClass& o, A a) -> juce::var { self (o).setEnableCachedBuffer ((bool) a[0]); return {}; });
    addFunction ("setPreprocessor", 2, [] (ApiClass& o, A a) -> juce::var { self (o).setPreprocessor (a[0].toString(), a[1]); return {}; });

    c.addScreenshotListener (this);

    if (fileName.isNotEmpty())
        setFragmentShader (fileName);
}

ScriptShader::~ScriptShader()
{
    if (auto* c = content.get())
        c->removeScreenshotListener (this);

    // From here on the weak references held by the activation callbacks give null, so a program
    // that outlives this object uploads nothing.
    masterReference.clear();
}

void ScriptShader::reportError (const juce::String& message) const
{
    if (auto* c = content.get())
        c->reportScriptError (message);
}

void ScriptShader::setFragmentShader (const juce::String& fileName)
{
    auto* c = content.get();

    if (c == nullptr)
        return;

    // The name is kept even when the parse fails; the code and program compiled last then stay in
    // use.
    shaderFileName = withExtension (fileName);
    juce::StringArray lines;

    if (FileParser (*c, fileName).parse (lines))
        compileRawCode (lines.joinIntoString ("\n"));
}

void ScriptShader::setUniformData (const juce::String& name, const juce::var& value)
{
    if (name.isEmpty())
        return;

    // uniformData keeps every uniform set so far, and each call hands over a copy of the whole
    // set. Several calls between two draws therefore lose nothing, though the render thread sees
    // only the last set.
    uniformData.set (name, numbersOf (value));
    auto copy = uniformData;

    {
        const juce::SpinLock::ScopedLockType sl (uniformLock);
        // Only the swap happens under the lock. The copy was made before it, and the set that
        // comes back is released after it, so the render thread never waits for an allocation.
        std::swap (copy, handedOverUniforms);
        uniformsChanged = true;
    }
}

void ScriptShader::fromBase64 (const juce::String& text)
{
    juce::MemoryBlock bytes;
    juce::String code;

    // The text is decoded first and expanded only if that worked; on either failure the current
    // shader stays as it was.
    if (! Base64Text::decode (text, bytes) || zstd::DefaultCompressor().expand (bytes, code).failed())
    {
        reportError ("fromBase64: the text is no compressed shader code");
        return;
    }

    compileRawCode (code);
}

juce::String ScriptShader::toBase64() const
{
    juce::MemoryBlock bytes;

    // Only the raw code is packed: includes are already merged into it, while the definitions and
    // the prologue are left out, since compileRawCode adds them again after fromBase64.
    if (zstd::DefaultCompressor().compress (rawCode, bytes).failed())
        return {};

    return Base64Text::encode (bytes.getData(), bytes.getSize());
}

void ScriptShader::setPreprocessor (const juce::String& name, const juce::var& value)
{
    if (name.isEmpty())
        preprocessorDefinitions.clear();
    else
        preprocessorDefinitions.set (name, value);

    // The argument is the member itself, which compileRawCode assigns to rawCode; a juce::String
    // allows that self-assignment.
    compileRawCode (rawCode);
}

juce::String ScriptShader::createFragmentProgram (const juce::String& processed)
{
    static const juce::String varyings ("varying  vec4 frontColour;"
                                        "varying  vec2 pixelPos;"
                                        "\n#define pixelAlpha frontColour.a\n");

    if (! processed.contains ("#version"))
        return varyings + processed;

    // GLSL wants the version directive before any declaration, so it moves above the varyings.
    // "#version 150\nvoid main()" becomes the version line, the varyings, a line with one space
    // and "void main()".
    const auto versionLine = processed.fromFirstOccurrenceOf ("#version", true, false).upToFirstOccurrenceOf ("\n", false, false);
    auto lines = splitLines (processed);

    for (auto& l : lines)
        if (l.startsWith ("#version"))
            l = " ";

    return versionLine + "\n" + varyings + lines.joinIntoString ("\n");
}

juce::String ScriptShader::createCacheName (const juce::String& processed)
{
    // Must give the same name as the graphics context's own hash, which the assertion in
    // compileRawCode compares. The arithmetic is unsigned so that long texts wrap around; "ab"
    // gives 97 * 101 + 98 = 9895, so "26a7_shader".
    juce::uint64 hash = 0;

    for (auto p = processed.getCharPointer(); ! p.isEmpty(); ++p)
        hash = hash * 101 + (juce::uint64) *p;

    return juce::String::toHexString ((juce::int64) hash) + "_shader";
}

void ScriptShader::compileRawCode (const juce::String& code)
{
    rawCode = code;
    processedCode = {};

    // Definitions go first so that the code after them can test and use them: SIZE with the value
    // 4 becomes "#define SIZE 4". They are part of the hashed text, so a changed definition also
    // gives another cache name.
    for (const auto& d : preprocessorDefinitions)
        processedCode << "#define " << d.name.toString() << " " << d.value.toString() << "\n";

    processedCode << prologue << rawCode;
    fragmentProgram = createFragmentProgram (processedCode);
    cacheName = createCacheName (processedCode);

    // The facility puts its own declarations before the code and keeps the program under the
    // hash of the text it was given; the program must be exactly ours (a version line cannot
    // follow declarations), so its text is replaced after construction, the name left as made.
    auto program = std::make_unique<juce::OpenGLGraphicsContextCustomShader> (processedCode);
    const_cast<juce::String&> (program->getFragmentShaderCode()) = fragmentProgram;
    jassert (juce::String::toHexString (processedCode.hashCode64()) + "_shader" == cacheName);

    // Each program keeps its own compile time, so the render thread reads nothing the script
    // thread writes.
    const auto compileTime = juce::Time::getMillisecondCounterHiRes();

    program->onShaderActivated = [weakThis = juce::WeakReference<ScriptShader> (this), compileTime] (juce::OpenGLShaderProgram& p) {
        if (auto* s = weakThis.get())
            s->onShaderActivated (p, compileTime);
    };

    ScriptShaderBase::setFragmentShader (std::move (program));
}

void ScriptShader::onShaderActivated (juce::OpenGLShaderProgram& program, double compileTime)
{
    // Runs while the program is the active one, which the glUniform calls need, as they write to
    // the active program.
    uploadUniforms (program, prepareUniforms (compileTime));
}

const juce::NamedValueSet& ScriptShader::prepareUniforms (double compileTime)
{
    // Render thread.
    {
        const juce::SpinLock::ScopedLockType sl (uniformLock);

        if (uniformsChanged)
        {
            // The flag keeps a later draw without new uniforms from swapping the older set back
            // in. The swap replaces the whole set, so the values below have to be written after
            // it, and they win over script uniforms of the same names.
            std::swap (renderUniforms, handedOverUniforms);
            uniformsChanged = false;
        }
    }

    const auto& r = renderState;
    // Seconds since this program was compiled, so 2500 ms give 2.5; each recompile starts again at
    // 0.
    const auto t = (float) (juce::Time::getMillisecondCounterHiRes() - compileTime) * 0.001f;
    renderUniforms.set ("iTime", (double) t);
    // The area's position is scaled before it is subtracted: a top-level x of 300 with an area x
    // of 100 at scale 2 gives 300 - 200 = 100.
    renderUniforms.set ("uOffset", juce::Array<juce::var> { (double) (r.topLevelArea.getX() - r.area.getX() * r.scaleFactor),
                                                            (double) (r.topLevelArea.getY() - r.area.getY() * r.scaleFactor) });
    // The size is not multiplied by the scale factor, which the shader gets separately as uScale.
    renderUniforms.set ("iResolution", juce::Array<juce::var> { (double) r.area.getWidth(), (double) r.area.getHeight(), 1.0 });
    renderUniforms.set ("uScale", (double) r.scaleFactor);
    return renderUniforms;
}

void ScriptShader::uploadUniforms (juce::OpenGLShaderProgram& program, const juce::NamedValueSet& uniforms)
{
    using namespace juce::gl;

    for (const auto& u : uniforms)
    {
        const auto location = glGetUniformLocation (program.getProgramID(), u.name.toString().toRawUTF8());

        // GL answers -1 for a name the linked program does not use, also when the compiler dropped
        // the uniform, so such values are skipped.
        if (location < 0)
            continue;

        const auto& v = u.value;

        if (auto* a = v.getArray())
        {
            float f[4] = {};

            for (int i = 0; i < juce::jmin (4, a->size()); ++i)
                f[i] = (float) (double) a->getReference (i);

            // The array's length picks the vector type: 2, 3 or 4 numbers go to a vec2, vec3 or
            // vec4, and other lengths upload nothing.
            if (a->size() == 2)
                glUniform2f (location, f[0], f[1]);
            else if (a->size() == 3)
                glUniform3f (location, f[0], f[1], f[2]);
            else if (a->size() == 4)
                glUniform4f (location, f[0], f[1], f[2], f[3]);
        }
        else if (v.isDouble())
        {
            // The value's own type picks the call, and GL checks it against the declaration: a
            // float uniform needs a double here, while whole numbers go out as int below.
            glUniform1f (location, (float) (double) v);
        }
        else if (v.isInt() || v.isInt64())
        {
            glUniform1i (location, (GLint) saturatingInt (v));
        }
        else if (auto* b = dynamic_cast<VariantBuffer*> (v.getObject()); b != nullptr && b->getSize() > 0)
        {
            // A buffer fills a float array uniform from its first element; GL ignores values
            // beyond the declared array length.
            glUniform1fv (location, b->getSize(), b->getReadPointer());
        }
    }
}
} // namespace norvo::ScriptingObjects
