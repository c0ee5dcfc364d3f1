#include "engine/core/controller/MainController.h"

#include "engine/core/controller/BufferPreviewListener.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/WeakListenerList.h"

namespace norvo
{
namespace
{
juce::AudioSampleBuffer copyForPreview (const juce::AudioSampleBuffer& source)
{
    juce::AudioSampleBuffer copy (source.getNumChannels(), source.getNumSamples());

    if (source.hasBeenCleared())
        copy.clear();
    else
        for (int c = 0; c < source.getNumChannels(); ++c)
            copy.copyFrom (c, 0, source, c, 0, source.getNumSamples());

    return copy;
}
} // namespace

void MainController::setBufferToPlay (const juce::AudioSampleBuffer& buffer, double sampleRate, const PreviewCallback& callback)
{
    using KT = KillStateHandler::TargetThread;

    if (buffer.getNumSamples() > maxPreviewSamplesInPlace && killStateHandler->getCurrentThread() != KT::SampleLoadingThread)
    {
        auto copy = std::make_shared<juce::AudioSampleBuffer> (copyForPreview (buffer));

        // When the engine is not running the job runs here and now: install at once.
        killStateHandler->deferToThread (
            getMainSynthChain(), [this, copy, sampleRate, callback] (Processor*) {
                installPreviewBuffer (std::move (*copy), sampleRate, callback);
                return SafeFunctionCall::Status::OK;
            },
            KT::SampleLoadingThread);

        return;
    }

    installPreviewBuffer (copyForPreview (buffer), sampleRate, callback);
}

void MainController::installPreviewBuffer (juce::AudioSampleBuffer newBuffer, double sampleRate, const PreviewCallback& callback)
{
    {
        const LockHelpers::SafeLock sl (*this, LockHelpers::Type::AudioLock);

        // Listeners read the buffer under their lock, so the swap holds it too. It is taken
        // inside the audio lock, never around it: the audio thread holds the audio lock for its
        // whole render, and a script callback inside it may reach the listeners.
        const juce::ScopedLock listenerScope (previewListenerLock);

        previewPosition = 0.0;
        std::swap (newBuffer, previewBuffer);
        previewCallback = callback;

        if (const double rate = getProcessingSampleRate(); rate > 0.0)
            previewRateRatio = sampleRate / rate;

        previewFadeOut = false;
        previewFadeGain = 1.0f;
    }

    newBuffer.setSize (0, 0);
    sendPreviewState (true);
}

void MainController::stopBufferToPlay()
{
    if (previewPosition.load() == -1.0)
        return;

    bool tellListeners = false;

    {
        const LockHelpers::SafeLock sl (*this, LockHelpers::Type::AudioLock);
        previewCallback = {};

        if (previewPosition.load() == -1.0 || previewFadeOut)
        {
            tellListeners = true;
        }
        else
        {
            previewFadeGain = 1.0f;
            previewFadeOut = true;
        }
    }

    if (tellListeners)
        sendPreviewState (false);
}

void MainController::sendPreviewState (bool isPlaying)
{
    // Held during the calls too: a listener removed on another thread is not called after its
    // removal returned, so it may be destroyed right after. The lock is recursive, so listeners
    // may change the list from inside their callback.
    const juce::ScopedLock sl (previewListenerLock);
    WeakListenerList::callAndDropGone (previewListeners, [&] (BufferPreviewListener& l) { l.previewStateChanged (isPlaying, previewBuffer); });
}

void MainController::addPreviewListener (BufferPreviewListener* l)
{
    if (l == nullptr)
        return;

    // Under the lock, so this first call never overlaps a notification on another thread.
    const juce::ScopedLock sl (previewListenerLock);
    WeakListenerList::addUnique (previewListeners, l);
    l->previewStateChanged (previewPosition.load() != -1.0, previewBuffer);
}

void MainController::removePreviewListener (BufferPreviewListener* l)
{
    const juce::ScopedLock sl (previewListenerLock);
    WeakListenerList::removeAll (previewListeners, l);
}
} // namespace norvo
