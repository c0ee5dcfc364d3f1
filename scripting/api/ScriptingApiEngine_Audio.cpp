#include "scripting/api/ScriptingApiEngine_Preview.h"

#include "engine/core/controller/MainController.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/AudioRenderer.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ScriptingMessageHolder.h"

#include <cmath>

namespace norvo::ScriptingApi
{
void Engine::renderAudio (const juce::var& events, const juce::var& callback)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    // A new render waits for the previous one's thread and allocates its buffers.
    ApiHelpers::refuseOnAudioThread (mc, "Engine.renderAudio");

    auto renderer = std::make_unique<AudioRenderer> (*mc, getOwningProcessor(), getScriptEngine(), callback);

    if (auto* list = events.getArray())
    {
        renderer->eventBuffers.add (new NorvoEventBuffer());
        juce::Array<juce::var> ordered;

        for (const auto& element : SharedArrays::forWalk (*list, ordered))
        {
            auto* holder = dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (element.getObject());

            if (holder == nullptr)
                continue;

            if (renderer->eventBuffers.getLast()->getNumUsed() == NorvoEventBuffer::bufferSize)
                renderer->eventBuffers.add (new NorvoEventBuffer());

            renderer->eventBuffers.getLast()->addEvent (holder->getMessageCopy());
        }
    }

    renderer->initAfterFillingEventBuffer();

    // The previous render stops here; its callback gets no final report.
    currentRenderer = std::move (renderer);
}

void Engine::playBuffer (const juce::var& buffers, const juce::var& callback, double sampleRate)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    // The preview copies the buffers and installs them under the audio lock.
    ApiHelpers::refuseOnAudioThread (mc, "Engine.playBuffer");

    // NaN and infinity are no rate either: a bare "<= 0" lets them through.
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        sampleRate = mc->getMainSynthChain()->getSampleRate();

    if (previewHandler == nullptr)
        previewHandler = std::make_unique<PreviewHandler> (*mc);

    mc->stopBufferToPlay();

    auto job = std::make_unique<PreviewHandler::Job> (*mc, getOwningProcessor(), getScriptEngine(), callback, sampleRate);

    if (job->setChannels (buffers))
        previewHandler->play (std::move (job));
}

//==============================================================================
namespace
{
// The reports running on the message thread. A report's function may recompile the script at
// once, letting go of the handler, its jobs and its notifier inside the report: while one runs,
// they go on a later message.
int reportsRunning = 0;

struct ScopedReport
{
    ScopedReport() { ++reportsRunning; }
    ~ScopedReport() { --reportsRunning; }
};
} // namespace

Engine::PreviewHandler::Job::Job (MainController& mc, Processor* p, NorvoJavascriptEngine* engine, const juce::var& f, double rate)
    : ControlledObject (&mc),
      SimpleTimer (mc.getEngineUpdater(), false),
      callback (p, engine, f, 2),
      sampleRate (rate)
{
    callback.keepCountedReference();
}

// A recompile lets go of the job on the script's thread: a tick inside it ends first.
Engine::PreviewHandler::Job::~Job()
{
    leave();
}

bool Engine::PreviewHandler::Job::setChannels (const juce::var& buffers)
{
    juce::Array<const VariantBuffer*> sources;

    if (auto* list = buffers.getArray())
    {
        juce::Array<juce::var> ordered;

        for (const auto& element : SharedArrays::forWalk (*list, ordered))
            if (auto* b = VariantBuffer::getBuffer (element); b != nullptr && sources.size() < 2)
                sources.add (b);
    }
    else if (auto* b = VariantBuffer::getBuffer (buffers))
    {
        sources.add (b);
    }

    const int numSamples = sources.isEmpty() ? 0 : sources.getFirst()->getSize();

    if (numSamples < 1)
        return false;

    audio.setSize (2, numSamples);
    audio.clear();

    for (int c = 0; c < 2; ++c)
    {
        const auto* source = sources[juce::jmin (c, sources.size() - 1)];
        const int n = juce::jmin (numSamples, source->getSize());

        if (n > 0)
            source->copySamplesTo (audio.getWritePointer (c), 0, n);
    }

    return true;
}

bool Engine::PreviewHandler::Job::report (bool isPlaying, double progress)
{
    // A compilation on the script's thread gives the function back under the script lock while
    // the report reads it here: the report reads it under that lock, and waits for a later
    // message while a compilation holds it.
    const juce::CriticalSection::ScopedTryLockType sl (getMainController()->getScriptLock());

    if (! sl.isLocked())
        return false;

    const ScopedReport inReport;

    if (! isPlaying)
        stop();

    const juce::var args[2] = { isPlaying, progress };
    callback.call (args, 2);
    return true;
}

void Engine::PreviewHandler::Job::timerCallback()
{
    position.store (std::floor (getMainController()->getPreviewBufferPosition()));
    triggerAsyncUpdate();
}

void Engine::PreviewHandler::Job::handleAsyncUpdate()
{
    // A stop report may have come first: then the tick is out of date.
    // A position the script lock kept back is reported by the next tick.
    if (isTimerRunning())
        report (true, position.load() / (double) audio.getNumSamples());
}

template <typename T>
void Engine::PreviewHandler::deleteOnMessageThread (std::unique_ptr<T> object)
{
    if (object == nullptr)
        return;

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm == nullptr || (mm->isThisTheMessageThread() && reportsRunning == 0))
        return;

    std::shared_ptr<T> shared (object.release());
    juce::MessageManager::callAsync ([shared]() mutable { shared.reset(); });
}

//==============================================================================
class Engine::PreviewHandler::StopNotifier : public juce::AsyncUpdater
{
public:
    explicit StopNotifier (LockedTarget<PreviewHandler>::Handle h) : handler (std::move (h)) {}
    ~StopNotifier() override { cancelPendingUpdate(); }

    // The report runs outside the target's lock, as the callback may take the script lock that
    // the handler's deleter holds; the job stays, as jobs are deleted on this thread only.
    void handleAsyncUpdate() override
    {
        Job* stopped = nullptr;
        handler.call ([&stopped] (PreviewHandler& h) { stopped = h.getStoppedJob(); });

        // The job stays while this message runs: one the script lock kept back tries again.
        if (stopped != nullptr && ! stopped->report (false, 1.0))
            triggerAsyncUpdate();
    }

private:
    LockedTarget<PreviewHandler>::Handle handler;
};

Engine::PreviewHandler::PreviewHandler (MainController& mc) : ControlledObject (&mc)
{
    stopNotifier = std::make_unique<StopNotifier> (self.getHandle());
    mc.addPreviewListener (this);
}

Engine::PreviewHandler::~PreviewHandler()
{
    // Waits for a notifier inside the handler on the message thread; none comes after.
    self.clear();

    auto* mc = getMainController();
    mc->stopBufferToPlay();
    mc->removePreviewListener (this);

    std::unique_ptr<Job> last;

    {
        const juce::ScopedLock sl (lock);
        last = std::move (currentJob);
    }

    deleteOnMessageThread (std::move (last));
    deleteOnMessageThread (std::move (stopNotifier));
}

void Engine::PreviewHandler::play (std::unique_ptr<Job> job)
{
    getMainController()->setBufferToPlay (job->getAudio(), job->getSampleRate());
    job->start();

    std::unique_ptr<Job> previous;

    {
        const juce::ScopedLock sl (lock);
        previous = std::move (currentJob);
        currentJob = std::move (job);
        ++currentJobNumber;
    }

    deleteOnMessageThread (std::move (previous));
}

void Engine::PreviewHandler::previewStateChanged (bool isPlaying, const juce::AudioSampleBuffer&)
{
    if (isPlaying)
        return;

    {
        const juce::ScopedLock sl (lock);
        stoppedJobNumber = currentJob != nullptr ? currentJobNumber : 0;
    }

    stopNotifier->triggerAsyncUpdate();
}

Engine::PreviewHandler::Job* Engine::PreviewHandler::getStoppedJob()
{
    const juce::ScopedLock sl (lock);
    return stoppedJobNumber == currentJobNumber ? currentJob.get() : nullptr;
}

} // namespace norvo::ScriptingApi
