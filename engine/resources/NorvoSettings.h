#pragma once

#include "engine/core/updates/SafeChangeBroadcaster.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace norvo
{
class MainController;

/** The instance's settings data, and the names of a device's output channel pairs. */
struct NorvoSettings
{
    /** The instance's named settings: "SettingRoot" with one child per category and one child per
        setting, whose "value" holds the setting. Switches hold "Yes" or "No". Built once while the
        processor is constructed and only read afterwards, so readers take no lock. */
    class Data : public SafeChangeBroadcaster
    {
    public:
        explicit Data (MainController& mc);
        ~Data() override;

        static inline const juce::String deviceSettingsFileName { "DeviceSettings.xml" };

        /** The categories the plug-in loads, in load order. */
        static juce::Array<juce::Identifier> getCategoryIds();

        /** "DeviceSettings.xml" in the application-data folder for the audio and MIDI categories,
            an empty File for the others. */
        static juce::File getFileForSetting (const juce::Identifier& category);

        /** Replaces the category's tree with the file's content and adds the missing keys with their
            defaults. A missing or unreadable file gives an empty category. */
        void loadSettingsFromFile (const juce::Identifier& category);

        /** The stored value, else the default; "Yes" and "No" read as true and false. */
        juce::var getSetting (const juce::Identifier& key) const;

        /** The schema's default; a void var for a key it does not know. */
        static juce::var getDefaultSetting (const juce::Identifier& key);

        /** An XML copy of a category tree; null for an invalid tree. */
        static std::unique_ptr<juce::XmlElement> createSettingsXml (const juce::ValueTree& category);

        const juce::ValueTree& getTree() const noexcept { return data; }
        MainController& getMainController() const noexcept { return mc; }

    private:
        juce::ValueTree data;
        MainController& mc;

        JUCE_DECLARE_NON_COPYABLE (Data)
    };

    /** The device's output channel names in pairs ("Output 1 + 2"); a lone last channel keeps its
        own name. Empty without a device. */
    static juce::StringArray getChannelPairs (juce::AudioIODevice* device);

    /** The pair name of two channel names: the first, " + ", the second without the part both
        begin with (up to a white-space boundary). */
    static juce::String getChannelPairName (const juce::String& first, const juce::String& second);
};
} // namespace norvo
