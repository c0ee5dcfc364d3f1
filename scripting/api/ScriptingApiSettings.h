#pragma once

#include "norvoscript/ApiClass.h"
#include "norvoscript/ScriptingObject.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace norvo
{
class AudioProcessorDriver;
class GlobalSettingManager;

namespace ScriptingApi
{
/** "Settings": what an interface script needs for a settings page: the interface zoom, the
    streaming disk mode, the voice multiplier and OpenGL flag of the global settings, the audio
    device and MIDI inputs of a standalone program's device manager, the MIDI channel filter,
    MIDI learn, the sample folder and the debug log. It keeps nothing itself. In the plug-in the
    host owns the audio device: every device query gives its neutral value and every device
    setter does nothing. Script threads. */
class Settings : public ApiClass,
                 public ScriptingObject
{
public:
    explicit Settings (Processor* owner);
    ~Settings() override;

    juce::Identifier getObjectName() const override;

    double getZoomLevel() const;
    void setZoomLevel (double zoom);
    int getDiskMode() const;
    void setDiskMode (int mode);

    juce::var getAvailableDeviceTypes() const;
    juce::String getCurrentAudioDeviceType() const;
    void setAudioDeviceType (const juce::String& typeName);
    juce::var getAvailableDeviceNames() const;
    juce::String getCurrentAudioDevice() const;
    void setAudioDevice (const juce::String& name);
    juce::var getAvailableOutputChannels() const;
    int getCurrentOutputChannel() const;
    void setOutputChannel (int pairIndex);
    juce::var getAvailableBufferSizes() const;
    int getCurrentBufferSize() const;
    void setBufferSize (int size);
    juce::var getAvailableSampleRates() const;
    double getCurrentSampleRate() const;
    void setSampleRate (double rate);

    int getCurrentVoiceMultiplier() const;
    void setVoiceMultiplier (int multiplier);
    void clearMidiLearn();
    static juce::var getMidiInputDevices();
    void toggleMidiInput (const juce::String& name, bool enabled);
    bool isMidiInputEnabled (const juce::String& name) const;
    void toggleMidiChannel (int channel, bool enabled);
    bool isMidiChannelEnabled (int channel) const;
    static juce::var getUserDesktopSize();
    bool isOpenGLEnabled() const;
    void setEnableOpenGL (bool enabled);
    void setEnableDebugMode (bool enabled);
    void setSampleFolder (const juce::var& folder);

    /** The device's sizes, cut down to the usual powers of two when it offers many, with its
        current and default size; ascending. */
    static juce::Array<int> getBufferSizesOf (juce::AudioIODevice& device);

    /** The device's rates among 44.1, 48, 88.2, 96, 176.4 and 192 kHz, as texts. */
    static juce::StringArray getSampleRatesOf (juce::AudioIODevice& device);

    static constexpr double minZoom = 0.25, maxZoom = 2.0;

private:
    GlobalSettingManager* getSettings() const;
    juce::AudioDeviceManager* getDeviceManager() const;
    juce::AudioIODevice* getOpenDevice() const;
};
} // namespace ScriptingApi
} // namespace norvo
