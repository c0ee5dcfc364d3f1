#pragma once

#include "engine/core/controller/BufferPreviewListener.h"
#include "engine/core/processors/ControlledObject.h"
#include "engine/core/threading/LockedTarget.h"
#include "engine/core/updates/PooledUIUpdater.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace norvo::ScriptingApi
{
/** Plays the buffers of Engine.playBuffer through the instance's preview and tells the script
    the position (true, progress) on every UI tick and (false, 1.0) once the preview ends. */
class Engine::PreviewHandler : public ControlledObject,
                               public BufferPreviewListener
{
public:
    /** One playBuffer call: the two channels it plays and the function that hears about it.
        A tick only notes the position; the report follows as a message of its own, since the
        function may take the script lock and ticks run under the updater's lock. */
    class Job : public ControlledObject,
                public PooledUIUpdater::SimpleTimer,
                private juce::AsyncUpdater
    {
    public:
        Job (MainController& mc, Processor* owner, NorvoJavascriptEngine* engine, const juce::var& callback, double sampleRate);
        ~Job() override;

        /** Takes the first channel of each float buffer (a single buffer, or the first two of an
            array); one channel is played on both sides. Shorter buffers are padded with silence
            to the first one's length. False when there is nothing to play. */
        bool setChannels (const juce::var& buffers);

        const juce::AudioSampleBuffer& getAudio() const noexcept { return audio; }
        double getSampleRate() const noexcept { return sampleRate; }

        /** Message thread. False, reporting nothing, while a compilation holds the script lock. */
        bool report (bool isPlaying, double progress);
        void timerCallback() override;

    private:
        void handleAsyncUpdate() override;

        juce::AudioSampleBuffer audio;
        std::atomic<double> position { 0.0 };
        WeakCallbackHolder callback;
        double sampleRate;
    };

    explicit PreviewHandler (MainController& mc);
    ~PreviewHandler() override;

    /** Script thread: stops the preview that plays and starts the new job, when it has audio. */
    void play (std::unique_ptr<Job> job);

    void previewStateChanged (bool isPlaying, const juce::AudioSampleBuffer& buffer) override;

private:
    class StopNotifier;

    // The job whose end was told last, while it is the current one; else null. Under the lock.
    Job* getStoppedJob();

    // Jobs are timers of the message thread, the stop notifier an updater: deleting them there (at
    // once when this is it, or when there is none) keeps a tick from meeting one that goes.
    template <typename T>
    static void deleteOnMessageThread (std::unique_ptr<T> object);

    juce::CriticalSection lock;
    std::unique_ptr<Job> currentJob;

    // Jobs are numbered from 1. The number current when the preview ended goes with the stop,
    // so a stop still pending when a new job arrives belongs to the old one and is dropped.
    int currentJobNumber = 0;
    int stoppedJobNumber = 0;

    // The end of a preview is told from the audio thread and reported on the message thread; the
    // handler may go on the script's thread meanwhile. The notifier lives apart and goes on the
    // message thread, and finds the handler whole or gone through the target.
    std::unique_ptr<StopNotifier> stopNotifier;
    LockedTarget<PreviewHandler> self { *this };
};
} // namespace norvo::ScriptingApi
