#include "scripting/api/tests/HostedScriptSupport.h"

#include "codec/helpers/ValueTreeHelpers.h"
#include "engine/core/CompiledTypefaces.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/PoolKeys.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/interpreter/RootObject.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Mutator.h"
#include "tests/support/StubAudioProcessor.h"

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
using ScriptingApi::Engine;

// Runs the command over a file that holds the input and gives its standard output.
juce::MemoryBlock runOnFile (const juce::StringArray& command, const juce::MemoryBlock& input)
{
    const auto in = juce::File::createTempFile ("filter-in");
    in.replaceWithData (input.getData(), input.getSize());

    juce::ChildProcess p;
    auto arguments = command;
    arguments.add (in.getFullPathName());
    EXPECT_TRUE (p.start (arguments));

    juce::MemoryOutputStream out;
    char buffer[4096];

    for (;;)
    {
        const auto n = p.readProcessOutput (buffer, (int) sizeof (buffer));

        if (n <= 0)
            break;

        out.write (buffer, (size_t) n);
    }

    p.waitForProcessToFinish (10000);
    in.deleteFile();
    return out.getMemoryBlock();
}

class EngineToolsTest : public HostedScriptTest
{
};

TEST_F (EngineToolsTest, TextToolsAnswerAsTheirTablesSay)
{
    struct Case
    {
        const char* expression;
        const char* json;
    };

    const std::vector<Case> cases {
        { "Engine.intToHexString(255)", "\"ff\"" },
        { "Engine.intToHexString(-1)", "\"ffffffff\"" },
        { "Engine.intToHexString(0)", "\"0\"" },
        { "Engine.doubleToString(3.14159, 2)", "\"3.14\"" },
        { "Engine.doubleToString(1.0e21, 1)", "\"1000000000000000000000.0\"" },
        { "Engine.doubleToString(2.75, 0)", "\"3\"" },
        { "Engine.getRegexMatches(\"a1b22\", \"([a-z])([0-9]+)\")", "[\"a1\", \"a\", \"1\", \"b22\", \"b\", \"22\"]" },
        { "Engine.getRegexMatches(\"ab\", \"x*\")", "[\"\", \"\", \"\"]" },
        { "Engine.getRegexMatches(\"a-\", \"([a-z])(x)?\")", "[\"a\", \"a\", \"\"]" },
        { "Engine.matchesRegex(\"abc\", \"b\")", "true" },
        { "Engine.matchesRegex(\"abc\", \"^b\")", "false" },
        { "Engine.matchesRegex(\"abc\", \"(\")", "false" },
        { "Engine.getOS()", "\"LINUX\"" },
        { "Engine.getDeviceResolution()", "[0, 0, 1024, 768]" },
        { "Engine.isPlugin()", "true" },
        { "Engine.isNORVO()", "false" },
        // a call's result takes suffixes like any value
        { "Engine.getRegexMatches(\"a1b22\", \"[0-9]+\").length", "2" },
        { "Engine.getRegexMatches(\"a1b22\", \"[0-9]+\")[1]", "\"22\"" },
        { "Engine.getOS().toLowerCase().length", "5" },
    };

    auto& p = addScript();

    for (const auto& c : cases)
        EXPECT_EQ (juce::JSON::toString (eval (p, c.expression), true), c.json) << c.expression;
}

TEST_F (EngineToolsTest, RegexMatchesWithoutAMatchAreVoidAndABadPatternIsUndefined)
{
    EXPECT_TRUE (Engine::getRegexMatches ("abc", "[0-9]").isVoid());
    EXPECT_TRUE (Engine::getRegexMatches ("abc", "(").isUndefined());

    // An empty match at every place still ends: one per character and one at the end.
    const auto text = juce::String::repeatedString ("a", 1000);
    EXPECT_EQ (Engine::getRegexMatches (text, "b*").size(), 1001);
    EXPECT_EQ (Engine::getRegexMatches (juce::String::fromUTF8 ("\xc3\xa4\xc3\xb6"), "x*").size(), 3);
}

TEST_F (EngineToolsTest, JsonFilesStayInTheUserPresetFolder)
{
    auto& p = addScript();
    const auto presets = mc.project.getSubDirectory (FileHandlerBase::UserPresets);

    run (p, "Engine.dumpAsJSON({a: 1, list: [1, \"two\"], inner: {b: \"yes\"}}, \"sub/state.json\");");
    ASSERT_TRUE (presets.getChildFile ("sub/state.json").existsAsFile());
    EXPECT_EQ (juce::JSON::toString (eval (p, "Engine.loadFromJSON(\"sub/state.json\")"), true), "{\"a\": 1, \"list\": [1, \"two\"], \"inner\": {\"b\": \"yes\"}}");

    eval (p, "Engine.dumpAsJSON([1, 2], \"list.json\")");
    EXPECT_EQ (juce::JSON::toString (eval (p, "Engine.loadFromJSON(\"list.json\")"), true), "[1, 2]");

    // A text is no object: nothing is written.
    eval (p, "Engine.dumpAsJSON(\"text\", \"text.json\")");
    EXPECT_FALSE (presets.getChildFile ("text.json").exists());

    // A name that climbs out of the folder is refused, for writing and for reading.
    const auto outside = presets.getParentDirectory().getChildFile ("x.json");
    ASSERT_TRUE (outside.replaceWithText ("{\"secret\": 1}"));
    eval (p, "Engine.dumpAsJSON({a: 1}, \"../y.json\")");
    EXPECT_FALSE (presets.getParentDirectory().getChildFile ("y.json").exists());
    EXPECT_TRUE (eval (p, "Engine.loadFromJSON(\"../x.json\")").isVoid());
    EXPECT_TRUE (consoleHas ("../y.json lies outside the user-preset folder"));

    // A write that fails is reported.
    const auto blocked = presets.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file where a folder should be"));
    eval (p, "Engine.dumpAsJSON({a: 1}, \"blocked/z.json\")");
    EXPECT_TRUE (consoleHas ("Can't write " + blocked.getChildFile ("z.json").getFullPathName()));

    // Missing files, folders and broken JSON give void.
    ASSERT_TRUE (presets.getChildFile ("broken.json").replaceWithText ("{\"a\": "));
    for (const auto* name : { "missing.json", "sub", "broken.json" })
        EXPECT_TRUE (eval (p, juce::String ("Engine.loadFromJSON(\"") + name + "\")").isVoid()) << name;
}

TEST_F (EngineToolsTest, CompressedJsonIsZstdOfTheTextWithItsClosingZero)
{
    auto& p = addScript();
    const auto value = juce::JSON::parse ("{\"a\": 1, \"b\": [true, \"x\"], \"c\": 0.125}");
    const auto base64 = Engine (&p).compressJSON (value).toString();

    juce::MemoryBlock compressed;
    ASSERT_TRUE (compressed.fromBase64Encoding (base64));
    const auto plain = runOnFile ({ "zstd", "-q", "-d", "-c" }, compressed);
    const auto json = juce::JSON::toString (value, true, 15);
    ASSERT_EQ (plain.getSize(), json.getNumBytesAsUTF8() + 1);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) plain.getData(), (int) plain.getSize() - 1), json);
    EXPECT_EQ (plain[plain.getSize() - 1], 0);

    EXPECT_EQ (juce::JSON::toString (eval (p, "Engine.uncompressJSON(Engine.compressJSON({a: 1}))"), true), "{\"a\": 1}");

    for (const auto& text : { juce::String(), juce::String ("not compressed"), juce::String ("12.AAAA"), base64.dropLastCharacters (4) })
        EXPECT_TRUE (Engine::uncompressJSON (text).isUndefined()) << text;
}

TEST_F (EngineToolsTest, TreeTextsDecodeToXmlWhateverTheirPacking)
{
    juce::ValueTree tree ("Root");
    tree.setProperty ("name", "value", nullptr);
    tree.appendChild (juce::ValueTree ("Child"), nullptr);

    juce::MemoryOutputStream plain;
    tree.writeToStream (plain);
    const auto zstdBytes = runOnFile ({ "zstd", "-q", "-19", "-c" }, plain.getMemoryBlock());
    ASSERT_GT (zstdBytes.getSize(), 0u);

    const auto xml = tree.toXmlString();

    for (const auto& text : { valueTreeToBase64 (tree), zstdBytes.toBase64Encoding(), plain.getMemoryBlock().toBase64Encoding() })
        EXPECT_EQ (Engine::decodeBase64ValueTree (text), xml) << text;

    juce::Random r (7);
    juce::MemoryBlock noise (200);
    r.fillBitsRandomly (noise.getData(), noise.getSize());

    for (const auto& text : { juce::String ("random text"), juce::String(), noise.toBase64Encoding() })
        EXPECT_EQ (Engine::decodeBase64ValueTree (text), "") << text;
}

// The decoders read outside texts: mutated ones give their empty answers or a tree, never more.
TEST_F (EngineToolsTest, MalformedCodedTextsAreRefusedQuietly)
{
    juce::ValueTree tree ("Root");
    tree.setProperty ("name", juce::String::repeatedString ("ab", 50), nullptr);
    juce::MemoryOutputStream plain;
    tree.writeToStream (plain);

    auto& p = addScript();
    const auto compressedJson = eval (p, "Engine.compressJSON({a: [1, 2, 3], b: \"text\"})").toString();
    juce::MemoryBlock jsonBytes;
    ASSERT_TRUE (jsonBytes.fromBase64Encoding (compressedJson));

    brindle::test::Mutator mutator (64);
    const auto n = brindle::test::fuzzIterations (1500);

    for (int i = 0; i < n; ++i)
    {
        const auto tree64 = mutator.mutate (i % 2 == 0 ? plain.getMemoryBlock() : juce::MemoryBlock (valueTreeToBase64 (tree).toRawUTF8(), valueTreeToBase64 (tree).getNumBytesAsUTF8()));
        const auto treeText = i % 2 == 0 ? tree64.toBase64Encoding() : tree64.toString();
        const auto xml = Engine::decodeBase64ValueTree (treeText);
        EXPECT_TRUE (xml.isEmpty() || xml.startsWith ("<?xml")) << i;

        const auto json = Engine::uncompressJSON (mutator.mutate (jsonBytes).toBase64Encoding());
        EXPECT_TRUE (json.isUndefined() || json.isObject() || json.isArray() || json.isString() || json.isDouble() || json.isInt() || json.isBool() || json.isVoid()) << i;
    }
}

// A stereo file gives two buffers; they are copies, so writing into them leaves the pool as it
// was for every other user of the file.
TEST_F (EngineToolsTest, PooledAudioComesAsCopiesOfEachChannel)
{
    auto& pool = mc.project.getPoolCollection()->getAudioSampleBufferPool();
    juce::AudioBuffer<float> stereo (2, 64);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            stereo.setSample (c, i, (float) (c + 1) * 0.01f * (float) i);

    juce::MemoryBlock wav;
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (wav, false), 44100.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (stereo, 0, 64);
    }

    const auto file = mc.project.getSubDirectory (FileHandlerBase::AudioFiles).getChildFile ("stereo.wav");
    ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getSize()));

    auto& p = addScript();
    const auto reference = file.getFullPathName();
    run (p, "var b = Engine.loadAudioFileIntoBufferArray(\"" + reference + "\");");
    const auto buffers = eval (p, "b");
    ASSERT_EQ (buffers.size(), 2);

    for (int c = 0; c < 2; ++c)
    {
        auto* b = dynamic_cast<VariantBuffer*> (buffers[c].getObject());
        ASSERT_NE (b, nullptr);
        ASSERT_EQ (b->getSize(), 64);
        EXPECT_FLOAT_EQ (b->getReadPointer()[10], (float) (c + 1) * 0.1f);
    }

    run (p, "b[0][10] = 5.0;");
    const auto again = eval (p, "Engine.loadAudioFileIntoBufferArray(\"" + reference + "\")");
    EXPECT_FLOAT_EQ (dynamic_cast<VariantBuffer*> (again[0].getObject())->getReadPointer()[10], 0.1f);

    const PoolHelpers::Reference ref (mc, reference, FileHandlerBase::AudioFiles);
    const auto entry = pool.loadFromReference (ref, PoolHelpers::FindOrLoadWeak);
    ASSERT_TRUE (entry);
    EXPECT_FLOAT_EQ (entry.getData()->getSample (0, 10), 0.1f);

    EXPECT_EQ (eval (p, "Engine.loadAudioFilesIntoPool()"), juce::var (juce::Array<juce::var> { reference }));
    EXPECT_TRUE (eval (p, "Engine.loadAudioFileIntoBufferArray(\"{PROJECT_FOLDER}missing.wav\")").isVoid());
    EXPECT_TRUE (consoleHas ("Can't load audio file {PROJECT_FOLDER}missing.wav"));
}

// Clearing a pool empties what it loaded and tells its listeners; a rebuild empties it too and
// reads the embedded items again (none in this project), so nothing loaded from disk stays.
TEST_F (EngineToolsTest, ClearingAndRebuildingThePoolsEmptiesWhatTheyLoaded)
{
    auto& pool = mc.project.getPoolCollection()->getSampleMapPool();
    const auto folder = mc.project.getSubDirectory (FileHandlerBase::SampleMaps);
    folder.createDirectory();
    auto& p = addScript();

    // Events are not queued: a rebuild's read-back replaces its clearing's event.
    struct Listener : public PoolBase::Listener
    {
        void poolEventWithoutReference0() override { ++told; }
        void poolEventWithoutReference1() override { ++told; }
        int told = 0;
    };

    for (const char* call : { "Engine.clearSampleMapPool()", "Engine.rebuildCachedPools()" })
    {
        for (const char* name : { "A", "B" })
        {
            const auto file = folder.getChildFile (juce::String (name) + ".xml");
            ASSERT_TRUE (file.replaceWithText ("<samplemap ID=\"" + juce::String (name) + "\"/>"));
            ASSERT_TRUE (pool.loadFromReference (PoolHelpers::Reference (mc, file.getFullPathName(), FileHandlerBase::SampleMaps), PoolHelpers::FindOrLoadStrong));
        }

        ASSERT_EQ (pool.getNumLoadedFiles(), 2) << call;
        Listener l;
        pool.addListener (&l);
        run (p, juce::String (call) + ";");
        EXPECT_EQ (pool.getNumLoadedFiles(), 0) << call;
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return l.told > 0; })) << call;
        pool.removeListener (&l);
    }
}

// The image pool is compiled in: loading images into it reads the embedded items the id matches
// again, after a clear too, and tells the listeners once for the whole load.
TEST_F (EngineToolsTest, LoadingImagesIntoThePoolReadsTheEmbeddedOnesTheIdMatches)
{
    auto& pool = mc.project.getPoolCollection()->getImagePool();
    const auto folder = mc.project.getSubDirectory (FileHandlerBase::Images);
    folder.createDirectory();

    for (const char* name : { "knob.png", "knob_big.png", "logo.png" })
    {
        const auto file = folder.getChildFile (name);
        juce::Image image (juce::Image::ARGB, 4, 4, true);
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        out.flush();
        ASSERT_TRUE (pool.loadFromReference (PoolHelpers::Reference (mc, file.getFullPathName(), FileHandlerBase::Images), PoolHelpers::FindOrLoadStrong));
    }

    juce::MemoryBlock embedded;
    ASSERT_TRUE (pool.getDataProvider().writePool (new juce::MemoryOutputStream (embedded, false)).wasOk());
    ASSERT_TRUE (pool.getDataProvider().restorePool (new juce::MemoryInputStream (embedded, true)).wasOk());
    folder.deleteRecursively();

    // Embedded items are named as the product names them, inside the project folder.
    for (auto item : pool.getDataProvider().getMetadata())
        item.setProperty (PoolKeys::ID, PoolHelpers::Reference::projectFolderWildcard + juce::File (item[PoolKeys::ID].toString()).getFileName(), nullptr);

    // Instances share embedded images through the process-wide cache; without it the pool lists
    // what it read.
    pool.setUseSharedPool (false);

    auto& p = addScript();

    struct Listener : public PoolBase::Listener
    {
        void poolEventWithoutReference0() override { ++told; }
        int told = 0;
    };

    const struct
    {
        const char* id;
        int loaded;
    } cases[] = { { "*", 3 }, { "knob*", 2 }, { "logo.png", 1 }, { "{PROJECT_FOLDER}logo.png", 1 }, { "missing.png", 0 } };

    for (const auto& c : cases)
    {
        pool.clearData();
        brindle::test::runMessageLoopFor (50);
        Listener l;
        pool.addListener (&l);
        run (p, "Engine.loadImageIntoPool (\"" + juce::String (c.id) + "\");");
        EXPECT_EQ (pool.getNumLoadedFiles(), c.loaded) << c.id;
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return l.told > 0; })) << c.id;
        brindle::test::runMessageLoopFor (50);
        EXPECT_EQ (l.told, 1) << c.id;
        pool.removeListener (&l);
    }
}

// A run budget of 100 ms: a 250 ms loop finishes once the budget was moved by 200 ms, and a
// negative extension neither shortens nor wraps it.
TEST_F (EngineToolsTest, ExtendTimeOutMovesTheBudgetAndRefusesNegativeAmounts)
{
    auto& p = addScript ("function busy(ms) { var end = Date.getSystemTimeMs() + ms; while (Date.getSystemTimeMs() < end) {} return 1; }");
    auto& engine = *p.getScriptEngine();
    engine.maximumExecutionTime = juce::RelativeTime::milliseconds (100);

    struct Case
    {
        const char* statements;
        bool finishes;
    };

    const std::vector<Case> cases {
        { "busy(250);", false },
        { "Engine.extendTimeOut(200); busy(250);", true },
        { "Engine.extendTimeOut(-5); busy(50);", true },
        { "Engine.extendTimeOut(-100000); busy(50);", true },
    };

    for (const auto& c : cases)
    {
        const auto r = engine.execute (c.statements);
        EXPECT_EQ (r.wasOk(), c.finishes) << c.statements << ": " << r.getErrorMessage();
    }

    // The largest extensions on a running budget keep it in the future.
    engine.maximumExecutionTime = juce::RelativeTime::seconds (15.0);
    EXPECT_TRUE (engine.execute ("Engine.extendTimeOut(2147483647); Engine.extendTimeOut(2147483647); busy(20);").wasOk());
}

// Without a bank, single wavetable files give the names, hidden ones too, sorted by path
// without regard to case; an empty bank file beside them gives none.
TEST_F (EngineToolsTest, WavetableNamesComeFromSingleTableFiles)
{
    auto& p = addScript();
    ScriptingApi::Engine e (&p);
    EXPECT_TRUE (e.getWavetableList().isVoid()) << "no wavetable synthesiser";

    ASSERT_NE (addSineSynth (*mc.chain, "Wave"), nullptr);
    EXPECT_EQ (e.getWavetableList(), juce::var (juce::Array<juce::var>()));

    const auto audio = mc.project.getSubDirectory (FileHandlerBase::AudioFiles);

    for (const auto* name : { "b.nwt", "sub/A.nwt", ".hidden.nwt", "c.wav" })
        ASSERT_TRUE (audio.getChildFile (name).create());

    EXPECT_EQ (juce::JSON::toString (e.getWavetableList(), true), "[\".hidden\", \"b\", \"A\"]");

    ASSERT_TRUE (mc.project.getSubDirectory (FileHandlerBase::Samples).getChildFile ("wavetables.nwm").create());
    EXPECT_EQ (e.getWavetableList(), juce::var (juce::Array<juce::var>()));
}

// A bank file gives its own names in its order, from the current expansion before the project,
// and none when it was made for another product, is enciphered or is no bank at all.
TEST_F (EngineToolsTest, WavetableNamesComeFromTheBankWhenOneExists)
{
    auto& p = addScript();
    ScriptingApi::Engine e (&p);
    ASSERT_NE (addSineSynth (*mc.chain, "Wave"), nullptr);
    ASSERT_TRUE (mc.project.getSubDirectory (FileHandlerBase::AudioFiles).getChildFile ("single.nwt").create());

    const auto writeBank = [] (const juce::File& f, const juce::String& product, bool enciphered, juce::StringArray names) {
        juce::ValueTree bank ("WavetableBank");
        bank.setProperty ("ProductName", product, nullptr).setProperty ("Enciphered", enciphered, nullptr);

        for (const auto& n : names)
            bank.appendChild (juce::ValueTree ("Wavetable").setProperty ("ID", n, nullptr), nullptr);

        f.deleteFile();
        juce::FileOutputStream out (f);
        bank.writeToStream (out);
    };

    const auto projectBank = mc.project.getSubDirectory (FileHandlerBase::Samples).getChildFile ("wavetables.nwm");

    const auto own = Engine::getProductName();

    struct Case
    {
        const char* what;
        juce::String product;
        bool enciphered;
        const char* expected;
    };

    const Case cases[] = {
        { "own bank", own, false, "[\"Saw\", \"Bell\", \"Air\"]" },
        { "another product's", "Other", false, "[]" },
        { "enciphered, read without a key", own, true, "[]" },
    };

    for (const auto& c : cases)
    {
        writeBank (projectBank, c.product, c.enciphered, { "Saw", "Bell", "Air" });
        EXPECT_EQ (juce::JSON::toString (e.getWavetableList(), true), c.expected) << c.what;
    }

    ASSERT_TRUE (projectBank.replaceWithText ("not a bank\r\n"));
    EXPECT_EQ (juce::JSON::toString (e.getWavetableList(), true), "[]") << "no bank";

    writeBank (projectBank, own, false, { "Project" });
    brindle::test::TestFileHandler expansion (mc, mc.root.getChildFile ("expansion"));
    mc.currentExpansion = &expansion;
    EXPECT_EQ (juce::JSON::toString (e.getWavetableList(), true), "[\"Project\"]") << "the expansion has no bank";

    writeBank (expansion.getSubDirectory (FileHandlerBase::SampleMaps).getChildFile ("wavetables.nwm"), own, false, { "Own" });
    EXPECT_EQ (juce::JSON::toString (e.getWavetableList(), true), "[\"Own\"]") << "the expansion's bank";
    mc.currentExpansion = nullptr;
}

// The interface reads the font while it draws on the message thread: a script on another
// thread changes it there, one on the message thread at once.
TEST_F (EngineToolsTest, TheGlobalFontChangesOnTheMessageThread)
{
    auto& p = addScript();
    ScriptingApi::Engine e (&p);
    const auto before = mc.getGlobalFont().toString();

    std::thread script ([&e] { e.setGlobalFont ("Source Code Pro"); });
    script.join();
    EXPECT_EQ (mc.getGlobalFont().toString(), before);

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.getGlobalFont().toString() != before; }, 2000));
    EXPECT_EQ (mc.getGlobalFont().getHeight(), 14.0f);
    EXPECT_EQ (mc.getGlobalFont().getTypefaceName(), mc.getFontByName ("Source Code Pro", 14.0f).getTypefaceName());

    e.setGlobalFont ("");
    EXPECT_EQ (mc.getGlobalFont().getHeight(), 13.0f);
    EXPECT_EQ (mc.getGlobalFont().getTypefaceName(), juce::Font (CompiledTypefaces::getLatoRegular()).getTypefaceName());
}

TEST_F (EngineToolsTest, OnlyHttpAndHttpsAddressesOpen)
{
    struct Case
    {
        const char* url;
        bool opens;
    };

    const std::vector<Case> cases {
        { "https://brindle.audio/manual", true },
        { "http://example.com", true },
        { "HTTPS://example.com/x?y=1", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "smb://server/share", false },
        { "example.com", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Engine::isOpenableWebAddress (c.url), c.opens) << c.url;
}

// Without dialogs the box answers Cancel, and the answer arrives after the call has returned.
TEST_F (EngineToolsTest, TheYesNoAnswerArrivesLaterOnTheScriptingThread)
{
    auto& p = addScript ("reg answer = \"none\"; reg order = [];");
    run (p, "Engine.showYesNoWindow(\"Title\", \"Text\", function(ok) { answer = ok; order.push(\"answer\"); }); order.push(\"after\");");
    EXPECT_EQ (eval (p, "answer").toString(), "none");

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        return ! eval (p, "answer").isString();
    },
                                                     4000));

    const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
    EXPECT_FALSE ((bool) eval (p, "answer"));
    EXPECT_EQ (juce::JSON::toString (eval (p, "order"), true), "[\"after\", \"answer\"]");
}

// A box a script asks for is shown by a job on the message thread after the call returned. The
// module that asked, going meanwhile on another thread (as at the end of a job there), stays
// whole while the job shows its box and goes once the job ended.
TEST_F (EngineToolsTest, AModuleRetiredElsewhereWhileItsBoxIsShownGoesWhenTheBoxIsDone)
{
    auto* factory = mc.chain->getMidiProcessorChain().getFactoryType();
    std::unique_ptr<Processor> owned (factory->createProcessor (factory->getProcessorTypeIndex (MidiTypeIds::ScriptProcessor), "Asker"));
    auto& asker = dynamic_cast<JavascriptMidiProcessor&> (*owned);
    ASSERT_TRUE (ScriptChainTest::compile (asker).r.wasOk());
    run (asker, "Engine.showMessageBox(\"Title\", \"Text\", 0);");

    const juce::WeakReference<Processor> watched (owned.get());
    const auto isGone = [&watched] {
        bool gone = false;
        ModuleJobGate::whileNoJobLooksUp ([&] { gone = watched == nullptr; });
        return gone;
    };

    // The message loop goes on while the other thread retires it: a module that goes there may
    // wait on the message thread.
    int goneWhileShown = -1;
    mc.whileShowing = [&] {
        std::atomic<bool> retired { false };
        std::thread elsewhere ([&] {
            ModuleJobGate::retire (std::move (owned));
            retired = true;
        });
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&retired] { return retired.load(); }, 4000));
        elsewhere.join();
        goneWhileShown = isGone() ? 1 : 0;
    };

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return goneWhileShown >= 0; }, 4000));
    mc.whileShowing = nullptr;
    EXPECT_EQ (mc.messageWindows, juce::StringArray ("Title: Text"));
    EXPECT_EQ (goneWhileShown, 0) << "the module was deleted under the job that showed its box";
    EXPECT_TRUE (isGone()) << "the module goes when the job ended";
}

// A negative latency is refused: the host keeps the one it has.
TEST_F (EngineToolsTest, TheLatencyIsNeverNegative)
{
    struct PluginController : public SynthTestController,
                              public StubAudioProcessor
    {
    };

    PluginController plugin;
    ScriptingApi::Engine e (plugin.chain.get());

    for (const auto& [samples, reported] : std::vector<std::pair<int, int>> { { 44, 44 }, { -20, 44 }, { std::numeric_limits<int>::min(), 44 }, { 0, 0 } })
    {
        e.setLatencySamples (samples);
        EXPECT_EQ (e.getLatencySamples(), reported) << samples;
    }
}
} // namespace
} // namespace norvo::test
