#pragma once

#include "engine/core/threading/BoundedQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace norvo
{
class MainController;
class Processor;

/** Records what goes wrong in the audio engine while debug logging is on (wild sample values,
    failed assertions, late callbacks, the audio lock held at the start of a callback, changed audio
    settings and controls, text messages) and writes them as markdown to a log file every 200 ms.

    Producers on the audio thread only push small records into fixed-size queues: they never lock,
    wait or allocate. A full queue drops the record and counts it; the next write period notes the
    count in one line. Everything else (the write period, start, stop, listeners) runs on the
    message thread. */
class DebugLogger : private juce::Timer
{
public:
    enum class FailureType
    {
        Empty = 0,
        SampleRateChange,
        Assertion,
        BufferSizeChange,
        PerformanceWarning,
        BurstLeft,
        BurstRight,
        ClickLeft,
        ClickRight,
        AudioThreadWasLocked,
        Discontinuity,
        PriorityInversion,
        SampleLoadingError,
        StreamingFailure,
        SoftBypassFailure,
        numFailureTypes
    };

    enum class Location
    {
        Empty = 0,
        MainRenderCallback,
        SynthChainRendering,
        SynthPreVoiceRendering,
        SynthPostVoiceRenderingGainMod,
        SynthPostVoiceRendering,
        SynthRendering,
        TimerCallback,
        SynthVoiceRendering,
        MultiMicSampleRendering,
        SampleRendering,
        SampleLoaderPreFillVoiceBufferRead,
        SampleLoaderPreFillVoiceBufferWrite,
        SampleLoaderPostFillVoiceBuffer,
        SampleLoaderPostFillVoiceBufferWrapped,
        SampleVoiceBufferFill,
        SampleVoiceBufferFillPost,
        SampleLoaderReadOperation,
        MasterEffectRendering,
        ConvolutionRendering,
        VoiceEffectRendering,
        ScriptFXRendering,
        ScriptFXRenderingPost,
        ModulatorChainVoiceRendering,
        ModulatorChainTimeVariantRendering,
        DspInstanceRendering,
        DspInstanceRenderingPost,
        NoteOnCallback,
        NoteOffCallback,
        ScriptMidiEventCallback,
        SampleStart,
        DeleteOneSample,
        DeleteAllSamples,
        AddOneSample,
        AddMultipleSamples,
        SampleMapLoading,
        SampleMapLoadingFromFile,
        SamplePreloadThread,
        numLocations
    };

    static constexpr int errorLimit = 200;
    static constexpr int writePeriodMs = 200;
    static constexpr float sampleLimit = 32.0f;

    static juce::String getFailureTypeName (int type);
    static juce::String getLocationName (int location);

    /** The share of one block's duration that a timed scope at the location may take; 0 for the
        untimed locations. */
    static float getAllowedShare (int location) noexcept;

    /** 3, 2 and 1 for the levels 0, 1 and 2 ("Low", "Mid", "High"); 1 for any other. */
    static float getLevelFactor (int level) noexcept;

    //==============================================================================
    /** The fields every record carries. */
    struct Message
    {
        virtual ~Message() = default;

        virtual bool isPriorityInversion() const { return false; }
        virtual juce::String getMessageText() const { return {}; }

        int callbackIndex = 0;
        double time = 0.0;
        juce::String id;
        juce::WeakReference<Processor> processor;
        Location location = Location::Empty;

    protected:
        juce::String getCallbackLine() const;
        juce::String getLocationLine() const;
    };

    struct Failure : public Message
    {
        bool isPriorityInversion() const override { return type == FailureType::PriorityInversion; }
        juce::String getMessageText() const override;

        FailureType type = FailureType::Empty;
        double value = 0.0;
    };

    struct PerformanceWarning : public Message
    {
        juce::String getMessageText() const override;

        int voiceAmount = 0;
        float peakPercentage = 0.0f;
        float averagePercentage = 0.0f;
        float limit = 0.0f;
    };

    struct AudioSettingChange : public Message
    {
        juce::String getMessageText() const override;

        FailureType type = FailureType::SampleRateChange;
        double oldValue = 0.0;
        double newValue = 0.0;
    };

    struct ParameterChange : public Message
    {
        juce::String getMessageText() const override;

        juce::var value;
    };

    struct StringMessage : public Message
    {
        juce::String getMessageText() const override;

        juce::String text;
    };

    //==============================================================================
    /** Told on the message thread when logging starts and stops and after a write period wrote
        failures or warnings. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void loggingStarted() {}
        virtual void loggingStopped() {}
        virtual void errorsWritten() {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Times the scope it lives in against the share of a block's duration its location may take,
        and records a warning when it took longer. After a warning no other is made until a scope at
        the warned location starts again. Audio thread. */
    class ScopedPerformanceWarning
    {
    public:
        ScopedPerformanceWarning (Processor* p, Location l) noexcept;
        ~ScopedPerformanceWarning();

        ScopedPerformanceWarning (const ScopedPerformanceWarning&) = delete;
        ScopedPerformanceWarning& operator= (const ScopedPerformanceWarning&) = delete;

        // False when the scope took no start time (logging off, or the log already full).
        bool isMeasuring() const noexcept { return startTime != 0.0; }

    private:
        DebugLogger* logger = nullptr;
        Processor* processor = nullptr;
        Location location;
        double startTime = 0.0;
    };

    //==============================================================================
    explicit DebugLogger (MainController& mc);
    ~DebugLogger() override;

    /** The logging flag is set and fewer than 200 failures and warnings have been written. */
    bool isLogging() const noexcept;

    /** Whether logging was started and not stopped, also once the log is full. */
    bool isSwitchedOn() const noexcept { return logging.load(); }

    /** Opens a new log file in the log folder, writes its header and starts the write period.
        Message thread. */
    void startLogging();

    /** Stops the write period. Records still queued go to the next log file. Message thread. */
    void stopLogging();

    /** Works whether or not logging is on; the queue keeps the newest few hundred until they are
        written. Any thread. */
    void logMessage (const juce::String& text);

    // Audio thread: every creator below returns at once unless isLogging().
    void addFailure (Failure&& f) noexcept;
    void checkSampleData (Processor* p, Location l, bool isLeftChannel, const float* data, int numSamples,
                          const juce::String& id = {}) noexcept;
    void checkAssertion (Processor* p, Location l, bool condition, double value) noexcept;
    void logAudioSettingChange (FailureType type, double oldValue, double newValue) noexcept;

    /** A change of one of the front interface's controls; within one write period each control
        keeps only its last value. */
    void logParameterChange (const juce::String& componentName, const juce::var& newValue);

    /** The start of every audio callback: counts the callback, records changed audio settings and
        a processing lock held by another thread. Audio thread. */
    void performBlockDuties (double sampleRate, int blockSize, juce::CriticalSection& processingLock) noexcept;

    /** Keeps the stack trace of the message thread's last free take of the processing lock, for the
        next priority inversion. Message thread, while logging. */
    void setLastLockStackTrace (const juce::String& trace) { lastLockStackTrace = trace; }

    /** Queues "New Warning level selected: " and the level, then uses it. */
    void setPerformanceWarningLevel (int level);
    int getPerformanceWarningLevel() const noexcept { return warningLevel.load(); }

    /** Corrupts a block at random now and then, to test what the logger catches. */
    static void injectGlitch (float* data, int numSamples);

    /** Message thread. Dead listeners are skipped and removed with the next removal. */
    void addListener (Listener* l);
    void removeListener (Listener* l);

    int getErrorCount() const noexcept { return errorCount.load(); }
    int getCallbackIndex() const noexcept { return callbackIndex.load(); }

    /** The type of the last failure written. Message thread. */
    const juce::String& getLastErrorType() const noexcept { return lastErrorType; }
    juce::File getLogFile() const { return logFile; }

    /** Ends the write period for good, telling no listener: the instance is going. Message
        thread, or a thread holding the message thread's lock. */
    void endWritePeriod() { stopTimer(); }

    /** Writes what is queued now instead of at the next write period. Message thread. */
    void flush() { writePendingRecords(); }

    /** The user's application-data folder. */
    static juce::File getApplicationSupportDirectory();

    /** The engine's folder in it, created when missing. */
    static juce::File getAppDataFolder();

    /** "Logs" in the engine's folder, created when missing. */
    static juce::File getLogFolder();

    static constexpr size_t queueCapacity = 392;
    static constexpr size_t audioSettingQueueCapacity = 32;

private:
    void timerCallback() override;
    void writePendingRecords();
    double getTimeSinceStart() const noexcept;
    template <typename RecordType>
    void stamp (RecordType& r) const noexcept;
    template <typename RecordType>
    void push (BoundedQueue<RecordType>& q, RecordType&& r) noexcept;
    juce::String createHeader() const;
    void writeToLog (const juce::String& text);

    template <typename F>
    void callListeners (F&& f);

    MainController& mc;

    BoundedQueue<Failure> failures { queueCapacity };
    BoundedQueue<StringMessage> stringMessages { queueCapacity };
    BoundedQueue<ParameterChange> parameterChanges { queueCapacity };
    BoundedQueue<PerformanceWarning> performanceWarnings { queueCapacity };
    BoundedQueue<AudioSettingChange> audioSettingChanges { audioSettingQueueCapacity };
    std::atomic<int> droppedRecords { 0 };

    std::atomic<bool> logging { false };
    std::atomic<int> errorCount { 0 };
    std::atomic<int> callbackIndex { 0 };
    std::atomic<double> lastSampleRate { -1.0 };
    std::atomic<int> lastBlockSize { -1 };
    std::atomic<double> startTime { 0.0 };
    std::atomic<int> warningLevel { 2 };

    // Set by a priority inversion: the write period prints the last lock stack trace after it.
    std::atomic<bool> inversionTraceWanted { false };

    // Message thread only.
    juce::String lastLockStackTrace;
    juce::String lastErrorType;
    juce::String unwrittenText;
    bool reportedUnwritableFile = false;
    juce::File logFile;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_NON_COPYABLE (DebugLogger)
};
} // namespace norvo
