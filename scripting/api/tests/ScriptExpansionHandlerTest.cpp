#include "engine/resources/ExpansionHandler.h"
#include "engine/resources/ExpansionKeys.h"
#include "engine/resources/tests/ExpansionPackageFixture.h"
#include "engine/resources/tests/PoolTestSupport.h"
#include "scripting/api/ScriptExpansionHandler.h"
#include "tests/support/ReleasedWhileATickRuns.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <limits>
#include <thread>

namespace norvo::test
{
namespace
{
/** An instance with a project below a temporary folder and an expansion handler, as the
    plug-in's: the script objects reach both through the controller. */
class ExpansionHost : public SynthTestController,
                      public brindle::test::TestResourceHost
{
public:
    ExpansionHost()
    {
        project = &files;
        expansions.setExpansionType<Expansion>();
    }

    ~ExpansionHost() override { root.deleteRecursively(); }

    ExpansionHandler* getExpansionHandler() override { return &expansions; }
    juce::File getExpansionFolder() override { return expansions.getExpansionFolder(); }

    brindle::test::ScratchHome home;
    juce::File root { juce::File::createTempFile ("script-expansions") };
    brindle::test::TestFileHandler files { *this, root };
    ExpansionHandler expansions { *this, *this };
};

/** Holds a started installation on its thread until the test lets it go (5 s at most): the
    install state's 300 ms timer then ticks while the installation runs. Listeners hear the start
    in the order they were added, so the install state, added first, has reported it. */
struct InstallationGate : public ExpansionHandler::Listener
{
    void expansionInstallStarted (const juce::File&, const juce::File&, const juce::File&) override
    {
        for (int i = 0; i < 500 && ! open.load(); ++i)
            juce::Thread::sleep (10);
    }

    void expansionInstalled (Expansion*) override { installed.store (true); }

    std::atomic<bool> open { false }, installed { false };
};

class ScriptExpansionHandlerTest : private ScriptModuleTypesRegistered,
                                   public ::testing::Test
{
protected:
    ScriptExpansionHandlerTest()
    {
        mc.prepareToPlay (44100.0, 512);
        source.createDirectory();
        samples.createDirectory();
    }

    ~ScriptExpansionHandlerTest() override
    {
        mc.expansions.removeListener (&gate);

        if (auto* t = mc.getScriptingThread())
            t->stopAndFlush();
    }

    JavascriptMidiProcessor& interfaceWith (const juce::String& onInit)
    {
        return ScriptChainTest::addCompiledInterface (mc.chain->getMidiProcessorChain(),
                                                      "Globals.states = [];\nconst var h = Engine.createExpansionHandler();\n" + onInit);
    }

    // A copy made under the script lock: the scripting thread keeps pushing into the array.
    juce::var global (const char* name)
    {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        return mc.getGlobalVariableObject()->getProperty (name).clone();
    }

    void renderBlock()
    {
        audio.run ([this] { mc.processBlockInChunks (hostAudio, hostMidi); });
    }

    bool consoleHas (const juce::String& text) { return norvo::test::consoleHas (mc, text); }

    static juce::String fileObject (const juce::File& f) { return "FileSystem.fromAbsolutePath(\"" + f.getFullPathName() + "\")"; }

    ExpansionHost mc;
    WorkerThread audio;
    juce::AudioSampleBuffer hostAudio { 2, 512 };
    juce::MidiBuffer hostMidi;
    InstallationGate gate;
    juce::File source { mc.root.getChildFile ("download") };
    juce::File samples { mc.root.getChildFile ("library") };
};

TEST_F (ScriptExpansionHandlerTest, PackagesThatInstallNowhereAreRefusedAndNothingIsQueued)
{
    auto& p = interfaceWith ("h.setInstallCallback(function(s) { Globals.states.push(s.Status); });");
    const auto expansionFolder = mc.expansions.getExpansionFolder();

    const struct
    {
        const char* metadata;
        juce::File sampleFolder;
        const char* report;
    } cases[] = {
        { "{\"NxiName\": \"../x\"}", samples, nullptr },
        { "{\"NxiName\": \"Pack\"}", mc.root.getChildFile ("missing"), "The sample directory does not exist" },
        { "{\"NxiName\": \"Pack\"}", source.getChildFile ("Package.vpk1"), "The sample directory does not exist" },
        { "not json", samples, nullptr },
    };

    for (const auto& c : cases)
    {
        const auto package = brindle::test::writeExpansionPackage (source, c.metadata, "HEAD");
        const auto ok = ScriptChainTest::eval (p, "h.installExpansionFromPackage(" + fileObject (package) + ", " + fileObject (c.sampleFolder) + ")");

        EXPECT_FALSE ((bool) ok) << c.metadata;

        if (c.report != nullptr)
        {
            EXPECT_TRUE (consoleHas (c.report)) << c.metadata;
        }
    }

    EXPECT_FALSE ((bool) ScriptChainTest::eval (p, "h.installExpansionFromPackage(\"" + source.getFullPathName() + "\", 2)"));
    EXPECT_TRUE (consoleHas ("argument is not a file"));

    brindle::test::runMessageLoopFor (400);
    EXPECT_EQ (global ("states").size(), 0) << "no installation started";
    EXPECT_FALSE (expansionFolder.getChildFile ("Pack").exists());
    EXPECT_FALSE (mc.root.getChildFile ("x").exists());
    EXPECT_TRUE (mc.expansions.getListedExpansions().isEmpty());
}

TEST_F (ScriptExpansionHandlerTest, TheInstallCallbackFollowsAnInstallationFromStartToTheInstalledExpansion)
{
    auto& p = interfaceWith ("h.setInstallCallback(function(s) {\n"
                             "  if (Globals.states.length == 0 || Globals.states[Globals.states.length - 1] != s.Status) Globals.states.push(s.Status);\n"
                             "  Globals.last = s; });\n");

    // The installation runs on the sample-loading thread once the audio that runs is suspended,
    // which takes rendered blocks: the gate is in place before.
    renderBlock();

    const auto package = brindle::test::writeExpansionPackage (source, "{\"NxiName\": \"Pack\"}", "HEAD1");
    ASSERT_TRUE ((bool) ScriptChainTest::eval (p, "h.installExpansionFromPackage(" + fileObject (package) + ", " + fileObject (samples) + ")"));
    mc.expansions.addListener (&gate);

    const auto reached = [&] (int status) {
        return brindle::test::runMessageLoopUntil ([&] {
            renderBlock();
            const auto states = global ("states");
            return states.size() > 0 && (int) states[states.size() - 1] == status;
        },
                                                   10000);
    };

    ASSERT_TRUE (reached (1)) << juce::JSON::toString (global ("states"), true);
    gate.open.store (true);
    ASSERT_TRUE (reached (2)) << juce::JSON::toString (global ("states"), true);

    EXPECT_EQ (juce::JSON::toString (global ("states"), true), "[0, 1, 2]");

    const auto target = mc.expansions.getExpansionFolder().getChildFile ("Pack");
    EXPECT_EQ (target.getChildFile (ExpansionKeys::packedInfoFileName).loadFileAsString(), "HEAD1");
    EXPECT_EQ (ScriptChainTest::eval (p, "Globals.last.TargetFolder.toString(0)").toString(), target.getFullPathName());
    EXPECT_EQ (ScriptChainTest::eval (p, "Globals.last.SampleFolder.toString(0)").toString(), samples.getFullPathName());
    EXPECT_TRUE ((bool) ScriptChainTest::eval (p, "isDefined(Globals.last.Expansion)")) << "the installed expansion comes with the last state";

    // The package now names a listed expansion; a text is no package.
    EXPECT_TRUE ((bool) ScriptChainTest::eval (p, "isDefined(h.getExpansionForInstallPackage(" + fileObject (package) + "))"));
    EXPECT_FALSE ((bool) ScriptChainTest::eval (p, "isDefined(h.getExpansionForInstallPackage(\"Package.vpk1\"))"));
    EXPECT_TRUE (consoleHas ("getExpansionForInstallPackage requires a file as parameter"));
}

TEST_F (ScriptExpansionHandlerTest, ExpansionsAreFoundByTheirExactNameAndMadeCurrentByNameOrReference)
{
    for (auto name : { "Alpha", "Beta" })
    {
        auto f = mc.expansions.getExpansionFolder().getChildFile (name);
        f.createDirectory();
        f.getChildFile (ExpansionKeys::infoFileName).replaceWithText ("<ExpansionInfo Name=\"" + juce::String (name) + "\"/>");
    }

    auto& p = interfaceWith ("Globals.refreshed = h.refreshExpansions();\n"
                             "h.setExpansionCallback(function(e) { Globals.loaded = isDefined(e) ? e.getProperties().Name : \"none\"; });");

    EXPECT_TRUE ((bool) global ("refreshed"));
    EXPECT_EQ ((int) ScriptChainTest::eval (p, "h.getExpansionList().length"), 2);
    EXPECT_FALSE ((bool) ScriptChainTest::eval (p, "isDefined(h.getExpansion(\"alpha\"))")) << "names are matched exactly";

    EXPECT_TRUE ((bool) ScriptChainTest::eval (p, "h.setCurrentExpansion(h.getExpansion(\"Beta\"))"));
    EXPECT_EQ (mc.expansions.getCurrentExpansion()->getName(), "Beta");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("loaded").toString() == "Beta"; }, 3000));

    EXPECT_TRUE ((bool) ScriptChainTest::eval (p, "h.setCurrentExpansion(\"Alpha\")"));
    EXPECT_EQ (ScriptChainTest::eval (p, "h.getCurrentExpansion().getProperties().Name").toString(), "Alpha");

    EXPECT_FALSE ((bool) ScriptChainTest::eval (p, "h.setCurrentExpansion(5)"));
    EXPECT_TRUE (consoleHas ("can't find expansion"));
    EXPECT_EQ (mc.expansions.getCurrentExpansion()->getName(), "Alpha");

    ScriptChainTest::eval (p, "h.setAllowedExpansionTypes(0)");
    EXPECT_TRUE (consoleHas ("Argument must be an array"));

    // A type past the int range is its nearest end (a plain cast of it is undefined), NaN none.
    ScriptChainTest::eval (p, "h.setAllowedExpansionTypes([1e300, -1e300, Math.sqrt(-1), 0])");
    EXPECT_EQ (mc.expansions.getAllowedExpansionTypes(), (juce::Array<int> { std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), -1, 0 }));
}
// A data file is the script's own data: one it wrote with more names than a stored tree's
// element holds reads back whole.
TEST_F (ScriptExpansionHandlerTest, AWideDataFileReadsBackWhole)
{
    auto f = mc.expansions.getExpansionFolder().getChildFile ("Alpha");
    f.createDirectory();
    f.getChildFile (ExpansionKeys::infoFileName).replaceWithText ("<ExpansionInfo Name=\"Alpha\"/>");

    auto& p = interfaceWith ("h.refreshExpansions();\n"
                             "const var e = h.getExpansion(\"Alpha\");\n"
                             "var wide = {};\n"
                             "for (i = 0; i < 5000; i++) wide[\"k\" + i] = i;\n"
                             "Globals.written = e.writeDataFile(\"wide.json\", wide);");

    ASSERT_TRUE ((bool) global ("written"));
    EXPECT_EQ ((int) ScriptChainTest::eval (p, "e.loadDataFile(\"wide.json\").k4999"), 4999);
}

// The script's thread lets go of a handler while the message thread's progress tick of its
// installation is inside it (held where the tick hands its report to the script): the release
// returns only once the tick is out of the handler.
TEST_F (ScriptExpansionHandlerTest, AHandlerLetGoOfWhileItsInstallTickRunsWaitsForTheTick)
{
    auto& p = interfaceWith ("function onInstall(s) {}\n");
    renderBlock();

    auto released = juce::var (new ScriptExpansionHandler (&p));
    auto* handler = dynamic_cast<ScriptExpansionHandler*> (released.getObject());
    ASSERT_NE (handler, nullptr);
    handler->setInstallCallback (ScriptChainTest::eval (p, "onInstall"));

    ReleasedWhileATickRuns release;

    // Only the first report made on the message thread, a tick's, is held; the others go unrun.
    p.getScriptEngine()->callbackTaskHandler = [&] (std::function<juce::Result()>, bool) { release.holdOnce(); };

    // The gate keeps the installation running, so its state keeps ticking.
    const auto package = brindle::test::writeExpansionPackage (source, "{\"NxiName\": \"Pack\"}", "HEAD1");
    ASSERT_TRUE (handler->installExpansionFromPackage (ScriptChainTest::eval (p, fileObject (package)), ScriptChainTest::eval (p, fileObject (samples))));
    mc.expansions.addListener (&gate);

    release.startReleasing ([&] { released = juce::var(); });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil (
        [&] {
            if (! release.wasHeld())
                renderBlock();

            mc.getEngineUpdater()->timerCallback();
            return release.hasReturned();
        },
        20000));
    gate.open.store (true);

    // The installation ends before the handler goes with the test.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return gate.installed.load(); }, 10000));

    EXPECT_TRUE (release.wasHeld()) << "a tick reported the running installation";
    EXPECT_FALSE (release.returnedWhileTheTickWasInside());
}

} // namespace
} // namespace norvo::test
