#include "scripting/api/JavascriptProcessor.h"

#include "scripting/api/ScriptUndoableAction.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/processors/Processor.h"
#include "engine/data/VariantBuffer.h"
#include "engine/resources/ResourceHost.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptProcessorKeys.h"
#include "engine/core/threading/WorkerReaper.h"
#include "norvoscript/dsp/DspFactoryHandler.h"
#include "norvoscript/dsp/DspKeys.h"
#include "norvoscript/interpreter/RootObject.h"
#include "norvoscript/RunningEngines.h"

namespace norvo
{
namespace
{
bool isBlank (juce::String s)
{
    return s.removeCharacters (" \t\r\n").isEmpty();
}
} // namespace

JavascriptProcessor::SnippetDocument::SnippetDocument (const juce::Identifier& name, const juce::String& parameterText)
    : callbackName (name)
{
    parameters.addTokens (parameterText, " ", "");
    parameters.removeEmptyStrings();

    if (callbackName == ScriptCallbackIds::onInit)
        emptyText = " ";
    else
        emptyText = "function " + callbackName.toString() + "(" + parameters.joinIntoString (", ") + ")\n{\n\t\n}\n ";

    replaceAllContent (emptyText);
    clearUndoHistory();
}

juce::String JavascriptProcessor::SnippetDocument::getSnippetAsFunction() const
{
    if (! isActive)
        return emptyText;

    return getAllContent();
}

void JavascriptProcessor::SnippetDocument::checkIfScriptActive()
{
    const auto text = getAllContent();
    isActive = ! isBlank (text) && text.removeCharacters (" \t\r\n") != emptyText.removeCharacters (" \t\r\n");
}

//==============================================================================
void JavascriptProcessor::registerLibraryLoader (Processor& self)
{
    scriptEngine->registerNativeObject (DspKeys::Libraries, juce::var (new DspFactory::LibraryLoader (&self)));
}

namespace
{
// What the engine keeps between runs grows and is freed only off the audio threads.
void setRealtimeThreadCheck (NorvoJavascriptEngine& engine, MainController* mc)
{
    if (mc != nullptr)
        engine.setRealtimeThreadCheck ([mc] { return isAudioOrExportThread (mc); });
}
} // namespace

JavascriptProcessor::JavascriptProcessor (MainController* mc)
    : scriptEngine (std::make_unique<NorvoJavascriptEngine>()),
      mainController (mc),
      uiData (ScriptProcessorKeys::UIData),
      libraryKeeper (new DspFactory::LibraryLoader (nullptr))
{
    audioThreadUndoSteps = std::make_unique<AudioThreadUndoSteps> (*this, mc);

    juce::ValueTree desktop (ScriptProcessorKeys::ContentProperties);
    desktop.setProperty (ScriptProcessorKeys::DeviceType, ScriptProcessorKeys::desktopDevice, nullptr);
    uiData.addChild (desktop, -1, nullptr);

    if (mainController != nullptr)
        JavascriptThreadPool::getOrCreate (*mainController);

    setRealtimeThreadCheck (*scriptEngine, mainController);
}

JavascriptProcessor::~JavascriptProcessor()
{
    stopScriptCode();
    masterReference.clear();
    releaseScriptEngine();
}

void JavascriptProcessor::stopScriptCode() noexcept
{
    if (scriptEngine != nullptr)
        scriptEngine->stopRunningCode();
}

void JavascriptProcessor::releaseScriptEngine()
{
    if (scriptEngine == nullptr || ! scriptEngine->endAndCheckWorkers())
    {
        scriptEngine.reset();
        return;
    }

    // A worker that ignored its stop runs this engine's code: deleting the engine would pull it
    // from under that thread, so the reaper deletes it once the thread has let it go.
    std::shared_ptr<NorvoJavascriptEngine> kept (scriptEngine.release());

    const auto posted = juce::MessageManager::callAsync ([kept] {
        auto* e = kept.get();
        WorkerReaper::keepUntilEnded (kept, [e] { return ! e->isUsedByWorkers(); });
    });

    // Without a message loop nobody could delete it safely: it is kept for good, as the reaper
    // keeps what outlives the shutdown.
    if (! posted)
        new std::shared_ptr<NorvoJavascriptEngine> (kept);
}

//==============================================================================
void JavascriptProcessor::compileScript (const ResultFunction& resultFunction)
{
    auto* p = dynamic_cast<Processor*> (this);

    if (mainController == nullptr || p == nullptr)
        return;

    juce::WeakReference<JavascriptProcessor> weakThis (this);
    auto* mc = mainController;

    mainController->getKillStateHandler().deferToThread (
        p, [weakThis, mc, resultFunction] (Processor*) {
            auto* jp = weakThis.get();

            if (jp == nullptr)
                return SafeFunctionCall::Status::OK;

            // Under its own running script a compilation would replace the engine that runs it.
            if (jp->scriptEngine != nullptr && isRunningOnThisThread (*jp->scriptEngine))
            {
                const auto* processor = dynamic_cast<Processor*> (jp);
                mc->postConsoleMessage (processor->getId() + " can't be compiled while its own script runs", ProcessorModelHost::ConsoleLevel::Error,
                                        processor);
                return SafeFunctionCall::Status::OK;
            }

            // At start-up the caller may hold the lock already; the safe lock then takes nothing.
            SnippetResult result;

            {
                const LockHelpers::SafeLock sl (*mc, LockHelpers::Type::ScriptLock);
                result = jp->compileInternal();
            }

            mc->dispatchOnMessageThread (jp, [result, resultFunction] (Dispatchable* d) {
                static_cast<JavascriptProcessor*> (d)->reportCompileResult (result, resultFunction);
                return Dispatchable::Status::Done;
            });

            return SafeFunctionCall::Status::OK;
        },
        MainController::KillStateHandler::TargetThread::ScriptingThread);
}

void JavascriptProcessor::reportCompileResult (const SnippetResult& result, const ResultFunction& resultFunction)
{
    // The selected components belong to the interface the compilation replaced.
    auto& selection = mainController->getScriptComponentSelection();
    selection.clear();
    selection.removeDeadListeners();

    watchedFiles.clear();

    // A compilation after this one may be replacing the engine on the scripting thread; it does
    // so under the debug list's write lock, so the includes are copied under its read lock.
    std::decay_t<decltype (scriptEngine->getRootObject()->getSpecialData().includedFiles)> includes;

    {
        const juce::ScopedReadLock sl (getDebugListLock());

        if (scriptEngine != nullptr)
            includes = scriptEngine->getRootObject()->getSpecialData().includedFiles;
    }

    for (const auto& include : includes)
    {
        // An embedded include has no file; its name is its path, so each has its own record.
        const auto path = include.file != juce::File() ? include.file.getFullPathName() : include.scriptName;
        auto f = mainController->findOrAddExternalScriptFile (path);
        watchedFiles.addIfNotAlreadyThere (f);
        f->setResult (include.errorMessage.isEmpty() ? juce::Result::ok() : juce::Result::fail (include.errorMessage));
    }

    if (result.r.failed())
        if (auto* f = findWatchedFileOf (result.r.getErrorMessage()))
            f->setResult (result.r);

    // A new compilation starts the files' runtime errors afresh.
    for (auto& f : watchedFiles)
        f->clearRuntimeErrors();

    if (mainController->isCompileMessageEnabled())
        mainController->notifyScriptCompiled (dynamic_cast<Processor*> (this));

    if (resultFunction)
        resultFunction (result);
}

ExternalScriptFile* JavascriptProcessor::findWatchedFileOf (const juce::String& message) const
{
    // "Line ..." is the module's own code.
    if (message.startsWith ("Line"))
        return nullptr;

    const auto beforeDash = message.upToFirstOccurrenceOf ("-", false, false).trimEnd();
    const auto beforeLine = juce::File::createFileWithoutCheckingPath (message.upToFirstOccurrenceOf (" (", false, false)).getFileName();

    for (auto& f : watchedFiles)
    {
        const auto name = juce::File::createFileWithoutCheckingPath (f->getPath()).getFileName();

        if (name.isNotEmpty() && (name == beforeDash || name == beforeLine))
            return f.get();
    }

    return nullptr;
}

void JavascriptProcessor::reportRuntimeError (const juce::Result& r)
{
    auto* p = dynamic_cast<Processor*> (this);

    if (r.wasOk() || p == nullptr)
        return;

    ExternalScriptFile::RuntimeError e;
    e.processorId = p->getId();
    e.errorMessage = r.getErrorMessage();

    // "path (line): message": the line follows the file's path.
    const auto afterParen = e.errorMessage.fromFirstOccurrenceOf (" (", false, false);

    if (afterParen.isNotEmpty() && juce::CharacterFunctions::isDigit (afterParen[0]))
        e.lineNumber = afterParen.getIntValue();

    mainController->dispatchOnMessageThread (this, [e] (Dispatchable* d) {
        if (auto* f = static_cast<JavascriptProcessor*> (d)->findWatchedFileOf (e.errorMessage))
            f->addRuntimeError (e);

        return Dispatchable::Status::Done;
    });
}

juce::Result JavascriptProcessor::executeSnippet (const SnippetDocument& d)
{
    const auto code = d.getSnippetAsFunction();

    if (code.isEmpty())
        return juce::Result::ok();

    return scriptEngine->execute (code, d.getCallbackName() == ScriptCallbackIds::onInit);
}

int JavascriptProcessor::getNumDebugListEntries() const
{
    return scriptEngine != nullptr ? scriptEngine->getNumDebugEntries() : 0;
}

DebugInformationBase::Ptr JavascriptProcessor::getDebugListEntry (int index) const
{
    return scriptEngine != nullptr ? scriptEngine->getDebugEntry (index) : nullptr;
}

juce::StringArray JavascriptProcessor::getScriptFunctionNames (int numParameters) const
{
    // A compilation replaces the functions under the write side; the message thread does not
    // wait for it.
    const juce::ScopedTryReadLock sl (getDebugListLock());

    if (! sl.isLocked() || scriptEngine == nullptr)
        return {};

    return scriptEngine->getInlineFunctionNames (numParameters);
}

JavascriptProcessor::SnippetResult JavascriptProcessor::compileInternal()
{
    // debugger views read the objects this replaces
    const juce::ScopedWriteLock debugListWriter (getDebugListLock());
    auto* p = dynamic_cast<Processor*> (this);
    const dispatch::ScopedGlobalSuspender suspender (mainController->getRootDispatcher(), "compile script");

    auto* owner = getContentOwner();
    auto* content = owner != nullptr ? owner->getScriptingContent() : nullptr;

    if (content != nullptr)
    {
        if (lastCompileWasOK && ! useStoredContentData)
            owner->getRestoredContentValues() = owner->exportContent();

        content->prepareForRecompile();
    }

    releaseScriptEngine();
    scriptEngine = std::make_unique<NorvoJavascriptEngine>();
    scriptEngine->addBreakpointListener (this);
    setRealtimeThreadCheck (*scriptEngine, mainController);

    // Includes by name come from the instance's embedded scripts.
    scriptEngine->setExternalScriptLoader ([] (const juce::String& name) {
        juce::String text;
        return loadExternalScript (name, text).wasOk() ? text : juce::String();
    });

    // Called on any thread, while a builder may delete the module on another: the reference is
    // made here, on the module's thread, and read only when the task runs, inside the job gate.
    const juce::WeakReference<Processor> module (p);
    auto* mc = mainController;

    scriptEngine->callbackTaskHandler = [module, mc] (std::function<juce::Result()> task, bool highPriority) {
        JavascriptThreadPool::getOrCreate (*mc).addTask (highPriority ? JavascriptThreadPool::Task::HiPriorityCallbackExecution
                                                                      : JavascriptThreadPool::Task::LowPriorityCallbackExecution,
                                                         module, [task] (JavascriptProcessor*) { return task(); });
    };

    registerApiClasses();

    // Every script module, interface scripts too, makes its float buffers through one factory.
    scriptEngine->registerNativeObject ("Buffer", juce::var (new VariantBuffer::Factory()));
    scriptEngine->setGlobalObject (mainController->getGlobalVariableObject());

    if (content != nullptr)
        scriptEngine->registerNativeObject (ScriptProcessorKeys::Content, content->getScriptObject());

    const double sampleRate = p != nullptr ? p->getSampleRate() : 0.0;
    const double blockMs = sampleRate > 0.0 ? 1000.0 * (double) p->getLargestBlockSize() / sampleRate : 0.0;

    for (int i = 0; i < getNumSnippets(); ++i)
        scriptEngine->registerCallbackName (getSnippet (i)->getCallbackName(), getSnippet (i)->getNumArgs(), blockMs);

    if (owner != nullptr)
        owner->setCallbackRunning (true);

    for (int i = 0; i < getNumSnippets(); ++i)
    {
        auto* d = getSnippet (i);
        d->checkIfScriptActive();

        if (! d->isSnippetActive())
            continue;

        {
            const juce::ScopedValueSetter<bool> onInitScope (insideOnInit, d->getCallbackName() == ScriptCallbackIds::onInit);
            lastResult = executeSnippet (*d);
        }

        if (lastResult.failed())
        {
            // The values stay captured for the next attempt.
            if (content != nullptr)
                content->endInitialisation();

            if (owner != nullptr)
                owner->setCallbackRunning (false);

            for (int j = i + 1; j < getNumSnippets(); ++j)
                getSnippet (j)->checkIfScriptActive();

            lastCompileWasOK = false;
            scriptEngine->rebuildDebugInformation();
            return { lastResult, i };
        }
    }

    scriptEngine->rebuildDebugInformation();
    lastResult = juce::Result::ok();

    if (content != nullptr)
    {
        restoreContentValuesAfterCompile();
        content->endInitialisation();
    }

    useStoredContentData = false;

    if (owner != nullptr)
        owner->setCallbackRunning (false);

    lastCompileWasOK = true;

    if (p != nullptr && owner != nullptr)
        p->getDispatcher().setNumAttributes ((std::uint16_t) juce::jlimit (0, 0xffff, p->getNumParameters()));

    postCompileCallback();

    return { juce::Result::ok(), getNumSnippets() };
}

void JavascriptProcessor::restoreContentValuesAfterCompile()
{
    auto* owner = getContentOwner();

    // A control callback may throw a text past its own error handling; the compilation still
    // stands, but the text is not lost.
    try
    {
        owner->getScriptingContent()->restoreControlValuesFromPreset (owner->getRestoredContentValues());
        restoreKeptCustomState (owner->getRestoredContentValues());
    }
    catch (const juce::String& text)
    {
        mainController->postConsoleMessage ("Restoring the interface values failed: " + text,
                                            ProcessorModelHost::ConsoleLevel::Error, dynamic_cast<Processor*> (this));
    }
}

ProcessorWithScriptingContent* JavascriptProcessor::getContentOwner() const
{
    return dynamic_cast<ProcessorWithScriptingContent*> (const_cast<JavascriptProcessor*> (this));
}

juce::Result JavascriptProcessor::runControlCallback (int index)
{
    auto* d = getSnippet (index);

    if (d == nullptr || ! d->isSnippetActive() || scriptEngine == nullptr)
        return juce::Result::ok();

    lastResult = scriptEngine->executeCallback (index);
    return lastResult;
}

void JavascriptProcessor::setInterfaceUpdatesDelayed (bool shouldBeDelayed)
{
    auto* owner = getContentOwner();

    if (owner == nullptr || owner->getScriptingContent() == nullptr)
        return;

    // A load ends the delay on its own thread while the compilation it asked for may replace the
    // interface's watcher on the scripting thread; both go under the script lock, so the end meets
    // the watcher before the compilation or the one it made.
    std::optional<LockHelpers::SafeLock> sl;

    if (mainController != nullptr)
        sl.emplace (*mainController, LockHelpers::Type::ScriptLock);

    owner->getScriptingContent()->setUpdatesDelayed (shouldBeDelayed);
}

void JavascriptProcessor::rebuildInterfaceFromData()
{
    if (auto* owner = getContentOwner(); owner != nullptr && owner->getScriptingContent() != nullptr)
        owner->getScriptingContent()->rebuildComponentsFromValueTree();
}

void JavascriptProcessor::breakpointReached (int) {}

//==============================================================================
void JavascriptProcessor::mergeCallbacksToScript (juce::String& target, const juce::String& separator) const
{
    for (int i = 0; i < getNumSnippets(); ++i)
        target << getSnippet (i)->getSnippetAsFunction() << separator;
}

juce::Result JavascriptProcessor::parseSnippetsFromString (const juce::String& text)
{
    const ScopedStateWrite writing (mainController);
    juce::StringArray parts;
    auto r = splitScript (text, parts);

    if (r.wasOk())
        applySnippets (parts);

    return r;
}

void JavascriptProcessor::applySnippets (const juce::StringArray& parts)
{
    // A restored module may be saved again before it compiles: its texts must count as code.
    for (int i = 0; i < getNumSnippets(); ++i)
    {
        getSnippet (i)->replaceAllContent (parts[i]);
        getSnippet (i)->checkIfScriptActive();
    }
}

// Splits into a copy first: a script that lacks a marker would otherwise leave old and new
// callbacks mixed.
juce::Result JavascriptProcessor::splitScript (const juce::String& text, juce::StringArray& parts) const
{
    const int n = getNumSnippets();
    parts.clear();

    for (int i = 0; i < n; ++i)
        parts.add ({});
    auto x = text;

    for (int i = n - 1; i >= 1; --i)
    {
        const auto marker = "function " + getSnippet (i)->getCallbackName().toString() + "(";
        const int index = x.lastIndexOf (marker);

        if (index < 0)
        {
            const auto message = "The script you are trying to load is not a valid NORVO script file.\nThe callback " + marker + " is not defined.";

            // Restores on other threads have nobody to show it to; they still refuse the script.
            if (auto* host = dynamic_cast<ResourceHost*> (mainController); host != nullptr && juce::MessageManager::existsAndIsCurrentThread())
                host->showMessageWindow ("Invalid script", message, 3);

            return juce::Result::fail (message);
        }

        parts.set (i, x.substring (index));
        x = x.substring (0, index);
    }

    if (n > 0)
        parts.set (0, x);

    return juce::Result::ok();
}
} // namespace norvo
