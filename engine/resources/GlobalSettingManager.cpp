/*
 * Keeps the global settings in memory, loads them from XML files in the app data folder, hands
 * them to the engine and writes them back. Loading replaces a value only when its text passes the
 * checks, so a missing or damaged attribute leaves the current one in place. Setters store first
 * and then pass the value on, which has no effect on the engine until readGeneralSettings has
 * supplied it. Scale factor changes go to weakly held listeners. The audio driver half edits the
 * device manager's setup and saves its state when it is destroyed.
 */
#include "engine/resources/GlobalSettingManager.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/controller/SampleManager.h"
#include "engine/core/controller/WeakListenerList.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/resources/PresetHandler.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/NumberLiteralText.h"
#include "base/TextValidation.h"

namespace norvo
{
namespace
{
using namespace GeneralSettingsKeys;

// A decimal integer and nothing else; other texts keep the current value.
std::optional<int> parseInteger (const juce::String& text)
{
    // The sign is stripped only for the check. At most nine digits are let through, so the largest
    // value, 999999999, fits a 32-bit int, while "1.5", "+3" and the empty text of a missing
    // attribute are refused.
    const auto t = text.trim();
    const auto digits = t.startsWithChar ('-') ? t.substring (1) : t;

    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 9)
        return std::nullopt;

    return t.getIntValue();
}

template <typename T>
void readInteger (const juce::XmlElement& xml, const juce::Identifier& name, std::atomic<T>& target)
{
    if (auto v = parseInteger (xml.getStringAttribute (name)))
        target.store ((T) *v);
}

void readBool (const juce::XmlElement& xml, const juce::Identifier& name, std::atomic<bool>& target)
{
    // getBoolAttribute gives false for a missing attribute, which would switch a setting off that
    // the file never mentions.
    if (xml.hasAttribute (name.toString()))
        target.store (xml.getBoolAttribute (name));
}

std::optional<double> readScaleFactor (const juce::XmlElement& xml)
{
    if (auto v = finiteNumberFromWholeText (xml.getStringAttribute (SCALE_FACTOR)); v && GlobalSettingManager::isValidScaleFactor (*v))
        return v;

    return std::nullopt;
}

juce::XmlElement::TextFormat generalSettingsFormat()
{
    // Both the writer and fileHolds use this format. If they differed, the byte comparison would
    // fail at each close and the file would be rewritten without need.
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    return format;
}

// Whether the file holds these settings byte for byte, as a write would leave it.
bool fileHolds (const juce::File& file, const juce::XmlElement& xml)
{
    juce::MemoryBlock current;

    // A missing or unreadable file counts as different, so the caller goes on to write a new one.
    if (! file.existsAsFile() || ! file.loadFileAsData (current))
        return false;

    juce::MemoryOutputStream text;
    xml.writeTo (text, generalSettingsFormat());
    return text.getMemoryBlock() == current;
}
} // namespace

GlobalSettingManager::GlobalSettingManager() = default;

GlobalSettingManager::~GlobalSettingManager()
{
    // A file that holds these settings already stays as it is: a write syncs a temporary file to
    // the disk, which an instance that changed nothing (an offline render) waited for at every close.
    if (! fileHolds (getGeneralSettingsFile(), *createGeneralSettingsXml()))
        if (const auto r = writeGeneralSettings(); r.failed())
            juce::Logger::writeToLog (r.getErrorMessage());

    listeners.clear();
    settingsObject.reset();
}

juce::File GlobalSettingManager::getGeneralSettingsFile()
{
    return getAppDataDirectory().getChildFile (generalSettingsFileName);
}

// Shares the scale factor and the OpenGL flag with readGeneralSettings: of the two, the one called
// later wins for each valid attribute its file holds.
void GlobalSettingManager::readDeviceSettings()
{
    const auto file = getAppDataDirectory().getChildFile (NorvoSettings::Data::deviceSettingsFileName);

    if (! file.existsAsFile())
        return;

    // A file the checked reader refuses keeps the values as they are.
    if (juce::String error; auto xml = parseCheckedXmlFile (file, error))
    {
        // The value is rounded to float precision, so 1.1 is stored as about 1.10000002 and does
        // not compare equal to the double 1.1 in setGlobalScaleFactor.
        if (auto v = readScaleFactor (*xml))
            scaleFactor.store ((double) (float) *v);

        readBool (*xml, OPEN_GL, useOpenGL);
    }
}

void GlobalSettingManager::createSettingsData (MainController& mc)
{
    settingsObject = std::make_unique<NorvoSettings::Data> (mc);
}

void GlobalSettingManager::readGeneralSettings (MainController& mc, FileHandlerBase* sampleCheckHandler)
{
    const auto file = getGeneralSettingsFile();
    juce::String error;
    auto xml = file.existsAsFile() ? parseCheckedXmlFile (file, error) : nullptr;

    if (xml != nullptr && xml->hasTagName (GLOBAL_SETTINGS.toString()))
    {
        readInteger (*xml, DISK_MODE, diskMode);
        readInteger (*xml, MIDI_CHANNELS, channelData);
        readBool (*xml, OPEN_GL, useOpenGL);

        // A multiplier of 0 or less is skipped and the current one stays, the same limit that
        // setVoiceAmountMultiplier keeps.
        if (auto v = parseInteger (xml->getStringAttribute (VOICE_AMOUNT_MULTIPLIER)); v && *v >= 1)
            voiceAmountMultiplier.store (*v);

        if (auto v = readScaleFactor (*xml))
            scaleFactor.store (*v);

        if (auto* chain = dynamic_cast<ModulatorSynthChain*> (mc.getMainSynthChain()))
            chain->getChannelFilter().restoreFromData (channelData.load());
    }

    // From here on the setters reach the engine directly. The two calls below run even without a
    // settings file, so the engine also receives defaults and values set earlier. The pointer is
    // kept, so the controller must outlive later setter calls.
    engine = &mc;
    handDiskModeToEngine();
    handVoiceAmountMultiplierToEngine();

    // The check always runs: a stored "samples found" would hide samples deleted since.
    if (sampleCheckHandler != nullptr)
        PresetHandler::checkSampleMapReferences (*sampleCheckHandler);
}

void GlobalSettingManager::setDiskMode (int mode)
{
    diskMode.store (mode);
    handDiskModeToEngine();
}

void GlobalSettingManager::setVoiceAmountMultiplier (int multiplier)
{
    if (multiplier < 1)
        return;

    voiceAmountMultiplier.store (multiplier);
    handVoiceAmountMultiplierToEngine();
}

void GlobalSettingManager::handDiskModeToEngine()
{
    if (engine != nullptr)
        engine->getSampleManager().setDiskMode (diskMode.load());
}

void GlobalSettingManager::handVoiceAmountMultiplierToEngine()
{
    if (engine == nullptr)
        return;

    // Loaded once, so that the controller and all synths get the same number even if another
    // thread stores a new one during the loop.
    const auto multiplier = voiceAmountMultiplier.load();
    engine->setGeneratorVoiceMultiplier (multiplier);

    Processor::Iterator<ModulatorSynth> iter (engine->getMainSynthChain());

    while (auto* synth = iter.getNextProcessor())
        synth->setVoiceAmountMultiplier (multiplier);
}

// Booleans are written as 1 or 0, which getBoolAttribute reads back. fileHolds compares bytes, so
// adding, renaming or reordering attributes makes existing files count as changed, and they are
// written anew at the next close.
std::unique_ptr<juce::XmlElement> GlobalSettingManager::createGeneralSettingsXml() const
{
    auto xml = std::make_unique<juce::XmlElement> (GLOBAL_SETTINGS);
    xml->setAttribute (DISK_MODE, diskMode.load());
    xml->setAttribute (SCALE_FACTOR, scaleFactor.load());
    xml->setAttribute (VOICE_AMOUNT_MULTIPLIER, voiceAmountMultiplier.load());
    xml->setAttribute (MIDI_CHANNELS, channelData.load());
    xml->setAttribute (SAMPLES_FOUND, allSamplesFound.load() ? 1 : 0);
    xml->setAttribute (OPEN_GL, useOpenGL.load() ? 1 : 0);
    return xml;
}

juce::Result GlobalSettingManager::writeGeneralSettings() const
{
    const auto target = getGeneralSettingsFile();
    // The text goes to a temporary file beside the target, which then replaces it. A failed write
    // therefore leaves the old settings intact, and the temporary file is deleted when this object
    // goes out of scope.
    const juce::TemporaryFile temp (target);

    if (! createGeneralSettingsXml()->writeTo (temp.getFile(), generalSettingsFormat()) || ! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("The global settings could not be written to " + target.getFullPathName());

    return juce::Result::ok();
}

void GlobalSettingManager::setGlobalScaleFactor (double newScaleFactor, juce::NotificationType n)
{
    // An unchanged factor ends here, so listeners hear only of real changes.
    if (! isValidScaleFactor (newScaleFactor) || newScaleFactor == scaleFactor.load())
        return;

    scaleFactor.store (newScaleFactor);

    if (n == juce::dontSendNotification)
        return;

    if (n == juce::sendNotificationAsync)
    {
        // The manager may be gone before the message thread runs the call, hence the weak
        // reference. The factor is captured by value: quick changes to 1.25 and then 1.5 are both
        // reported, in that order.
        juce::WeakReference<GlobalSettingManager> safeThis (this);
        juce::MessageManager::callAsync ([safeThis, newScaleFactor]() {
            if (auto* m = safeThis.get())
                m->sendScaleFactorChange ((float) newScaleFactor);
        });
        return;
    }

    // The remaining notification types call the listeners on the calling thread, before this
    // method returns.
    sendScaleFactorChange ((float) newScaleFactor);
}

void GlobalSettingManager::sendScaleFactorChange (float factor)
{
    // a listener may take itself or others off from inside its call
    WeakListenerList::callEachListed (listeners, [factor] (ScaleFactorListener& l) { l.scaleFactorChanged (factor); });
}

void GlobalSettingManager::addScaleFactorListener (ScaleFactorListener* l)
{
    // A listener is listed once at most, so adding it twice does not make it hear each change
    // twice.
    for (const auto& e : listeners)
        if (e.get() == l)
            return;

    listeners.add (l);
}

void GlobalSettingManager::removeScaleFactorListener (ScaleFactorListener* l)
{
    // Runs backwards because a removal shifts the later entries down, and a forward loop would
    // skip one.
    for (int i = listeners.size(); --i >= 0;)
        if (listeners[i].get() == l)
            listeners.remove (i);
}

//==============================================================================
AudioProcessorDriver::~AudioProcessorDriver()
{
    // The state has to be saved before the pointer is cleared, since a null manager makes the save
    // return without writing.
    saveDeviceSettingsAsXml (deviceManager);
    deviceManager = nullptr;
    callback = nullptr;
}

void AudioProcessorDriver::saveDeviceSettingsAsXml (juce::AudioDeviceManager* manager)
{
    if (manager == nullptr)
        return;

    // The manager returns no XML when no device settings were explicitly chosen; the existing file
    // is then left alone.
    if (auto state = manager->createStateXml())
        state->writeTo (getAppDataDirectory().getChildFile (NorvoSettings::Data::deviceSettingsFileName));
}

bool AudioProcessorDriver::setOutputChannelPair (juce::AudioDeviceManager* manager, int pairIndex)
{
    if (manager == nullptr || pairIndex < 0)
        return false;

    auto setup = manager->getAudioDeviceSetup();
    // With the default flag left on, the manager would choose the channels itself and ignore the
    // bits set below.
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    // Pairs count from zero: index 0 selects channels 0 and 1, index 2 selects channels 4 and 5.
    setup.outputChannels.setBit (2 * pairIndex);
    setup.outputChannels.setBit (2 * pairIndex + 1);
    // A device that refuses the pair keeps its channels; the selection reads them back.
    manager->setAudioDeviceSetup (setup, true);
    // True means that the request was passed on, not that the device accepted it.
    return true;
}

template <typename Change>
void AudioProcessorDriver::changeSetup (Change&& change)
{
    if (deviceManager == nullptr)
        return;

    // The change is made to a copy of the current setup, so the fields it does not touch keep
    // their values. Passing true marks the result as the user's choice, which makes it part of the
    // state that saveDeviceSettingsAsXml stores.
    auto setup = deviceManager->getAudioDeviceSetup();
    change (setup);
    deviceManager->setAudioDeviceSetup (setup, true);
}

void AudioProcessorDriver::setCurrentSampleRate (double newSampleRate)
{
    changeSetup ([newSampleRate] (auto& setup) { setup.sampleRate = newSampleRate; });
}

void AudioProcessorDriver::setCurrentBlockSize (int newBlockSize)
{
    changeSetup ([newBlockSize] (auto& setup) { setup.bufferSize = newBlockSize; });
}

void AudioProcessorDriver::setAudioDevice (const juce::String& deviceName)
{
    // Capturing the name by reference is enough, as changeSetup runs the lambda before it returns.
    // Only the output device is switched; the input device name stays.
    changeSetup ([&deviceName] (auto& setup) { setup.outputDeviceName = deviceName; });
}
} // namespace norvo
