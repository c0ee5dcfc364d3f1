#pragma once

#include "engine/resources/NorvoSettings.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <memory>

namespace norvo
{
class FileHandlerBase;
class MainController;

/** The device-independent settings of an instance. Every instance on the machine shares them
    through "GeneralSettings.xml": the manager reads it at start and writes it when it goes away,
    so each instance starts with what the last one to close wrote. It also owns the settings data
    and tells its listeners when the interface scale factor changes. */
class GlobalSettingManager
{
public:
    class ScaleFactorListener
    {
    public:
        virtual ~ScaleFactorListener() = default;
        virtual void scaleFactorChanged (float newScaleFactor) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ScaleFactorListener)
    };

    GlobalSettingManager();

    /** Writes "GeneralSettings.xml"; a failed write keeps the old file and goes to the log. */
    virtual ~GlobalSettingManager();

    GlobalSettingManager (const GlobalSettingManager&) = delete;
    GlobalSettingManager& operator= (const GlobalSettingManager&) = delete;

    static inline const juce::String generalSettingsFileName { "GeneralSettings.xml" };
    static juce::File getGeneralSettingsFile();

    /** Takes the scale factor and the OpenGL switch of "DeviceSettings.xml", whatever its root. */
    void readDeviceSettings();

    /** Builds the settings data; the processor calls it once while it is constructed. */
    void createSettingsData (MainController& mc);
    NorvoSettings::Data* getSettingsObject() const noexcept { return settingsObject.get(); }

    /** Reads "GeneralSettings.xml" and applies it to the instance: the master chain's MIDI
        channels, the sample manager's disk mode and the sound generators' voice-amount
        multiplier; later changes of those two reach the same instance. A missing, malformed or
        foreign file changes nothing; an attribute that does not parse keeps its current value.
        With a handler, its sample check runs and decides whether the samples were found.
        Message thread. */
    void readGeneralSettings (MainController& mc, FileHandlerBase* sampleCheckHandler);

    /** Writes "GeneralSettings.xml" through a temporary file, so that a failed write leaves the
        old file as it was. */
    juce::Result writeGeneralSettings() const;

    std::unique_ptr<juce::XmlElement> createGeneralSettingsXml() const;

    /** Factors that are not positive finite numbers are refused. Synchronous notification calls
        the listeners on this thread; asynchronous on the message thread, unless the manager is
        gone by then. */
    void setGlobalScaleFactor (double newScaleFactor, juce::NotificationType n);
    double getGlobalScaleFactor() const noexcept { return scaleFactor.load(); }

    /** Message thread, before an owner that a host deletes on its own thread goes on to its base
        destructors there: the changes still posted find the manager gone on the message thread,
        where they look for it, instead of reaching it while it goes elsewhere. */
    void dropPostedScaleChanges() { masterReference.clear(); }

    /** An empty listener removes the entries whose listener is gone. */
    void addScaleFactorListener (ScaleFactorListener* l);
    void removeScaleFactorListener (ScaleFactorListener* l);

    static bool isValidScaleFactor (double factor) noexcept { return std::isfinite (factor) && factor > 0.0; }

    /** The streaming disk mode (1 doubles the samplers' buffers). Message thread: the change
        reaches the instance's sample manager once the settings were read for it. */
    void setDiskMode (int mode);
    int getDiskMode() const noexcept { return diskMode.load(); }

    /** 1, 2, 4 or 8: a generator plays its voice limit divided by it, never fewer than 8 voices;
        other values count as 1, values below 1 are refused. Message thread: the change reaches
        the instance's sound generators once the settings were read for it, and the ones made
        later. */
    void setVoiceAmountMultiplier (int multiplier);
    int getVoiceAmountMultiplier() const noexcept { return voiceAmountMultiplier.load(); }

    // Read and written directly by the settings window, the script APIs and the modules.
    std::atomic<bool> allSamplesFound { false };
    std::atomic<double> globalBPM { -1.0 };
    std::atomic<int> channelData { 1 };
    std::atomic<bool> useOpenGL { false };

private:
    void sendScaleFactorChange (float factor);
    void handDiskModeToEngine();
    void handVoiceAmountMultiplierToEngine();

    std::atomic<int> diskMode { 0 };
    std::atomic<int> voiceAmountMultiplier { 2 };
    // The instance the settings were last read for; null before.
    MainController* engine = nullptr;

    std::unique_ptr<NorvoSettings::Data> settingsObject;
    std::atomic<double> scaleFactor { 1.0 };
    juce::Array<juce::WeakReference<ScaleFactorListener>> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalSettingManager)
};

/** The global settings plus the audio device of a standalone program. In the plug-in the host owns
    the device, so there is no device manager and the device operations do nothing. */
class AudioProcessorDriver : public GlobalSettingManager
{
public:
    AudioProcessorDriver() = default;

    /** Saves the device settings when there is a device manager. */
    ~AudioProcessorDriver() override;

    void setCurrentSampleRate (double newSampleRate);
    void setCurrentBlockSize (int newBlockSize);
    void setAudioDevice (const juce::String& deviceName);

    /** Makes the channels 2 x index and 2 x index + 1 the only outputs of the device manager's
        setup and applies it; false without a device manager or with a negative index. */
    static bool setOutputChannelPair (juce::AudioDeviceManager* manager, int pairIndex);

    /** Writes the device manager's saved state as "DeviceSettings.xml"; nothing without one. */
    static void saveDeviceSettingsAsXml (juce::AudioDeviceManager* manager);

    juce::AudioDeviceManager* deviceManager = nullptr;
    juce::AudioProcessorPlayer* callback = nullptr;

private:
    template <typename Change>
    void changeSetup (Change&& change);
};
} // namespace norvo
