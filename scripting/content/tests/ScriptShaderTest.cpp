/*
 * Checks how shader source becomes a fragment program and how a script's uniform values reach the
 * renderer. Most source tests write files into a temporary folder, create a shader by name and
 * compare the merged code, while others pass code straight to compileRawCode. Includes are merged
 * into the raw code first; definitions and the prologue then make the processed code, from which
 * both the cache name and the final program derive. The uniform tests call prepareUniforms as a
 * render thread would, partly while a second thread keeps setting values.
 */
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/content/ScriptShader.h"
#include "scripting/content/tests/GraphicsTestSupport.h"
#include "engine/data/VariantBuffer.h"

#include <thread>

namespace norvo::test
{
namespace
{
using ScriptingObjects::ScriptShader;

// Expected in front of the processed code in the fragment program. It is compared character by
// character, so the double blanks matter.
const juce::String varyings ("varying  vec4 frontColour;varying  vec2 pixelPos;\n#define pixelAlpha frontColour.a\n");

// Shader files in a folder of their own, served as the project's embedded scripts.
class ScriptShaderTest : public GraphicsTest
{
protected:
    ScriptShaderTest()
    {
        folder.createDirectory();
        // The source is set for the class and not for one processor, so it outlasts this object
        // unless it is removed. The lambda keeps its own copy of the folder's path. A file that
        // does not exist yields an empty text, which the tests below expect to be reported as not
        // found.
        JavascriptProcessor::setEmbeddedScriptSource ([f = folder] (const juce::String& name) {
            const auto file = f.getChildFile (name);
            return file.existsAsFile() ? file.loadFileAsString() : juce::String();
        });
        init ("");
    }

    ~ScriptShaderTest() override
    {
        // Removed before the folder is deleted, so that later tests do not go on reading from it.
        JavascriptProcessor::setEmbeddedScriptSource ({});
        folder.deleteRecursively();
    }

    // The null line ending makes JUCE write the text's breaks unchanged, which the carriage return
    // check depends on.
    void write (const juce::String& name, const juce::String& text) { ASSERT_TRUE (folder.getChildFile (name).replaceWithText (text, false, false, nullptr)); }

    // Without a name the shader starts with no file, and the test supplies the code through
    // compileRawCode or fromBase64.
    ScriptShader::Ptr create (const juce::String& name = {}) { return new ScriptShader (content (*processor), name); }

    // This just picks an unused path; the constructor turns it into a folder.
    juce::File folder { juce::File::createTempFile ("shaders") };
};
} // namespace

TEST_F (ScriptShaderTest, ANameWithOrWithoutItsExtensionLoadsTheSameFile)
{
    write ("glow.glsl", "void main()\n{\n}");
    const auto plain = create ("glow");
    const auto withExtension = create ("glow.glsl");

    EXPECT_EQ (plain->getRawCode(), "void main()\n{\n}");
    EXPECT_EQ (withExtension->getRawCode(), plain->getRawCode());
    EXPECT_TRUE (plain->compilePending.load());

    // Through the content, as a script makes it.
    const auto made = evaluateWith (*processor, juce::var (&content (*processor)), "h.createShader(\"glow\")");
    auto* fromScript = dynamic_cast<ScriptShader*> (made.getObject());
    ASSERT_NE (fromScript, nullptr);
    EXPECT_EQ (fromScript->getRawCode(), plain->getRawCode());
    EXPECT_EQ (fromScript->getObjectName().toString(), "ScriptShader");
}

TEST_F (ScriptShaderTest, IncludeLinesInTheirFourFormsInsertTheFileAndOneEmptyLine)
{
    write ("a.glsl", "float a1;\nfloat a2;");

    for (const auto* line : { "#include a", "#include a.glsl", "#include 'a'", "#include \"a\"", "#include   \"a.glsl\"  " })
    {
        write ("main.glsl", juce::String ("float x;\n") + line + "\nfloat y;");
        // The file's text takes the place of the directive and is followed by a break. Together
        // with the break that ended the directive's own line, this makes the empty line before
        // "float y;".
        EXPECT_EQ (create ("main")->getRawCode(), "float x;\nfloat a1;\nfloat a2;\n\nfloat y;") << line;
    }

    // Only a line that starts with the directive is one.
    write ("main.glsl", "  #include a\nfloat z; // #include a");
    // Neither an indented directive nor one behind other code is replaced, so the text comes back
    // unchanged.
    EXPECT_EQ (create ("main")->getRawCode(), "  #include a\nfloat z; // #include a");

    // Carriage returns go, a closing break stays.
    write ("main.glsl", "float x;\r\nfloat y;\rfloat z;\r\n");
    EXPECT_EQ (create ("main")->getRawCode(), "float x;\nfloat y;\nfloat z;\n");

    // Nested includes are resolved first.
    write ("b.glsl", "#include a\nfloat b;");
    write ("main.glsl", "#include b\nfloat m;");
    // b first becomes a's two lines, an empty line and "float b;". That whole text then goes into
    // main, followed by an empty line of its own.
    EXPECT_EQ (create ("main")->getRawCode(), "float a1;\nfloat a2;\n\nfloat b;\n\nfloat m;");
}

TEST_F (ScriptShaderTest, AnIncludeCycleIsReportedOnceAndItsLineLeftEmpty)
{
    write ("a.glsl", "#include b\nfloat a;");
    write ("b.glsl", "#include \"a\"\nfloat b;");

    const auto shader = create ("a");
    // a includes b, whose include of a closes the cycle and is replaced by nothing. That leaves
    // "\nfloat b;" for b, and a adds its empty line and "float a;" after it.
    EXPECT_EQ (shader->getRawCode(), "\nfloat b;\n\nfloat a;");
    EXPECT_TRUE (consoleShows ("Cyclic include: a.glsl -> b.glsl -> a.glsl"));

    write ("self.glsl", "#include self\nfloat s;");
    EXPECT_EQ (create ("self")->getRawCode(), "\nfloat s;");
    EXPECT_TRUE (consoleShows ("Cyclic include: self.glsl -> self.glsl"));
}

// Each level includes the next one twice: read at every place it is named, the leaf would be
// read 2^16 times.
TEST_F (ScriptShaderTest, AFileIncludedAgainGoesInOnceAndLeavesItsLineEmpty)
{
    constexpr int levels = 16;

    // The two includes are spelled differently, so a repeat has to be recognised by the file meant
    // and not by the text of the line.
    for (int i = 0; i < levels; ++i)
        write ("l" + juce::String (i) + ".glsl", "#include l" + juce::String (i + 1) + "\n#include \"l" + juce::String (i + 1) + ".glsl\"\nfloat l" + juce::String (i) + ";");

    write ("l" + juce::String (levels) + ".glsl", "float leaf;");

    juce::String expected ("float leaf;");

    // Built from the innermost level outwards. Each level adds three breaks: one after the
    // inserted text, one that ended the first include line and one that ended the second, now
    // empty, line. With the leaf inside l15 this gives "float leaf;\n\n\nfloat l15;".
    for (int i = levels; --i >= 0;)
        expected << "\n\n\nfloat l" << i << ";";

    const auto code = create ("l0")->getRawCode();
    EXPECT_EQ (code.length(), expected.length());
    // Compared with == and not with EXPECT_EQ, so that a failure prints the first 200 characters
    // in place of the whole text.
    EXPECT_TRUE (code == expected) << code.substring (0, 200);

    // Beside another file's include of it, too.
    write ("a.glsl", "float a1;");
    write ("b.glsl", "#include a\nfloat b;");
    write ("main.glsl", "#include a\n#include b\nfloat m;");
    // main has already taken in a, so the include inside b leaves an empty line. The three breaks
    // before "float b;" are the one after a's text, the end of main's first line and the end of
    // b's emptied line.
    EXPECT_EQ (create ("main")->getRawCode(), "float a1;\n\n\nfloat b;\n\nfloat m;");
}

TEST_F (ScriptShaderTest, MissingOrBinaryFilesAreReportedAndKeepTheProgramThatWasThere)
{
    write ("good.glsl", "void main() {}");
    // The control characters 1 and 2 are what keep this file from counting as text.
    write ("binary.glsl", juce::String::charToString (1) + "ELF" + juce::String::charToString (2));
    const auto shader = create ("good");
    const auto name = shader->getCacheName();

    shader->setFragmentShader ("missing");
    EXPECT_TRUE (consoleShows ("Shader file not found: missing.glsl"));
    shader->setFragmentShader ("binary");
    EXPECT_TRUE (consoleShows ("Shader file is not text: binary.glsl"));
    EXPECT_EQ (shader->getRawCode(), "void main() {}");
    // The cache name follows from the code, so a failed load must leave both as they were.
    EXPECT_EQ (shader->getCacheName(), name);

    // A missing include leaves its one empty line.
    write ("main.glsl", "#include nothere\nfloat m;");
    // Unlike a missing main file, a missing include does not stop the load: the rest of the file
    // is still used.
    EXPECT_EQ (create ("main")->getRawCode(), "\nfloat m;");
    EXPECT_TRUE (consoleShows ("Shader file not found: nothere.glsl"));
}

TEST_F (ScriptShaderTest, DefinitionsComeFirstThenThePrologueAndAVersionLineIsHoisted)
{
    const auto shader = create();
    shader->setPreprocessor ("A", 1);
    shader->setPreprocessor ("B", "x");
    shader->compileRawCode ("void main() {}");

    // Definitions stand in the order they were first set, ahead of the prologue, so they also
    // apply to the prologue's text.
    EXPECT_EQ (shader->getProcessedCode(), "#define A 1\n#define B x\n" + ScriptShader::prologue + "void main() {}");
    EXPECT_EQ (shader->getFragmentProgram(), varyings + shader->getProcessedCode());
    EXPECT_TRUE (ScriptShader::prologue.startsWith ("uniform float uScale;uniform float iTime;"));
    EXPECT_TRUE (ScriptShader::prologue.endsWith ("}\n#define fragCoord _gl_fc()\n#define fragColor gl_FragColor\n"));

    // A definition set again keeps its place; an empty name clears them all and recompiles.
    shader->setPreprocessor ("A", 2);
    EXPECT_TRUE (shader->getProcessedCode().startsWith ("#define A 2\n#define B x\n"));
    shader->setPreprocessor ("", {});
    // There is no call to compileRawCode in between, so clearing the definitions has rebuilt the
    // code by itself.
    EXPECT_EQ (shader->getProcessedCode(), ScriptShader::prologue + "void main() {}");

    shader->compileRawCode ("float a;\n#version 330\nvoid main() {}");
    const auto program = shader->getFragmentProgram();
    // GLSL wants the version directive before any other code, so it has to move above the varyings
    // as well as the prologue. A single blank stays on its old line, which keeps the lines after
    // it in place.
    EXPECT_TRUE (program.startsWith ("#version 330\n" + varyings)) << program;
    EXPECT_TRUE (program.endsWith ("float a;\n \nvoid main() {}")) << program;
    // Equal first and last positions mean that the directive was moved and not copied.
    EXPECT_EQ (program.indexOf ("#version"), program.lastIndexOf ("#version"));
}

TEST_F (ScriptShaderTest, TheCacheNameIsTheHexHashOfTheProcessedCode)
{
    // 'a' * 101 + 'b' = 9895.
    EXPECT_EQ (ScriptShader::createCacheName ("ab"), "26a7_shader");
    EXPECT_EQ (ScriptShader::createCacheName (""), "0_shader");

    const auto first = create(), second = create(), other = create();
    first->compileRawCode ("void main() {}");
    second->compileRawCode ("void main() {}");
    // Differs from the other two by one blank between the braces, which is enough for another
    // name.
    other->compileRawCode ("void main() { }");
    EXPECT_EQ (first->getCacheName(), second->getCacheName());
    EXPECT_NE (first->getCacheName(), other->getCacheName());
    // The hash covers the processed code, so definitions count towards the name as well as the raw
    // code.
    EXPECT_EQ (first->getCacheName(), ScriptShader::createCacheName (first->getProcessedCode()));
}

TEST_F (ScriptShaderTest, CompressedCodeRoundTripsAndBadTextChangesNothing)
{
    write ("a.glsl", "float a;");
    write ("main.glsl", "#include a\nvoid main() {}");
    const auto source = create ("main");
    const auto text = source->toBase64();

    const auto copy = create();
    copy->fromBase64 (text);
    // The raw code already holds the included file's text, so the round trip carries the merged
    // code and not the directive.
    EXPECT_EQ (copy->getRawCode(), source->getRawCode());
    EXPECT_EQ (copy->getCacheName(), source->getCacheName());

    for (const auto* bad : { "no base 64", "12.abc", "" })
    {
        copy->fromBase64 (bad);
        // The shader still holds the code from the good text, so a rejected text must leave it
        // alone in each round.
        EXPECT_EQ (copy->getRawCode(), source->getRawCode()) << bad;
    }

    EXPECT_TRUE (consoleShows ("fromBase64: the text is no compressed shader code"));
}

TEST_F (ScriptShaderTest, EachFillRefreshesTheFourUniformsOverTheScriptsValues)
{
    const auto shader = create();
    shader->compileRawCode ("void main() {}");
    shader->setUniformData ("iTime", 100.0);
    shader->setUniformData ("level", 3);
    // Two rectangles and a scale factor. The expectations below use the first one's position, the
    // second one's position and size, and the factor 2.
    shader->renderState = { { -10.0f, -20.0f, 400.0f, 300.0f }, { 5.0f, 6.0f, 40.0f, 30.0f }, 2.0f };

    // The argument is the start time in milliseconds on the same counter. A start 1500 ms ago
    // gives an iTime of 1.5, with half a second of tolerance for a slow machine, and it must win
    // over the 100 set by the script.
    const auto& u = shader->prepareUniforms (juce::Time::getMillisecondCounterHiRes() - 1500.0);
    EXPECT_NEAR ((double) u["iTime"], 1.5, 0.5) << "seconds since the compile, not the script's value";
    EXPECT_EQ ((int) u["level"], 3);
    EXPECT_TRUE (u["level"].isInt());

    const auto* offset = u["uOffset"].getArray();
    ASSERT_NE (offset, nullptr);
    ASSERT_EQ (offset->size(), 2);
    // The second rectangle's position is scaled before it is subtracted: -10 - 5 * 2 = -20, and
    // for y -20 - 6 * 2 = -32.
    EXPECT_DOUBLE_EQ ((double) (*offset)[0], -10.0 - 5.0 * 2.0);
    EXPECT_DOUBLE_EQ ((double) (*offset)[1], -20.0 - 6.0 * 2.0);

    const auto* resolution = u["iResolution"].getArray();
    ASSERT_NE (resolution, nullptr);
    // The size is taken unscaled, 40 by 30 despite the factor 2, with 1 as the third number.
    EXPECT_EQ (*resolution, juce::Array<juce::var> (40.0, 30.0, 1.0));
    EXPECT_DOUBLE_EQ ((double) u["uScale"], 2.0);
}

TEST_F (ScriptShaderTest, UniformsSetOnTheScriptThreadArriveWholeAtTheRenderThread)
{
    const auto shader = create();
    shader->compileRawCode ("void main() {}");
    constexpr int last = 2000;

    std::thread scriptThread ([&] {
        for (int i = 0; i <= last; ++i)
        {
            shader->setUniformData ("counter", i);
            // Set in a separate call after the counter, so a fill may see the new counter with the
            // previous pair. The test therefore compares the pair's two numbers with each other
            // and not with the counter.
            shader->setUniformData ("pair", juce::Array<juce::var> (i, i));
        }
    });

    // The render side sees every value rise and a pair never torn.
    int seen = -1;
    bool ordered = true, whole = true;
    const auto start = juce::Time::getMillisecondCounter();

    // The limit of ten seconds keeps the test from hanging if the last value never arrives.
    while (seen < last && juce::Time::getMillisecondCounter() - start < 10000)
    {
        const auto& u = shader->prepareUniforms (0.0);

        // Fills may run before the script thread has set anything, and such a fill has no counter
        // to check.
        if (! u.contains ("counter"))
            continue;

        const auto value = (int) u["counter"];
        // The same value may be seen several times and values may be skipped, but none may go
        // back.
        ordered = ordered && value >= seen;
        seen = value;

        if (const auto* pair = u["pair"].getArray())
            whole = whole && (int) (*pair)[0] == (int) (*pair)[1];
    }

    // Joined before the last fill, so that every set has finished and the final counter must be
    // 2000.
    scriptThread.join();
    const auto& u = shader->prepareUniforms (0.0);
    EXPECT_EQ ((int) u["counter"], last);
    EXPECT_TRUE (ordered);
    EXPECT_TRUE (whole);
}

// A fill reads the numbers of an array or a buffer as they were when the script set the uniform:
// the script goes on writing the one it passed in place meanwhile, which a fill must not read.
TEST_F (ScriptShaderTest, AFillReadsTheNumbersTheScriptSetNotItsLaterWritesIntoThem)
{
    const auto shader = create();
    shader->compileRawCode ("void main() {}");

    // Copies of a juce::var share one array, so a uniform that merely kept the var would see the
    // writes made through getArray below.
    const juce::var pair (juce::Array<juce::var> { 1, 2.5 });
    VariantBuffer::Ptr samples (new VariantBuffer (3));
    samples->setSample (1, 0.5f);

    shader->setUniformData ("pair", pair);
    shader->setUniformData ("samples", juce::var (samples.get()));

    // These writes come after the set. A fill that read the shared array would give 7, 2.5 and 3
    // in place of 1 and 2.5.
    pair.getArray()->set (0, 7);
    pair.getArray()->add (3);
    samples->setSample (1, 0.75f);

    const auto& u = shader->prepareUniforms (0.0);
    const auto* numbers = u["pair"].getArray();
    ASSERT_NE (numbers, nullptr);
    EXPECT_EQ (*numbers, juce::Array<juce::var> (1.0, 2.5));

    const auto* copied = VariantBuffer::getBuffer (u["samples"]);
    ASSERT_NE (copied, nullptr);
    ASSERT_EQ (copied->getSize(), 3);
    // The sample as it was at the set, 0.5, and not the 0.75 written into the same buffer
    // afterwards.
    EXPECT_EQ (copied->getReadPointer()[1], 0.5f);
}

// The script's thread writes the array it set in place while the render thread fills: each fill
// reads the numbers of one set, and the last fill the last set.
TEST_F (ScriptShaderTest, AnArrayWrittenInPlaceOnTheScriptThreadWhileTheRenderThreadFillsArrivesAsSet)
{
    const auto shader = create();
    shader->compileRawCode ("void main() {}");
    constexpr int last = 2000;
    const juce::var pair (juce::Array<juce::var> { 0, 0 });
    std::atomic<bool> done { false };

    std::thread scriptThread ([&] {
        for (int i = 0; i <= last; ++i)
        {
            pair.getArray()->set (0, i);
            pair.getArray()->set (1, i);
            shader->setUniformData ("pair", pair);
            // Spoils the script's array right after the set. A fill that read it directly could
            // find -1 beside i, and the comparison of the two numbers would show it.
            pair.getArray()->set (0, -1);
        }

        // Raised after the last set, so the loop below keeps filling for as long as the script
        // thread writes.
        done = true;
    });

    bool whole = true;

    while (! done)
        if (const auto* numbers = shader->prepareUniforms (0.0)["pair"].getArray(); numbers != nullptr && numbers->size() == 2)
            whole = whole && (double) (*numbers)[0] == (double) (*numbers)[1];

    scriptThread.join();
    // After the join the script's own array holds -1 and 2000, so finding 2000 twice shows that
    // this fill used the numbers taken at the last set.
    const auto* numbers = shader->prepareUniforms (0.0)["pair"].getArray();
    ASSERT_NE (numbers, nullptr);
    EXPECT_EQ (*numbers, juce::Array<juce::var> ((double) last, (double) last));
    EXPECT_TRUE (whole);
}
} // namespace norvo::test
