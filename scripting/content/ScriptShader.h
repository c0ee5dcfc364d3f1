#pragma once

#include "scripting/content/graphics/ScriptShaderBase.h"
#include "norvoscript/ScriptingObject.h"

namespace norvo::ScriptingObjects
{
/** "ScriptShader": a GLSL fragment program that an interface script fills panel areas with. Its
    code comes from the project's ".glsl" files with their includes resolved, or from a
    compressed text; preprocessor definitions and a prologue of the uniforms go in front of it.

    The script thread sets code, definitions and uniforms; the render thread fills. The script
    hands its uniforms over as a copy under a spin lock that the render thread takes per fill,
    so neither waits on the other's work. */
class ScriptShader : public ConstScriptingObject,
                     public ScriptShaderBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptShader>;

    /** Registers with the content as a screenshot listener; a name loads that file. */
    ScriptShader (ScriptingApi::Content& content, const juce::String& fileName);
    ~ScriptShader() override;

    juce::Identifier getObjectName() const override { return "ScriptShader"; }

    /** Loads the file (".glsl" added when missing) with its includes and compiles it. A missing
        file, or one that is not text, is reported and the program stays as it was. */
    void setFragmentShader (const juce::String& fileName);

    /** Script thread: an array or buffer is kept as a copy of its numbers, which draws read. */
    void setUniformData (const juce::String& name, const juce::var& value);

    /** Decodes the MemoryBlock base-64 form of zstd-compressed code and compiles it; a text that
        does not decode, or does not expand, is reported and changes nothing. */
    void fromBase64 (const juce::String& text);
    juce::String toBase64() const;

    /** An empty name removes every definition. Recompiles. */
    void setPreprocessor (const juce::String& name, const juce::var& value);

    /** Builds the program from the definitions, the prologue and the code, and hands it to the
        drawing side. Script thread. */
    void compileRawCode (const juce::String& code);

    /** Refreshes "iTime", "uOffset", "iResolution" and "uScale" in the handed-over uniforms and
        uploads them all. Render thread: takes only the uniforms' spin lock. */
    void onShaderActivated (juce::OpenGLShaderProgram& program, double compileTime);

    /** The uniforms of one fill: the script's latest, with the four refreshed from the render
        state and the seconds since the compile at compileTime. Render thread. */
    const juce::NamedValueSet& prepareUniforms (double compileTime);

    /** Arrays of 2, 3 and 4 numbers as vectors, doubles as floats, ints as ints; other values
        are skipped. In the context that runs the program. */
    static void uploadUniforms (juce::OpenGLShaderProgram& program, const juce::NamedValueSet& uniforms);

    const juce::String& getRawCode() const noexcept { return rawCode; }
    const juce::String& getProcessedCode() const noexcept { return processedCode; }

    /** The text the GL compiler gets and the name the context keeps the program under. */
    const juce::String& getFragmentProgram() const noexcept { return fragmentProgram; }
    const juce::String& getCacheName() const noexcept { return cacheName; }

    /** The program text for processed code: a "#version" line goes first. */
    static juce::String createFragmentProgram (const juce::String& processedCode);

    /** The hex text of the code's 64-bit hash (hash * 101 + code point), then "_shader". */
    static juce::String createCacheName (const juce::String& processedCode);

    static inline const juce::String prologue { "uniform float uScale;"
                                                "uniform float iTime;"
                                                "uniform vec2 iMouse;"
                                                "uniform vec2 uOffset;"
                                                "uniform vec3 iResolution;"
                                                "vec2 _gl_fc()"
                                                "{"
                                                "vec2 p = vec2(pixelPos.x + uOffset.x,"
                                                "\tpixelPos.y + uOffset.y) / uScale;"
                                                "p.y = iResolution.y - p.y;"
                                                "return p;"
                                                "}"
                                                "\n#define fragCoord _gl_fc()\n"
                                                "#define fragColor gl_FragColor\n" };

    /** Reads a shader file and the files it includes, in place of their "#include" lines. Each
        file goes in once: a later include of a file already read leaves its line empty, as an
        include guard would, so the code grows with the number of files, not with the paths to
        them. */
    struct FileParser
    {
        FileParser (ScriptingApi::Content& content, const juce::String& fileName);

        /** The lines; false when the file is missing or not text (reported). */
        bool parse (juce::StringArray& lines);

        ScriptingApi::Content& content;
        juce::String fileName;

    private:
        bool parseFile (const juce::String& name, juce::StringArray& lines);

        juce::StringArray includeChain, includedFiles;
    };

private:
    void reportError (const juce::String& message) const;

    juce::WeakReference<ScriptingApi::Content> content;
    juce::String rawCode, processedCode, fragmentProgram, cacheName, shaderFileName;
    juce::NamedValueSet uniformData, preprocessorDefinitions;

    // The script's uniforms as the render thread takes them: swapped in and out under the lock,
    // so neither side copies or frees while holding it.
    juce::SpinLock uniformLock;
    juce::NamedValueSet handedOverUniforms;
    bool uniformsChanged = false;
    juce::NamedValueSet renderUniforms;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptShader)
};
} // namespace norvo::ScriptingObjects
