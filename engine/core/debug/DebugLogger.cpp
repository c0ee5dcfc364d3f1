/*
 * Collects diagnostic records while the engine runs and writes them as Markdown text to a log
 * file. The checks, the watchdog scopes and the change loggers fill a record, stamp it with
 * callback index and time, and push it into the bounded queue of its kind; a timer drains the
 * queues, formats the records and appends them, so no file is touched where a record is made. Most
 * entry points ask isLogging() first, which also turns false once enough errors were written. The
 * watchdog's totals and its last warned location are shared by the whole process, the rest belongs
 * to one logger.
 */
#include "engine/core/debug/DebugLogger.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/controller/WeakListenerList.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/util/FrameworkData.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <sys/utsname.h>

namespace norvo
{
namespace
{
// Looked up with the failure type cast to int, so the entries must keep the order of the enum: an
// entry put in the middle of one list alone would give every later type a wrong name in the log.
constexpr const char* failureNames[] = { "Empty", "SampleRateChange", "Assertion", "BufferSizeChange",
                                         "PerformanceWarning", "BurstLeft", "BurstRight", "ClickLeft",
                                         "ClickRight", "AudioThreadWasLocked", "Discontinuity",
                                         "PriorityInversion", "SampleLoadingError", "StreamingFailure",
                                         "SoftBypassFailure", "numFailureTypes" };

constexpr const char* locationNames[] = { "Empty",
                                          "MainRenderCallback",
                                          "SynthChainRendering",
                                          "SynthPreVoiceRendering",
                                          "SynthPostVoiceRenderingGainMod",
                                          "SynthPostVoiceRendering",
                                          "SynthRendering",
                                          "TimerCallback",
                                          "SynthVoiceRendering",
                                          "MultiMicSampleRendering",
                                          "SampleRendering",
                                          "SampleLoaderPreFillVoiceBufferRead",
                                          "SampleLoaderPreFillVoiceBufferWrite",
                                          "SampleLoaderPostFillVoiceBuffer",
                                          "SampleLoaderPostFillVoiceBufferWrapped",
                                          "SampleVoiceBufferFill",
                                          "SampleVoiceBufferFillPost",
                                          "SampleLoaderReadOperation",
                                          "MasterEffectRendering",
                                          "ConvolutionRendering",
                                          "VoiceEffectRendering",
                                          "ScriptFXRendering",
                                          "ScriptFXRenderingPost",
                                          "ModulatorChainVoiceRendering",
                                          "ModulatorChainTimeVariantRendering",
                                          "DspInstanceRendering",
                                          "DspInstanceRenderingPost",
                                          "NoteOnCallback",
                                          "NoteOffCallback",
                                          "ScriptMidiEventCallback",
                                          "SampleStart",
                                          "DeleteOneSample",
                                          "DeleteAllSamples",
                                          "AddOneSample",
                                          "AddMultipleSamples",
                                          "SampleMapLoading",
                                          "SampleMapLoadingFromFile",
                                          "SamplePreloadThread",
                                          "numLocations" };

// Index = location; the timed locations are 1 to 30.
constexpr float allowedShares[] = { 0.0f, 0.7f, 0.5f, 0.0f, 0.0f, 0.0f, 0.15f, 0.04f, 0.2f, 0.1f, 0.1f,
                                    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.1f, 0.1f, 0.15f,
                                    0.0f, 0.05f, 0.04f, 0.0f, 0.0f, 0.05f, 0.0f, 0.04f, 0.02f };

constexpr int numTimedLocations = (int) std::size (allowedShares);

// Process-wide watchdog state, shared by every instance.
std::atomic<double> watchdogTotals[numTimedLocations] {};
std::atomic<int> watchdogCounts[numTimedLocations] {};
// The location whose warning was issued last, 0 for none. While it is set no scope warns, so one
// slow inner section does not also produce a warning from each scope around it.
std::atomic<int> lastWarnedLocation { 0 };

// 1048576 characters: the most text kept in memory while the log file cannot be written.
constexpr size_t maxUnwrittenChars = 1 << 20;

// The product name the Linux kernel exposes through sysfs, with its trailing line feed trimmed;
// empty when the file cannot be read.
juce::String readMachineModel()
{
    return juce::File ("/sys/class/dmi/id/product_name").loadFileAsString().trim();
}

juce::String getOperatingSystem()
{
    // Kernel name and release as uname reports them; JUCE's name for the system stands in when the
    // call fails.
    utsname u {};

    if (uname (&u) != 0)
        return juce::SystemStats::getOperatingSystemName();

    return juce::String (u.sysname) + " " + juce::String (u.release);
}

// The log is written with bare line feeds and without conversion, so a trace with Windows line
// ends is brought to the same form before it goes into its code block.
juce::String withLineFeeds (const juce::String& s)
{
    return s.replace ("\r\n", "\n");
}
} // namespace

juce::String DebugLogger::getFailureTypeName (int type)
{
    return juce::isPositiveAndBelow (type, (int) std::size (failureNames)) ? juce::String (failureNames[type])
                                                                           : juce::String ("Unknown failure");
}

juce::String DebugLogger::getLocationName (int location)
{
    return juce::isPositiveAndBelow (location, (int) std::size (locationNames)) ? juce::String (locationNames[location])
                                                                                : juce::String ("Unknown Location");
}

float DebugLogger::getAllowedShare (int location) noexcept
{
    return juce::isPositiveAndBelow (location, numTimedLocations) ? allowedShares[location] : 0.0f;
}

float DebugLogger::getLevelFactor (int level) noexcept
{
    switch (level)
    {
        case 0: return 3.0f;
        case 1: return 2.0f;
        default: return 1.0f;
    }
}

//==============================================================================
juce::String DebugLogger::Message::getCallbackLine() const
{
    return "- Time: **" + juce::String (time, 2) + "**  " + " / " + "CallbackIndex: **" + juce::String (callbackIndex)
           + "**  \n";
}

// Builds a path from the parts that are there: a processor "Sampler1" with the id "kick" gives
// `Sampler1::kick::SampleRendering`, and without a processor and an id only the location name is
// left.
juce::String DebugLogger::Message::getLocationLine() const
{
    juce::String s ("- Location: `");

    if (auto* p = processor.get())
        s << p->getId() << "::";

    if (id.isNotEmpty())
        s << id << "::";

    return s + getLocationName ((int) location) + "`  \n";
}

juce::String DebugLogger::Failure::getMessageText() const
{
    auto s = "### " + getFailureTypeName ((int) type) + "\n" + getCallbackLine() + getLocationLine();

    // Zero means no additional info, so an assertion that failed with the value 0 gets no such
    // line. NaN compares unequal to zero and is printed.
    if (value != 0.0)
        s << "- AdditionalInfo: **" << juce::String (value, 3) << "**  \n";

    return s + "\n";
}

// The limit is kept as a fraction and scaled here, while average and peak are percentages already:
// a limit of 0.3 prints as 30.0%. At level 0 a limit can exceed 100%, as 0.7 * 3 prints 210.0%.
juce::String DebugLogger::PerformanceWarning::getMessageText() const
{
    return "### PerformanceWarning\n" + getCallbackLine() + getLocationLine() + "- Voice Amount: **"
           + juce::String (voiceAmount) + "**  \n" + "- Limit: `" + juce::String (limit * 100.0f, 1) + "%` Avg: `"
           + juce::String (averagePercentage, 2) + "%`, Peak: `" + juce::String (peakPercentage, 1) + "%`  ";
}

juce::String DebugLogger::AudioSettingChange::getMessageText() const
{
    return "### " + getFailureTypeName ((int) type) + "\n" + getCallbackLine() + "- Old: **" + juce::String (oldValue)
           + "**  \n" + "- New: **" + juce::String (newValue) + "**  \n\n";
}

juce::String DebugLogger::ParameterChange::getMessageText() const
{
    return "**Parameter Change** ID: `" + id + "` value: `" + value.toString() + "`  CI: `" + juce::String (callbackIndex)
           + "`  ";
}

juce::String DebugLogger::StringMessage::getMessageText() const
{
    return text + "(CI: `" + juce::String (callbackIndex) + "`)  ";
}

//==============================================================================
DebugLogger::ScopedPerformanceWarning::ScopedPerformanceWarning (Processor* p, Location l) noexcept
    : processor (p), location (l)
{
    if (p != nullptr)
        if (auto* c = p->getMainController())
            logger = &c->getDebugLogger();

    // Stays zero when logging is off here, which tells the destructor that there is no start to
    // measure from, even if logging was switched on in between.
    if (logger != nullptr && logger->isLogging())
        startTime = juce::Time::getMillisecondCounterHiRes();

    int expected = (int) l;
    // Entering the location that warned last clears the mark, so the watchdog is armed again once
    // that section comes round for its next pass. For any other location the exchange fails and
    // the mark stays.
    lastWarnedLocation.compare_exchange_strong (expected, 0);
}

DebugLogger::ScopedPerformanceWarning::~ScopedPerformanceWarning()
{
    if (logger == nullptr || startTime == 0.0 || ! logger->isLogging())
        return;

    const auto sampleRate = processor->getSampleRate();
    const auto blockSize = processor->getLargestBlockSize();
    const int index = (int) location;

    // Without a valid sample rate and block size there is no block duration to compare with, and a
    // location past the end of the share table has no counters.
    if (sampleRate <= 0.0 || blockSize <= 0 || ! juce::isPositiveAndBelow (index, numTimedLocations))
        return;

    const double elapsed = juce::Time::getMillisecondCounterHiRes() - startTime;
    const double blockDuration = (double) blockSize * 1000.0 / sampleRate;

    // fetch_add answers the value before the addition, so the own share is added once more to get
    // the total including this pass. Passes below the limit count too, which makes the average one
    // over all passes, not just over the slow ones, and over every instance in the process.
    const double total = watchdogTotals[index].fetch_add (elapsed) + elapsed;
    const int count = watchdogCounts[index].fetch_add (1) + 1;

    // A block of 512 samples at 44100 Hz lasts 11.6 ms; with a share of 0.15 at level 1 the limit
    // is 0.3, so a pass warns when it takes longer than about 3.5 ms.
    const float limit = getAllowedShare (index) * getLevelFactor (logger->warningLevel.load());

    if (lastWarnedLocation.load() != 0 || elapsed <= blockDuration * limit)
        return;

    int expected = 0;

    // Scopes on several threads can pass the check above at the same moment; only the one that
    // changes the mark from 0 to its own index goes on to report.
    if (! lastWarnedLocation.compare_exchange_strong (expected, index))
        return;

    PerformanceWarning w;
    auto* chain = logger->mc.getMainAudioChain();
    w.voiceAmount = chain != nullptr ? chain->getNumActiveVoices() : 0;
    w.processor = processor;
    w.location = location;
    w.peakPercentage = (float) (elapsed * 100.0 / blockDuration);
    w.averagePercentage = (float) (total / count / blockDuration * 100.0);
    w.limit = limit;
    logger->stamp (w);
    logger->push (logger->performanceWarnings, std::move (w));
}

//==============================================================================
DebugLogger::DebugLogger (MainController& controller) : mc (controller) {}

DebugLogger::~DebugLogger()
{
    stopTimer();
}

// False as well when the session has used up its error limit, although logging was not stopped:
// the timer keeps running and still writes what is queued, but the checks add nothing more.
// startLogging() resets the count.
bool DebugLogger::isLogging() const noexcept
{
    return logging.load (std::memory_order_relaxed) && errorCount.load (std::memory_order_relaxed) < errorLimit;
}

double DebugLogger::getTimeSinceStart() const noexcept
{
    return (juce::Time::getMillisecondCounterHiRes() - startTime.load()) * 0.001;
}

// Gives a record the current callback index and its seconds since the session started. Call it
// before the record is moved into a queue.
template <typename RecordType>
void DebugLogger::stamp (RecordType& r) const noexcept
{
    r.callbackIndex = callbackIndex.load (std::memory_order_relaxed);
    r.time = getTimeSinceStart();
}

// A full queue loses the new record rather than making the caller wait. The loss is counted, and
// writePendingRecords() reports the sum in the log.
template <typename RecordType>
void DebugLogger::push (BoundedQueue<RecordType>& q, RecordType&& r) noexcept
{
    if (! q.push (std::move (r)))
        droppedRecords.fetch_add (1, std::memory_order_relaxed);
}

// Does not ask isLogging(), so a text logged while logging is off is queued too and appears with
// the next drain.
void DebugLogger::logMessage (const juce::String& text)
{
    StringMessage m;
    m.text = text;
    stamp (m);
    push (stringMessages, std::move (m));
}

void DebugLogger::addFailure (Failure&& f) noexcept
{
    push (failures, std::move (f));
}

// Scans one channel and reports at most one failure per call, however many samples are outside:
// exactly one such sample makes it a click, two or more a burst. It does not change the data.
void DebugLogger::checkSampleData (Processor* p, Location l, bool isLeftChannel, const float* data, int numSamples,
                                   const juce::String& id) noexcept
{
    if (! isLogging() || data == nullptr || numSamples <= 0)
        return;

    // NaN and infinity count as outside the limit; the vector search cannot see NaN
    int numOutside = 0;
    float lowest = 0.0f, highest = 0.0f, firstNonFinite = 0.0f;
    bool hasNonFinite = false;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = data[i];

        if (! std::isfinite (x))
        {
            // Only the first non-finite sample is kept as the value to report. The continue below
            // keeps such samples out of the lowest and highest, which so stay ordinary numbers.
            firstNonFinite = hasNonFinite ? firstNonFinite : x;
            hasNonFinite = true;
            ++numOutside;
            continue;
        }

        lowest = juce::jmin (lowest, x);
        highest = juce::jmax (highest, x);
        numOutside += (x > sampleLimit || x < -sampleLimit) ? 1 : 0;
    }

    if (numOutside == 0)
        return;

    Failure f;
    // A non-finite sample takes precedence, then the lowest one if it breaks the limit, else the
    // highest. When both sides are exceeded the negative peak is the one reported.
    f.value = hasNonFinite ? firstNonFinite : lowest < -sampleLimit ? lowest
                                                                    : highest;

    if (numOutside == 1)
        f.type = isLeftChannel ? FailureType::ClickLeft : FailureType::ClickRight;
    else
        f.type = isLeftChannel ? FailureType::BurstLeft : FailureType::BurstRight;

    f.id = id;
    f.processor = p;
    f.location = l;
    stamp (f);
    addFailure (std::move (f));
}

// Records a failure when the condition is false; a condition that holds costs no more than the
// check.
void DebugLogger::checkAssertion (Processor* p, Location l, bool condition, double value) noexcept
{
    if (! isLogging() || condition)
        return;

    Failure f;
    f.type = FailureType::Assertion;
    f.value = value;
    f.processor = p;
    f.location = l;
    stamp (f);
    addFailure (std::move (f));
}

void DebugLogger::logAudioSettingChange (FailureType type, double oldValue, double newValue) noexcept
{
    if (! isLogging())
        return;

    AudioSettingChange c;
    c.type = type;
    c.oldValue = oldValue;
    c.newValue = newValue;
    c.location = Location::MainRenderCallback;
    stamp (c);
    push (audioSettingChanges, std::move (c));
}

void DebugLogger::logParameterChange (const juce::String& componentName, const juce::var& newValue)
{
    if (! isLogging())
        return;

    ParameterChange c;
    c.id = componentName;
    c.value = newValue;
    stamp (c);
    push (parameterChanges, std::move (c));
}

// Expected once per audio block, since each call advances the callback index that the other
// records are stamped with. Rate and block size are compared with those of the last call and
// stored at once, so a change is logged once and not in every block after it.
void DebugLogger::performBlockDuties (double sampleRate, int blockSize, juce::CriticalSection& processingLock) noexcept
{
    if (! isLogging())
        return;

    callbackIndex.fetch_add (1, std::memory_order_relaxed);

    if (const auto last = lastSampleRate.load(); last != sampleRate)
    {
        logAudioSettingChange (FailureType::SampleRateChange, last, sampleRate);
        lastSampleRate.store (sampleRate);
    }

    if (const auto last = lastBlockSize.load(); last != blockSize)
    {
        logAudioSettingChange (FailureType::BufferSizeChange, (double) last, (double) blockSize);
        lastBlockSize.store (blockSize);
    }

    // Only a probe: the lock is left again at once and protects nothing after this. JUCE's
    // critical section is re-entrant, so the attempt fails only while another thread holds the
    // lock, which is the case recorded below.
    if (processingLock.tryEnter())
    {
        processingLock.exit();
        return;
    }

    Failure f;
    f.type = FailureType::PriorityInversion;
    f.location = Location::MainRenderCallback;
    f.callbackIndex = callbackIndex.load (std::memory_order_relaxed) - 1;
    f.time = getTimeSinceStart();
    // Set before the failure is queued: the writer drains the queue first and reads the flag
    // afterwards, so when it finds this failure the request for the trace is already visible.
    inversionTraceWanted.store (true);
    addFailure (std::move (f));
}

void DebugLogger::setPerformanceWarningLevel (int level)
{
    logMessage ("New Warning level selected: " + juce::String (level));
    warningLevel.store (level);
}

// Damages a block on purpose, at random. The four draws are tested in order and each hits with a
// chance of about 0.8%, so roughly 3% of the calls change something: the whole block filled with
// huge noise, or just the first sample set to a huge value, infinity or NaN.
void DebugLogger::injectGlitch (float* data, int numSamples)
{
    if (data == nullptr || numSamples <= 0)
        return;

    juce::Random r;
    r.setSeedRandomly();

    // The largest finite float; the random factor lies between -1 and 1, so the products stay
    // finite and only the last two branches write non-finite samples.
    constexpr float huge = 3.4028235e38f;
    const float r1 = r.nextFloat(), r2 = r.nextFloat(), r3 = r.nextFloat(), r4 = r.nextFloat();

    if (r1 > 0.992f)
    {
        for (int i = 0; i < numSamples; ++i)
            data[i] = (r.nextFloat() * 2.0f - 1.0f) * huge;
    }
    else if (r2 > 0.992f)
        data[0] = (r.nextFloat() * 2.0f - 1.0f) * huge;
    else if (r3 > 0.992f)
        data[0] = std::numeric_limits<float>::infinity();
    else if (r4 > 0.992f)
        data[0] = std::numeric_limits<float>::quiet_NaN();
}

//==============================================================================
void DebugLogger::addListener (Listener* l)
{
    listeners.addIfNotAlreadyThere (l);
}

void DebugLogger::removeListener (Listener* l)
{
    // Runs backwards so that a removal does not shift entries still to be visited. Entries whose
    // listener has gone are dropped along the way, so passing null just tidies the list.
    for (int i = listeners.size(); --i >= 0;)
        if (listeners[i].get() == l || listeners[i].get() == nullptr)
            listeners.remove (i);
}

// A listener may take itself or others off from inside its call.
template <typename F>
void DebugLogger::callListeners (F&& f)
{
    WeakListenerList::callEachListed (listeners, std::forward<F> (f));
}

//==============================================================================
juce::File DebugLogger::getApplicationSupportDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File DebugLogger::getAppDataFolder()
{
    return getFrameworkDataDirectory();
}

// Creates the folder on first use, so a caller can place a file in it without preparing anything.
juce::File DebugLogger::getLogFolder()
{
    const auto folder = getAppDataFolder().getChildFile ("Logs");

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::String DebugLogger::createHeader() const
{
    juce::String s;
    s << "# Debug Log file\n\n"
      << "\n"
      << "Product: **" << BRINDLE_COMPANY_NAME << " - " << BRINDLE_PRODUCT_NAME << "**  \n"
      << "Version: **" << BRINDLE_VERSION_STRING << "**  \n"
      << "Time created: **" << juce::Time::getCurrentTime().formatted ("%d.%B %Y - %H:%M:%S") << "**  \n"
      << "\n";

    s << "## System details\n\n"
      << "Device: **" << readMachineModel() << "**  \n"
      << "User name: **" << juce::SystemStats::getFullUserName() << "**  \n"
      << "CPU vendor: **" << juce::SystemStats::getCpuVendor() << "**  \n"
      << "CPU cores: **" << juce::SystemStats::getNumCpus() << "**  \n"
      << "CPU speed: **" << juce::SystemStats::getCpuSpeedInMegahertz() << "**  \n"
      << "Memory size: **" << juce::SystemStats::getMemorySizeInMegabytes() << "**  \n"
      << "Page size: **" << juce::SystemStats::getPageSize() << "**  \n"
      << "OS: **" << getOperatingSystem() << " 64bit"
      << "**  \n";

    // The controller is asked at run time whether it is an audio processor too; without that, or
    // with an undefined wrapper type, the line is left out.
    if (auto* p = dynamic_cast<const juce::AudioProcessor*> (&mc);
        p != nullptr && p->wrapperType != juce::AudioProcessor::wrapperType_Undefined)
        s << "Plugin Format: **" << juce::AudioProcessor::getWrapperTypeDescription (p->wrapperType) << "**  \n";

    s << "Host: **" << juce::PluginHostType().getHostDescription() << "**  \n"
      << "Host Path: **" << juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName()
      << "**  \n"
      << "Process bit architecture: **64 bit**  \n"
      << "Sandboxed: **" << (juce::SystemStats::isRunningInAppExtensionSandbox() ? " Yes" : " No") << "**  \n\n";

    return s;
}

void DebugLogger::startLogging()
{
    const auto folder = getLogFolder();
    auto f = folder.getChildFile ("Debuglog.txt");

    // An earlier log is never appended to: if Debuglog.txt exists, the session goes to a numbered
    // sibling such as "Debuglog (2).txt".
    if (f.exists())
        f = f.getNonexistentSibling (true);

    logFile = f;
    logging.store (true);
    logFile.create();

    errorCount.store (0);
    // Neither value can match a real setting, so the first block of a session differs from both
    // and writes the current sample rate and block size into the log as changes from -1.
    lastSampleRate.store (-1.0);
    lastBlockSize.store (-1);
    startTime.store (juce::Time::getMillisecondCounterHiRes());
    reportedUnwritableFile = false;

    // Text that the former file could not take is still held in unwrittenText and goes ahead of
    // this header.
    writeToLog (createHeader());

    startTimer (writePeriodMs);
    callListeners ([] (Listener& l) { l.loggingStarted(); });
}

void DebugLogger::stopLogging()
{
    logging.store (false);
    stopTimer();
    callListeners ([] (Listener& l) { l.loggingStopped(); });
}

void DebugLogger::timerCallback()
{
    writePendingRecords();
}

// Appends the text to the log file, with whatever earlier calls could not write in front of it.
// The file is opened and closed in each call; JUCE's output stream starts at the end of an
// existing file, so nothing written before is replaced.
void DebugLogger::writeToLog (const juce::String& text)
{
    auto all = unwrittenText + text;
    unwrittenText.clear();

    juce::FileOutputStream out (logFile, 512);

    if (out.openedOk() && out.writeText (all, false, false, nullptr))
    {
        out.flush();

        // The stream buffers, so a full disk may show only when the buffer is flushed; the text
        // counts as written only if the status is still good after that.
        if (out.getStatus().wasOk())
        {
            reportedUnwritableFile = false;
            return;
        }
    }

    // Kept for the next period (or the next file); the oldest text goes first once too much piles up.
    if ((size_t) all.length() > maxUnwrittenChars)
        all = all.getLastCharacters ((int) maxUnwrittenChars);

    unwrittenText = all;

    // One console message per spell of failure: the flag is cleared by the next successful write
    // or by a new session, not by each timer call.
    if (! reportedUnwritableFile)
    {
        reportedUnwritableFile = true;
        mc.postConsoleMessage ("The debug log " + logFile.getFullPathName()
                                   + " cannot be written; its records are kept until it can be.",
                               ProcessorModelHost::ConsoleLevel::Error, nullptr);
    }
}

// Empties all queues first, then builds one text and writes it in a single call. The records come
// out grouped by kind, not in order of time: warnings, failures, messages, setting changes, then
// parameter changes. To follow a sequence across the kinds, compare the callback indices.
void DebugLogger::writePendingRecords()
{
    std::vector<PerformanceWarning> warnings;
    std::vector<Failure> failureList;
    std::vector<StringMessage> strings;
    std::vector<AudioSettingChange> settingChanges;
    std::vector<ParameterChange> changes;

    auto drain = [] (auto& queue, auto& list) {
        // The list arrives as a reference, and a reference type has no value_type, so the
        // reference is stripped first. The one record is reused: each pop fills it again after its
        // content was moved out.
        typename std::remove_reference_t<decltype (list)>::value_type r;

        while (queue.pop (r))
            list.push_back (std::move (r));
    };

    drain (performanceWarnings, warnings);
    drain (failures, failureList);
    drain (stringMessages, strings);
    drain (audioSettingChanges, settingChanges);
    drain (parameterChanges, changes);

    const int dropped = droppedRecords.exchange (0);

    // Held-back text alone is reason enough to go on, so a failed write is tried again each period
    // even when nothing new was recorded.
    if (warnings.empty() && failureList.empty() && strings.empty() && settingChanges.empty() && changes.empty()
        && dropped == 0 && unwrittenText.isEmpty())
        return;

    juce::String text;

    for (const auto& w : warnings)
        text << w.getMessageText() << "\n";

    const bool printTrace = inversionTraceWanted.exchange (false);
    bool tracePrinted = false;

    for (const auto& f : failureList)
    {
        text << f.getMessageText() << "\n";

        // There is a single stored trace, so it is printed once per drain, under the first
        // priority inversion, even when several are in the list.
        if (f.isPriorityInversion() && printTrace && ! tracePrinted && lastLockStackTrace.isNotEmpty())
        {
            text << "#### Stack back trace\n\n```\n"
                 << withLineFeeds (lastLockStackTrace) << "```\n\n";
            tracePrinted = true;
        }
    }

    for (const auto& s : strings)
        text << s.getMessageText() << "\n";

    for (const auto& c : settingChanges)
        text << c.getMessageText() << "\n";

    // One line per control with its last value, where its first change stood.
    for (size_t i = 0; i < changes.size(); ++i)
    {
        // For the changes A=1, B=2, A=3 the first pass takes A and moves on to its last value 3,
        // the second prints B=2, and the third finds A at an earlier index and prints nothing.
        // Callback index and time follow the last value too.
        auto merged = changes[i];
        bool isFirst = true;

        for (size_t j = 0; j < changes.size(); ++j)
        {
            if (changes[j].id != merged.id)
                continue;

            if (j < i)
            {
                isFirst = false;
                break;
            }

            if (j > i)
            {
                const auto& later = changes[j];
                merged.callbackIndex = later.callbackIndex;
                merged.time = later.time;
                merged.value = later.value;
            }
        }

        if (isFirst)
            text << merged.getMessageText() << "\n";
    }

    if (dropped > 0)
        text << "**Dropped Records** Count: `" << dropped << "` (the queues were full)  \n";

    // Names the last failure in the list; performance warnings do not change it. It is set before
    // the listeners are called below, so errorsWritten() finds the new name.
    if (! failureList.empty())
        lastErrorType = getFailureTypeName ((int) failureList.back().type);

    writeToLog (text);

    if (const int numErrors = (int) (warnings.size() + failureList.size()); numErrors > 0)
    {
        callListeners ([] (Listener& l) { l.errorsWritten(); });
        // Only warnings and failures count towards the limit, and only when they are drained.
        // Everything queued in one period is therefore written even if it passes the limit, and
        // isLogging() turns false afterwards.
        errorCount.fetch_add (numErrors);
    }
}
} // namespace norvo
