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
        processor is constructed with every category's entries, so readers take no lock; only the
        documentation settings change afterwards, on the message thread, which the audio and
        scripting threads never read. */
    class Data : public SafeChangeBroadcaster
    {
    public:
        explicit Data (MainController& mc);
        ~Data() override;

        static inline const juce::String deviceSettingsFileName { "DeviceSettings.xml" };
        static inline const juce::String docSettingsFileName { "DocSettings.xml" };

        /** The categories the plug-in loads, in load order. */
        static juce::Array<juce::Identifier> getCategoryIds();

        /** "DeviceSettings.xml" in the application-data folder for the audio and MIDI categories,
            "DocSettings.xml" there for the documentation settings, an empty File for the others. */
        static juce::File getFileForSetting (const juce::Identifier& category);

        /** Replaces the category's tree with the file's content and adds the missing keys with their
            defaults. A missing or unreadable file gives an empty category. */
        void loadSettingsFromFile (const juce::Identifier& category);

        /** The stored value, else the default; "Yes" and "No" read as true and false. */
        juce::var getSetting (const juce::Identifier& key) const;

        /** Message thread: stores the value in the category (adding the entry when needed) and
            tells the listeners. */
        void setSetting (const juce::Identifier& category, const juce::Identifier& key, const juce::var& newValue);

        /** Writes the category as UTF-8 XML over its settings file; fails for a category
            without one, leaving the old file as it was on a failed write. */
        juce::Result saveCategory (const juce::Identifier& category) const;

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
