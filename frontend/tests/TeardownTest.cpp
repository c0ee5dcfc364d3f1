#include "codec/zstd/ZCompressor.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/threading/WorkerReaper.h"
#include "engine/modules/effects/MasterEffectProcessor.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "engine/resources/ExpansionKeys.h"
#include "engine/resources/tests/ExpansionPackageFixture.h"
#include "engine/resources/ProjectDocDatabaseHolder.h"
#include "frontend/FrontendEditor.h"
#include "frontend/InstanceCreation.h"
#include "patchgraph/core/DspNetwork.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/ScriptBackgroundTask.h"
#include "scripting/api/tests/FirstFrontInterface.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/TestHttpServer.h"
#include "ui/dialogs/MessageBoxWindow.h"
#include "ui/docs/database/DocumentationIds.h"
#include "ui/docs/database/MarkdownDataBase.h"
#include "ui/docs/updater/DocUpdater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

// Every kind of work an instance with its editor open starts, ended by each way a host or a user
// takes the window, the dialog, the editor or the instance away, at each point of the work. The
// held step of each work waits for the test's release and ignores a stop, so a teardown that
// waits without bound for it shows as the guard's release rather than as a hung suite.
namespace
{
using namespace norvo;

enum class Work
{
    docUpdate,
    htmlExport,
    dialogTask,
    backgroundTask,
    bufferPreview,
    networkRecompile,
    download,
    audioRender,
    expansionInstall
};

enum class Moment
{
    beforeTheFirstStep, // the teardown comes at once, before the message loop ran
    duringTheFirstStep, // the first step is held
    afterTheFirstStep   // the first step was released and the work went on to its end
};

enum class Teardown
{
    closeTheWindow,
    replaceTheDialog,
    deleteTheEditor,
    deleteTheInstance
};

// The names of the cases, in the order of the enumerations.
const char* const workNames[] = { "DocUpdate", "HtmlExport", "DialogTask", "BackgroundTask", "BufferPreview", "NetworkRecompile", "Download", "AudioRender", "ExpansionInstall" };
const char* const momentNames[] = { "Before", "During", "After" };
const char* const teardownNames[] = { "CloseTheWindow", "ReplaceTheDialog", "DeleteTheEditor", "DeleteTheInstance" };

using Case = std::tuple<Work, Moment, Teardown>;

// Long enough for any held step under a sanitizer; a teardown still waiting then hangs.
constexpr int guardMs = 60000;
constexpr int settleMs = 30000;

juce::MemoryBlock cacheFile (const juce::ValueTree& tree)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (zstd::DefaultCompressor().compress (tree, bytes).wasOk());
    return bytes;
}

juce::MemoryBlock textBlock (const juce::String& s)
{
    return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
}

// What a dialog task reports once the test scope is gone: the dialog may outlive it.
struct TaskLog
{
    std::atomic<bool> started { false }, returned { false }, heard { false }, deleted { false }, ranIntoDeleted { false };
    juce::WaitableEvent release { true };
};

// A task that ignores its stop until it is released, as a worker stuck in a system call does.
class HeldTaskDialog : public DialogWindowWithBackgroundThread
{
public:
    HeldTaskDialog (ModalBaseWindow& window, std::shared_ptr<TaskLog> l)
        : DialogWindowWithBackgroundThread ("Held task", &window), log (std::move (l))
    {
        addStandardComponents();
    }

    ~HeldTaskDialog() override { log->deleted = true; }

protected:
    void run() override
    {
        log->started = true;
        log->release.wait (guardMs);
        log->returned = true;
    }

    void threadFinished() override { log->heard = true; }

private:
    std::shared_ptr<TaskLog> log;
};

// A master effect that holds the render thread inside a block until it is released or the render
// is stopped, as a long network block would; the host's blocks pass. A block that never ends
// hangs the host's own audio thread as well, so the render's stop waits for it.
class HeldRenderEffect : public MasterEffectProcessor
{
public:
    HeldRenderEffect (ProcessorModelHost* host, std::shared_ptr<TaskLog> l) : MasterEffectProcessor (host, "HeldRender"), log (std::move (l))
    {
        finaliseEffectConstruction();
    }

    ~HeldRenderEffect() override { log->deleted = true; }

    juce::Identifier getType() const override { return "TeardownHeldRender"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }

    void applyEffect (juce::AudioSampleBuffer&, int, int) override
    {
        auto* t = juce::Thread::getCurrentThread();

        if (t == nullptr || t->getThreadName() != "AudioExportThread")
            return;

        const auto l = log;
        l->started = true;

        while (! l->release.wait (1) && ! t->threadShouldExit())
        {
        }

        // The block returns into its module: one that went meanwhile was deleted under it.
        if (l->deleted)
            l->ranIntoDeleted = true;

        l->returned = true;
    }

private:
    std::shared_ptr<TaskLog> log;
};

// Holds an installation on the loading thread as it starts, until it is released or the thread is
// asked to stop, as a long extraction does; notes an installation that went on in a handler that
// went meanwhile.
struct HeldInstall : public ExpansionHandler::Listener
{
    explicit HeldInstall (std::shared_ptr<TaskLog> l) : log (std::move (l)) {}

    void expansionInstallStarted (const juce::File&, const juce::File&, const juce::File&) override
    {
        auto* t = juce::Thread::getCurrentThread();
        log->started = true;

        while (! log->release.wait (1) && (t == nullptr || ! t->threadShouldExit()))
        {
        }

        if (log->deleted)
            log->ranIntoDeleted = true;

        log->returned = true;
    }

    std::shared_ptr<TaskLog> log;
};

class TeardownTest : public ::testing::TestWithParam<Case>
{
protected:
    TeardownTest()
    {
        work.createDirectory();
        server.addFile ("/cache/hash.json", textBlock (R"({"content-hash": 12, "image-hash": 22})"), true);
        server.addFile ("/cache/content.dat", cacheFile (serverContent()));
        server.addFile ("/cache/images.dat", cacheFile (juce::ValueTree (DocumentationIds::Images)));
        server.releaseHeld.reset();
        openInstance();
    }

    ~TeardownTest() override
    {
        releaseHeldSteps();
        closeInstance();
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([] { return WorkerReaper::getNumWaiting() == 0; }, settleMs));
        patchgraph::dll::FactoryBase::setProjectLibraryCreator (nullptr);
        JavascriptProcessor::setEmbeddedScriptSource ({});
    }

    static juce::ValueTree serverContent()
    {
        MarkdownDataBase::Item root;
        root.link = DocumentationLink ({}, "/");
        auto tree = root.toValueTree();
        MarkdownDataBase::Item page;
        page.link = DocumentationLink ({}, "/served");
        page.tocString = "Served";
        auto p = page.toValueTree();
        p.setProperty (DocumentationIds::LinkType, (int) DocumentationLink::MarkdownFile, nullptr);
        p.setProperty (DocumentationIds::Content, "# Served", nullptr);
        tree.appendChild (p, nullptr);
        return tree;
    }

    //==============================================================================
    // A new instance as a host makes one, playing on a thread of its own, with its editor open.
    void openInstance()
    {
        juce::StringArray errors;
        product = createInstance (getEmbeddedContent(), errors);
        ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
        product->suspendProcessing (false);
        product->prepareToPlay (44100.0, 512);
        startAudio();
        openEditor();
    }

    void openEditor()
    {
        editor = dynamic_cast<FrontendProcessorEditor*> (product->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    void deleteEditor()
    {
        if (editor == nullptr)
            return;

        product->editorBeingDeleted (editor);
        delete editor;
        editor = nullptr;
    }

    void closeInstance()
    {
        deleteEditor();
        stopAudio();

        if (product != nullptr)
            product->releaseResources();

        product.reset();
        installLog->deleted = true;
    }

    // Returns once the first block has run: until then the instance counts its audio as stopped
    // and runs the work a case starts at once on this thread.
    void startAudio()
    {
        playing = true;
        firstBlockRan = false;
        audio = std::thread ([this, p = product.get()] {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            bool first = true;

            while (playing.load())
            {
                block.clear();
                p->processBlock (block, midi);

                if (std::exchange (first, false))
                    firstBlockRan = true;

                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        while (! firstBlockRan.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();

        ASSERT_TRUE (firstBlockRan.load()) << "the audio thread ran no block";
    }

    void stopAudio()
    {
        playing = false;

        if (audio.joinable())
            audio.join();
    }

    //==============================================================================
    JavascriptMidiProcessor& interface() { return *norvo::test::firstFrontInterface (product.get()); }

    JavascriptMasterEffect& equaliser()
    {
        return *dynamic_cast<JavascriptMasterEffect*> (findFirstProcessorWithId (product->getMainSynthChain(), "Equaliser"));
    }

    // Under the script lock, as the scripting thread holds it while callbacks run.
    juce::var eval (const juce::String& code)
    {
        const LockHelpers::SafeLock sl (*product, LockHelpers::Type::ScriptLock);
        juce::Result r = juce::Result::ok();
        const auto v = interface().getScriptEngine()->evaluate (code, &r);
        EXPECT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();
        return v;
    }

    void run (const juce::String& statements)
    {
        const LockHelpers::SafeLock sl (*product, LockHelpers::Type::ScriptLock);
        const auto r = interface().getScriptEngine()->execute (statements);
        EXPECT_TRUE (r.wasOk()) << statements << ": " << r.getErrorMessage();
    }

    juce::String scriptPath (const juce::File& f) const { return "FileSystem.fromAbsolutePath(\"" + f.getFullPathName() + "\")"; }

    //==============================================================================
    // Starts the work; with release set its first step is not held.
    void start (Work w)
    {
        switch (w)
        {
            case Work::docUpdate:
            case Work::htmlExport: startDocUpdater (w == Work::htmlExport); break;
            case Work::dialogTask:
            {
                auto* d = new HeldTaskDialog (*editor, taskLog);
                d->showInModalBaseWindow (editor);
                d->runThread();
                break;
            }
            case Work::backgroundTask:
                run ("Globals.teardownTask = Engine.createBackgroundTask(\"teardown\");\n"
                     "Globals.teardownTask.callOnBackgroundThread(function(task) { task.setProperty(\"running\", 1); "
                     "while (task.getProperty(\"release\") != 1) {} task.setProperty(\"done\", 1); });");
                task = eval ("Globals.teardownTask");
                if (released)
                    releaseHeldSteps();
                break;
            case Work::bufferPreview:
                // Longer than the instance installs in place: it goes through the loading thread.
                run ("Globals.preview = [];\nGlobals.previewBuffer = Buffer.create(" + juce::String (MainController::maxPreviewSamplesInPlace + 1000)
                     + ");\nEngine.playBuffer(Globals.previewBuffer, function(playing, progress) { Globals.preview = [playing, progress]; }, 441000);");
                break;
            case Work::networkRecompile:
            {
                auto& fx = equaliser();
                fx.getSnippet (JavascriptMasterEffect::onInit)
                    ->replaceAllContent (scriptPath (entered) + ".writeString(\"1\");\nwhile (!" + scriptPath (gate) + ".isFile()) {}\n");
                fx.compileScript ([log = compileLog] (const JavascriptProcessor::SnippetResult& r) {
                    log->heard = true;
                    log->returned = r.r.wasOk();
                });
                break;
            }
            case Work::audioRender:
            {
                auto& chain = dynamic_cast<ModulatorSynth&> (*product->getMainSynthChain());
                EXPECT_TRUE (chain.getEffectChain().getHandler()->add (new HeldRenderEffect (product.get(), renderLog), nullptr));
                run ("Globals.rendered = 0;\nvar note = Engine.createMessageHolder();\nnote.setType(1);\nnote.setNoteNumber(60);\n"
                     "note.setVelocity(100);\nnote.setTimestamp(44100);\n"
                     "Engine.renderAudio([note], function(r) { if (r.finished) Globals.rendered = r.channels[0].length; });");
                break;
            }
            case Work::download:
                run ("Server.setBaseURL(\"" + server.url ("/") + "\");\nGlobals.download = Server.downloadFile(\"data\", {}, " + scriptPath (downloaded)
                     + ", function() { if (this.data.finished) Globals.downloadEnded = this.data.success ? 1 : 2; });");
                break;
            case Work::expansionInstall:
            {
                // With the audio running the installation is queued for the loading thread.
                auto& handler = *product->getExpansionHandler();
                heldInstalls.push_back (std::make_unique<HeldInstall> (installLog));
                handler.addListener (heldInstalls.back().get());
                installSamples.createDirectory();
                const auto package = brindle::test::writeExpansionPackage (work, "{\"NxiName\": \"Held\"}", "HEAD");
                installedInfo = handler.getTargetFolderForPackage (package).getChildFile (ExpansionKeys::packedInfoFileName);
                EXPECT_TRUE (handler.installFromResourceFile (package, installSamples));
                break;
            }
        }
    }

    void startDocUpdater (bool exportHtml)
    {
        auto& holder = ProjectDocDatabaseHolder::getOrCreate (*product, std::make_unique<MarkdownDataBase>());
        dynamic_cast<ProjectDocDatabaseHolder&> (holder).setBaseUrl (juce::URL (server.url ("/")));

        if (exportHtml)
        {
            writeRepository();
            dynamic_cast<ProjectDocDatabaseHolder&> (holder).setRepositoryFolder (repository);
            EXPECT_TRUE (holder.rebuildDatabase().wasOk());
        }

        auto* u = new DocUpdater (holder, false, exportHtml);
        updaterDone = false;
        u->finishCallback = [this] { updaterDone = true; };

        if (exportHtml)
        {
            u->getComboBoxComponent ("action")->setSelectedItemIndex (DocUpdater::CreateHtml, juce::sendNotificationSync);

            for (auto* c : u->getChildren())
                if (auto* f = dynamic_cast<juce::FilenameComponent*> (c))
                    f->setCurrentFile (exportTarget, false, juce::dontSendNotification);
        }

        u->showInModalBaseWindow (editor);
        u->runThread();
    }

    void writeRepository()
    {
        const auto write = [this] (const juce::String& path, const juce::String& text) {
            const auto f = repository.getChildFile (path);
            f.getParentDirectory().createDirectory();
            f.replaceWithText (text);
        };

        write ("Readme.md", "---\nkeywords: Docs\n---\n# Docs\n");

        for (int i = 0; i < 40; ++i)
            write ("Guide/Page" + juce::String (i) + ".md", "---\nkeywords: Page\n---\n# Page " + juce::String (i) + "\nSome text.\n");

        write ("template/header.html", "<head><base href=\"{BASE_URL}\"/></head>");
        write ("template/footer.html", "</body>");
    }

    // Whether the held step of the work is under way.
    bool firstStepUnderWay (Work w)
    {
        switch (w)
        {
            case Work::docUpdate: return server.heldRequests.load() > 0;
            case Work::htmlExport: return exportTarget.getChildFile ("template").isDirectory();
            case Work::dialogTask: return taskLog->started.load();
            case Work::backgroundTask: return taskProperty ("running") == 1;
            case Work::bufferPreview: return (bool) eval ("Globals.preview.length > 0");
            case Work::networkRecompile: return entered.existsAsFile();
            case Work::download: return downloaded.existsAsFile() && downloaded.getSize() > 0;
            case Work::audioRender: return renderLog->started.load();
            case Work::expansionInstall: return installLog->started.load();
        }

        return false;
    }

    // Whether the work, released, reached its end.
    bool ended (Work w)
    {
        switch (w)
        {
            case Work::docUpdate:
            case Work::htmlExport: return updaterDone;
            case Work::dialogTask: return taskLog->heard.load();
            case Work::backgroundTask: return taskProperty ("done") == 1;
            // Installed on the loading thread: the script hears that it plays.
            case Work::bufferPreview: return (bool) eval ("Globals.preview[0] == true");
            case Work::networkRecompile: return compileLog->heard.load();
            case Work::download: return (int) eval ("Globals.downloadEnded") == 1;
            case Work::audioRender: return (int) eval ("Globals.rendered") == 44100;
            case Work::expansionInstall: return installedInfo.loadFileAsString() == "HEAD";
        }

        return false;
    }

    int taskProperty (const char* name)
    {
        auto* t = dynamic_cast<ScriptingObjects::ScriptBackgroundTask*> (task.getObject());
        return t != nullptr ? (int) t->getProperty (name) : 0;
    }

    void releaseHeldSteps()
    {
        released = true;
        server.releaseHeld.signal();
        taskLog->release.signal();
        renderLog->release.signal();
        installLog->release.signal();
        gate.create();

        if (auto* t = dynamic_cast<ScriptingObjects::ScriptBackgroundTask*> (task.getObject()))
            t->setProperty ("release", 1);
    }

    void tearDown (Teardown t)
    {
        switch (t)
        {
            case Teardown::closeTheWindow:
                editor->closeModalComponent();
                editor->removeFromDesktop();
                break;
            case Teardown::replaceTheDialog: MessageBoxWindow::show (*editor, "Replaced", "The dialog before this one went", 0, false, {}); break;
            case Teardown::deleteTheEditor: deleteEditor(); break;
            case Teardown::deleteTheInstance: closeInstance(); break;
        }
    }

    // The work run once more, unheld, in what is left of the instance or in a fresh one, ends
    // as it does on its own.
    void expectTheWorkRunsToItsEnd (Work w)
    {
        // The released compilation reads the module's script on the scripting thread: in the
        // instance that stayed it ends before the script is written again.
        if (w == Work::networkRecompile && product != nullptr)
        {
            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return compileLog->heard.load(); }, settleMs));
        }

        if (product == nullptr)
            openInstance();
        else if (editor == nullptr)
            openEditor();
        else if (! editor->isOnDesktop())
            editor->addToDesktop (0);

        taskLog = std::make_shared<TaskLog>();
        taskLog->release.signal();
        compileLog = std::make_shared<TaskLog>();
        renderLog = std::make_shared<TaskLog>();
        renderLog->release.signal();
        installLog = std::make_shared<TaskLog>();
        installLog->release.signal();
        installedInfo.deleteFile();
        start (w);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ended (w); }, settleMs));

        switch (w)
        {
            case Work::docUpdate:
            {
                juce::MemoryBlock content;
                ProjectDocDatabaseHolder::getOrCreate (*product, std::make_unique<MarkdownDataBase>())
                    .getCachedDocumentationFolder()
                    .getChildFile (MarkdownDatabaseHolder::contentFileName)
                    .loadFileAsData (content);
                EXPECT_EQ (content, cacheFile (serverContent()));
                break;
            }
            case Work::htmlExport: expectWholeExport(); break;
            case Work::dialogTask: EXPECT_TRUE (taskLog->returned.load()); break;
            case Work::backgroundTask: break;
            case Work::bufferPreview: break;
            case Work::networkRecompile:
                EXPECT_TRUE (compileLog->returned.load()) << "the recompile succeeded";
                EXPECT_NE (equaliser().getActiveNetwork(), nullptr);
                break;
            case Work::download: expectWholeDownload(); break;
            case Work::audioRender: break;
            case Work::expansionInstall: break;
        }
    }

    // No file of the export is cut short, and none but the export's is there.
    void expectWholeExport()
    {
        for (const auto& entry : juce::RangedDirectoryIterator (exportTarget, true, "*", juce::File::findFiles))
        {
            const auto f = entry.getFile();
            EXPECT_FALSE (f.getFileName().startsWith (".")) << "a temporary file stayed: " << f.getFullPathName();

            if (f.hasFileExtension ("html") && ! f.isAChildOf (exportTarget.getChildFile ("template")))
            {
                EXPECT_TRUE (f.loadFileAsString().trimEnd().endsWith ("</body>")) << f.getFullPathName();
            }
        }

        EXPECT_TRUE (exportTarget.getChildFile ("template/header.html").loadFileAsString().contains ("<base href=\""));
    }

    void expectWholeDownload()
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (downloaded.loadFileAsData (bytes));
        EXPECT_EQ (bytes, server.payload);
        EXPECT_EQ (downloaded.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "no continuation stayed";
    }

    // A stopped download may keep what it had, for a resume; never bytes that are not the file's.
    void expectNoForeignBytes()
    {
        if (! downloaded.existsAsFile())
            return;

        juce::MemoryBlock bytes;
        downloaded.loadFileAsData (bytes);
        ASSERT_LE (bytes.getSize(), server.payload.getSize());
        EXPECT_EQ (memcmp (bytes.getData(), server.payload.getData(), bytes.getSize()), 0);
    }

    const brindle::test::ScratchHome home;
    brindle::test::TestHttpServer server { true };
    const juce::File work = home.folder.getChildFile ("work");
    const juce::File gate = work.getChildFile ("gate"), entered = work.getChildFile ("entered");
    const juce::File repository = home.folder.getChildFile ("repository");
    const juce::File exportTarget = home.folder.getChildFile ("html");
    const juce::File downloaded = home.folder.getChildFile ("downloads/data.bin");

    std::unique_ptr<FrontendProcessor> product;
    FrontendProcessorEditor* editor = nullptr;
    std::thread audio;
    std::atomic<bool> playing { false }, firstBlockRan { false };

    std::shared_ptr<TaskLog> taskLog = std::make_shared<TaskLog>(), compileLog = std::make_shared<TaskLog>(), renderLog = std::make_shared<TaskLog>(),
                             installLog = std::make_shared<TaskLog>();
    // Each start's listener; they outlive the instances that call them.
    std::vector<std::unique_ptr<HeldInstall>> heldInstalls;
    const juce::File installSamples = home.folder.getChildFile ("library");
    juce::File installedInfo;
    juce::var task;
    bool updaterDone = false;
    bool released = false;
};

TEST_P (TeardownTest, LeavesNoWorkBehindAndTheInstanceOrAFreshOneWorks)
{
    const auto [w, moment, teardown] = GetParam();
    downloaded.getParentDirectory().createDirectory();

    if (moment == Moment::afterTheFirstStep)
        releaseHeldSteps();

    start (w);

    if (moment == Moment::duringTheFirstStep)
    {
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return firstStepUnderWay (w); }, settleMs));
    }
    else if (moment == Moment::afterTheFirstStep)
    {
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ended (w); }, settleMs));
    }

    // A teardown that waits for the held step without bound is released by the guard.
    std::atomic<bool> tornDown { false }, guardReleased { false };
    juce::WaitableEvent guardEnd;
    std::thread guard ([&] {
        if (! guardEnd.wait (guardMs) && ! tornDown.load())
        {
            guardReleased = true;
            server.releaseHeld.signal();
            taskLog->release.signal();
            renderLog->release.signal();
            installLog->release.signal();
            gate.create();
        }
    });

    tearDown (teardown);
    tornDown = true;
    guardEnd.signal();
    guard.join();
    EXPECT_FALSE (guardReleased.load()) << "the teardown waited for the held step";

    if (w == Work::dialogTask && moment == Moment::duringTheFirstStep)
    {
        EXPECT_FALSE (taskLog->returned.load()) << "the teardown returned while the task ignored its stop";
    }

    releaseHeldSteps();

    // A function that ignored the stop went on running code of a module that was gone.
    if (w == Work::backgroundTask && moment == Moment::duringTheFirstStep && teardown == Teardown::deleteTheInstance)
    {
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([this] { return WorkerReaper::getNumWaiting() == 0; }, settleMs));
        EXPECT_NE (taskProperty ("done"), 1) << "the function's code ended with its module";
    }

    // What the teardown let go ends once released, and is deleted then.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([] { return WorkerReaper::getNumWaiting() == 0; }, settleMs));

    if (w == Work::dialogTask)
    {
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([this] { return taskLog->deleted.load(); }, settleMs));

        if (moment != Moment::afterTheFirstStep)
        {
            EXPECT_FALSE (taskLog->heard.load()) << "a dialog that went hears nothing of its task";
        }
    }

    if (w == Work::download)
        expectNoForeignBytes();

    if (w == Work::audioRender)
    {
        EXPECT_FALSE (renderLog->ranIntoDeleted.load()) << "the render ran on in a module that was deleted";
    }

    if (w == Work::htmlExport)
        expectWholeExport();

    if (w == Work::expansionInstall)
    {
        EXPECT_FALSE (installLog->ranIntoDeleted.load()) << "the installation ran on in a handler that was deleted";
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([this] { return installLog->returned.load() || ! installLog->started.load(); }, settleMs));
        const auto info = installedInfo.loadFileAsString();
        EXPECT_TRUE (info.isEmpty() || info == "HEAD") << "the metadata is whole or not there";
    }

    expectTheWorkRunsToItsEnd (w);
}

std::string caseName (const ::testing::TestParamInfo<Case>& info)
{
    const auto [w, m, t] = info.param;
    return std::string (workNames[(int) w]) + "_" + momentNames[(int) m] + "_" + teardownNames[(int) t];
}

INSTANTIATE_TEST_SUITE_P (EachWorkMomentAndTeardown, TeardownTest,
                          ::testing::Combine (::testing::Values (Work::docUpdate, Work::htmlExport, Work::dialogTask, Work::backgroundTask,
                                                                 Work::bufferPreview, Work::networkRecompile, Work::download, Work::audioRender,
                                                                 Work::expansionInstall),
                                              ::testing::Values (Moment::beforeTheFirstStep, Moment::duringTheFirstStep, Moment::afterTheFirstStep),
                                              ::testing::Values (Teardown::closeTheWindow, Teardown::replaceTheDialog, Teardown::deleteTheEditor,
                                                                 Teardown::deleteTheInstance)),
                          caseName);
} // namespace
