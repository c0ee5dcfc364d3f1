/*
 * Registers the script functions of a settings page and carries each call through to the
 * controller, audio device manager, MIDI chain, log or sample handler. Nothing is cached: a call
 * starts from the owning processor and casts its way to the object it needs, and a cast that fails
 * ends in a fallback value or in no action. The device queries share one path, from getSettings
 * through getDeviceManager to getOpenDevice, so a missing link anywhere along it reads as no
 * device.
 */
#include "scripting/api/ScriptingApiSettings.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/MessageThreadCalls.h"
#include "engine/core/debug/DebugLogger.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/resources/FrontendHandler.h"
#include "engine/resources/GlobalSettingManager.h"
#include "engine/resources/ResourceHost.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace norvo::ScriptingApi
{
namespace
{
// The cast is unchecked. It holds because the constructor registers these functions on a Settings
// object, and the object they are called with must be that one.
Settings& self (ApiClass& c) { return static_cast<Settings&> (c); }

juce::var toVarArray (const juce::StringArray& texts)
{
    juce::Array<juce::var> list;

    for (const auto& t : texts)
        list.add (t);

    return list;
}
} // namespace

// The functions capture nothing and get their object as the first argument. The bodies read a[0]
// and a[1] without testing a length, so the argument count after each name must cover the highest
// index read: toggleMidiInput reads a[1] and is registered with 2.
Settings::Settings (Processor* owner) : ApiClass (0), ScriptingObject (owner)
{
    using A = const juce::var*;
    addFunction ("getZoomLevel", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getZoomLevel(); });
    addFunction ("setZoomLevel", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setZoomLevel ((double) a[0]); return {}; });
    addFunction ("getDiskMode", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getDiskMode(); });
    addFunction ("setDiskMode", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setDiskMode (saturatingInt (a[0])); return {}; });
    addFunction ("getAvailableDeviceTypes", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getAvailableDeviceTypes(); });
    addFunction ("getCurrentAudioDeviceType", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getCurrentAudioDeviceType(); });
    addFunction ("setAudioDeviceType", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setAudioDeviceType (a[0].toString()); return {}; });
    addFunction ("getAvailableDeviceNames", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getAvailableDeviceNames(); });
    addFunction ("getCurrentAudioDevice", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getCurrentAudioDevice(); });
    addFunction ("setAudioDevice", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setAudioDevice (a[0].toString()); return {}; });
    addFunction ("getAvailableOutputChannels", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getAvailableOutputChannels(); });
    addFunction ("getCurrentOutputChannel", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getCurrentOutputChannel(); });
    addFunction ("setOutputChannel", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setOutputChannel (saturatingInt (a[0])); return {}; });
    addFunction ("getAvailableBufferSizes", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getAvailableBufferSizes(); });
    addFunction ("getCurrentBufferSize", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getCurrentBufferSize(); });
    addFunction ("setBufferSize", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setBufferSize (saturatingInt (a[0])); return {}; });
    addFunction ("getAvailableSampleRates", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getAvailableSampleRates(); });
    addFunction ("getCurrentSampleRate", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getCurrentSampleRate(); });
    addFunction ("setSampleRate", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setSampleRate ((double) a[0]); return {}; });
    addFunction ("getCurrentVoiceMultiplier", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getCurrentVoiceMultiplier(); });
    addFunction ("setVoiceMultiplier", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setVoiceMultiplier (saturatingInt (a[0])); return {}; });
    addFunction ("clearMidiLearn", 0, [] (ApiClass& c, A) -> juce::var { self (c).clearMidiLearn(); return {}; });
    addFunction ("getMidiInputDevices", 0, [] (ApiClass&, A) -> juce::var { return getMidiInputDevices(); });
    addFunction ("toggleMidiInput", 2, [] (ApiClass& c, A a) -> juce::var { self (c).toggleMidiInput (a[0].toString(), (bool) a[1]); return {}; });
    addFunction ("isMidiInputEnabled", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).isMidiInputEnabled (a[0].toString()); });
    // Channel 0 means all channels, whereas -1 lies outside 0 to 16 and makes toggleMidiChannel
    // return without a change.
    addFunction ("toggleMidiChannel", 2, [] (ApiClass& c, A a) -> juce::var { self (c).toggleMidiChannel (saturatingInt (a[0], -1), (bool) a[1]); return {}; });
    addFunction ("isMidiChannelEnabled", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).isMidiChannelEnabled (saturatingInt (a[0], -1)); });
    addFunction ("getUserDesktopSize", 0, [] (ApiClass&, A) -> juce::var { return getUserDesktopSize(); });
    addFunction ("isOpenGLEnabled", 0, [] (ApiClass& c, A) -> juce::var { return self (c).isOpenGLEnabled(); });
    addFunction ("setEnableOpenGL", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setEnableOpenGL ((bool) a[0]); return {}; });
    addFunction ("setEnableDebugMode", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setEnableDebugMode ((bool) a[0]); return {}; });
    addFunction ("setSampleFolder", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setSampleFolder (a[0]); return {}; });
    // There is no tracing facility to start or stop.
    addFunction ("startPerfettoTracing", 0, [] (ApiClass&, A) -> juce::var { return {}; });
    addFunction ("stopPerfettoTracing", 1, [] (ApiClass&, A) -> juce::var { return {}; });
    // Ending the process would end the host and every other plug-in in it.
    addFunction ("crashAndBurn", 0, [] (ApiClass& c, A) -> juce::var {
        reportScriptError (self (c).getOwningProcessor(), "Settings.crashAndBurn() does not end a plug-in's host");
        return {};
    });
}

Settings::~Settings() = default;

juce::Identifier Settings::getObjectName() const
{
    static const juce::Identifier name ("Settings");
    return name;
}

// Null comes back for an absent owner as well as for a controller of another kind, so callers test
// this one pointer and no step before it.
GlobalSettingManager* Settings::getSettings() const
{
    auto* p = getOwningProcessor();
    return p != nullptr ? dynamic_cast<GlobalSettingManager*> (p->getMainController()) : nullptr;
}

// A dynamic_cast of null gives null, so a failed getSettings needs no test of its own. Null here
// means either no driver or a driver that holds no device manager.
juce::AudioDeviceManager* Settings::getDeviceManager() const
{
    auto* driver = dynamic_cast<AudioProcessorDriver*> (getSettings());
    return driver != nullptr ? driver->deviceManager : nullptr;
}

// The device belongs to the manager, which deletes it when it opens another, so the pointer is
// fetched for each use and not kept.
juce::AudioIODevice* Settings::getOpenDevice() const
{
    auto* dm = getDeviceManager();
    return dm != nullptr ? dm->getCurrentAudioDevice() : nullptr;
}

//==============================================================================
double Settings::getZoomLevel() const
{
    auto* s = getSettings();
    // The factor goes through float, so a stored 1.1 reads back as about 1.10000002.
    return s != nullptr ? (double) (float) s->getGlobalScaleFactor() : 1.0;
}

void Settings::setZoomLevel (double zoom)
{
    // NaN has to be turned away first, since each comparison in jlimit fails for it and it would
    // come out as the result. Infinity is merely limited: 3.0 and infinity both become 2.0, and
    // 0.1 becomes 0.25.
    if (auto* s = getSettings(); s != nullptr && ! std::isnan (zoom))
        s->setGlobalScaleFactor (juce::jlimit (minZoom, maxZoom, zoom), juce::sendNotificationAsync);
}

int Settings::getDiskMode() const
{
    auto* s = getSettings();
    return s != nullptr ? s->getDiskMode() : 0;
}

void Settings::setDiskMode (int mode)
{
    if (auto* s = getSettings())
        s->setDiskMode (mode);
}

//==============================================================================
juce::var Settings::getAvailableDeviceTypes() const
{
    juce::StringArray names;

    if (auto* dm = getDeviceManager())
        for (auto* t : dm->getAvailableDeviceTypes())
            names.add (t->getTypeName());

    return toVarArray (names);
}

juce::String Settings::getCurrentAudioDeviceType() const
{
    // The type is read from the open device, not from the manager's selection, so it is empty
    // while a type is selected but no device is open.
    auto* d = getOpenDevice();
    return d != nullptr ? d->getTypeName() : juce::String();
}

void Settings::setAudioDeviceType (const juce::String& typeName)
{
    if (auto* dm = getDeviceManager())
        dm->setCurrentAudioDeviceType (typeName, true);
}

juce::var Settings::getAvailableDeviceNames() const
{
    auto* dm = getDeviceManager();

    // An empty list leaves here because getFirst would give null for it, and type is dereferenced
    // below.
    if (dm == nullptr || dm->getAvailableDeviceTypes().isEmpty())
        return juce::Array<juce::var>();

    auto* type = dm->getAvailableDeviceTypes().getFirst();

    for (auto* t : dm->getAvailableDeviceTypes())
        if (t->getTypeName() == dm->getCurrentAudioDeviceType())
            type = t;

    // JUCE requires a scan before getDeviceNames, and it also picks up devices connected since the
    // last one. The false asks for output names, not input names.
    type->scanForDevices();
    return toVarArray (type->getDeviceNames (false));
}

juce::String Settings::getCurrentAudioDevice() const
{
    auto* d = getOpenDevice();
    return d != nullptr ? d->getName() : juce::String();
}

void Settings::setAudioDevice (const juce::String& name)
{
    if (auto* driver = dynamic_cast<AudioProcessorDriver*> (getSettings()); driver != nullptr && driver->deviceManager != nullptr)
        driver->setAudioDevice (name);
}

juce::var Settings::getAvailableOutputChannels() const
{
    juce::StringArray pairs;

    if (auto* d = getOpenDevice())
    {
        const auto names = d->getOutputChannelNames();

        // The bound i + 1 drops a last channel without a partner: of five channels, 0 to 4, only
        // the pairs 0 + 1 and 2 + 3 are listed. A pair's position here is the index
        // getCurrentOutputChannel returns.
        for (int i = 0; i + 1 < names.size(); i += 2)
            pairs.add (names[i] + " + " + names[i + 1]);
    }

    return toVarArray (pairs);
}

int Settings::getCurrentOutputChannel() const
{
    auto* d = getOpenDevice();

    if (d == nullptr)
        return 0;

    const auto highest = d->getActiveOutputChannels().getHighestBit();
    // With channels 2 and 3 active the highest bit is 3, and (3 - 1) / 2 gives pair 1. Channel 0
    // alone gives (0 - 1) / 2, which integer division rounds to pair 0. No active channel gives
    // -1, while no open device gave 0 above.
    return highest < 0 ? -1 : (highest - 1) / 2;
}

void Settings::setOutputChannel (int pairIndex)
{
    auto* dm = getDeviceManager();

    if (dm == nullptr)
    {
        reportScriptError (getOwningProcessor(), "Settings.setOutputChannel() needs the standalone program's audio device: in a plug-in the host chooses the outputs");
        return;
    }

    if (pairIndex < 0 || getOpenDevice() == nullptr)
        return;

    AudioProcessorDriver::setOutputChannelPair (dm, pairIndex);
}

juce::Array<int> Settings::getBufferSizesOf (juce::AudioIODevice& device)
{
    auto sizes = device.getAvailableBufferSizes();

    // Sizes are thinned only from eight upwards. A device with 32, 64, 128, 256, 512, 1024, 2048
    // and 4096 is cut to the five from 64 to 1024; a list of seven stays whole.
    if (sizes.size() >= 8)
    {
        juce::Array<int> usual;

        for (int s : { 64, 128, 256, 512, 1024 })
            if (sizes.contains (s))
                usual.add (s);

        // With two or fewer matches the device's own list stays, as for a device whose sizes are
        // all multiples of 48, where nothing matches.
        if (usual.size() > 2)
            sizes = usual;
    }

    // Thinning may have removed the size in use, so it is added back: a current 480 joins the
    // five, and the sort puts it between 256 and 512. A size already present is not added twice.
    sizes.addIfNotAlreadyThere (device.getCurrentBufferSizeSamples());
    sizes.addIfNotAlreadyThere (device.getDefaultBufferSize());
    sizes.sort();
    return sizes;
}

juce::var Settings::getAvailableBufferSizes() const
{
    juce::Array<juce::var> list;

    if (auto* d = getOpenDevice())
        for (int s : getBufferSizesOf (*d))
            list.add (s);

    return list;
}

int Settings::getCurrentBufferSize() const
{
    auto* d = getOpenDevice();
    return d != nullptr ? d->getCurrentBufferSizeSamples() : 0;
}

void Settings::setBufferSize (int size)
{
    if (auto* driver = dynamic_cast<AudioProcessorDriver*> (getSettings()); driver != nullptr && driver->deviceManager != nullptr && size > 0)
        driver->setCurrentBlockSize (size);
}

juce::StringArray Settings::getSampleRatesOf (juce::AudioIODevice& device)
{
    const auto offered = device.getAvailableSampleRates();
    juce::StringArray rates;

    // The match is exact, so a device rate of 44099.0 is left out. The cast to int makes a text
    // without decimals, and the order is that of this list, whatever the device's own order.
    for (double r : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        if (offered.contains (r))
            rates.add (juce::String ((int) r));

    return rates;
}

juce::var Settings::getAvailableSampleRates() const
{
    auto* d = getOpenDevice();
    return toVarArray (d != nullptr ? getSampleRatesOf (*d) : juce::StringArray());
}

double Settings::getCurrentSampleRate() const
{
    auto* d = getOpenDevice();
    return d != nullptr ? d->getCurrentSampleRate() : -1.0;
}

void Settings::setSampleRate (double rate)
{
    // The test rate > 0.0 is false for NaN too, so only positive rates reach the driver.
    if (auto* driver = dynamic_cast<AudioProcessorDriver*> (getSettings()); driver != nullptr && driver->deviceManager != nullptr && rate > 0.0)
        driver->setCurrentSampleRate (rate);
}

//==============================================================================
int Settings::getCurrentVoiceMultiplier() const
{
    auto* s = getSettings();
    return s != nullptr ? s->getVoiceAmountMultiplier() : 1;
}

void Settings::setVoiceMultiplier (int multiplier)
{
    if (auto* s = getSettings())
        s->setVoiceAmountMultiplier (multiplier);
}

void Settings::clearMidiLearn()
{
    auto* p = getOwningProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;

    if (auto* learn = mc != nullptr ? dynamic_cast<MidiControllerAutomationHandler*> (mc->getMidiAutomationHandler()) : nullptr)
        learn->clear();
}

juce::var Settings::getMidiInputDevices()
{
    juce::StringArray names;

    // The system is asked directly, without the device manager, so names appear even where
    // toggleMidiInput has no manager to act on.
    for (const auto& d : juce::MidiInput::getAvailableDevices())
        names.add (d.name);

    return toVarArray (names);
}

void Settings::toggleMidiInput (const juce::String& name, bool enabled)
{
    auto* dm = getDeviceManager();

    if (dm == nullptr || name.isEmpty())
        return;

    // Scripts know inputs by name, the manager by identifier. The loop runs on after a match, so
    // two inputs of the same name are switched together; isMidiInputEnabled reports the first of
    // them.
    for (const auto& d : juce::MidiInput::getAvailableDevices())
        if (d.name == name)
            dm->setMidiInputDeviceEnabled (d.identifier, enabled);
}

bool Settings::isMidiInputEnabled (const juce::String& name) const
{
    auto* dm = getDeviceManager();

    if (dm == nullptr)
        return false;

    for (const auto& d : juce::MidiInput::getAvailableDevices())
        if (d.name == name)
            return dm->isMidiInputDeviceEnabled (d.identifier);

    return false;
}

// The filter belongs to the main synth chain, so the pointer is fetched for each call and not kept
// beyond it.
static NorvoEvent::ChannelFilterData* getChannelFilter (Processor* owner)
{
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;
    auto* chain = mc != nullptr ? dynamic_cast<ModulatorSynthChain*> (mc->getMainSynthChain()) : nullptr;
    return chain != nullptr ? &chain->getChannelFilter() : nullptr;
}

void Settings::toggleMidiChannel (int channel, bool enabled)
{
    auto* filter = getChannelFilter (getOwningProcessor());

    if (filter == nullptr || ! juce::isPositiveAndNotGreaterThan (channel, 16))
        return;

    if (channel == 0)
        filter->setEnableAllChannels (enabled);
    else
        filter->setEnableMidiChannel (channel, enabled);
}

bool Settings::isMidiChannelEnabled (int channel) const
{
    auto* filter = getChannelFilter (getOwningProcessor());

    if (filter == nullptr || ! juce::isPositiveAndNotGreaterThan (channel, 16))
        return false;

    // Channel 1 sits in slot 0 and channel 16 in slot 15; the range test above keeps the index
    // within these. Relaxed order is enough because the flag is read alone and guards no other
    // data here.
    return channel == 0 ? filter->areAllChannelsEnabled() : filter->activeChannels[(size_t) (channel - 1)].load (std::memory_order_relaxed);
}

juce::var Settings::getUserDesktopSize()
{
    // The user area leaves out task bars and docks. Without a display, as on a headless machine,
    // both numbers are 0.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto area = display != nullptr ? display->userArea : juce::Rectangle<int>();
    return juce::Array<juce::var> { area.getWidth(), area.getHeight() };
}

bool Settings::isOpenGLEnabled() const
{
    auto* s = getSettings();
    return s != nullptr && s->useOpenGL.load();
}

void Settings::setEnableOpenGL (bool enabled)
{
    if (auto* s = getSettings())
        s->useOpenGL.store (enabled);
}

void Settings::setEnableDebugMode (bool enabled)
{
    auto* p = getOwningProcessor();

    auto* mc = p != nullptr ? p->getMainController() : nullptr;

    if (mc == nullptr)
        return;

    // The log's file, write period and listeners belong to the message thread; a script's own
    // thread switches it there.
    auto apply = [enabled] (MainController& m) { enabled ? m.getDebugLogger().startLogging() : m.getDebugLogger().stopLogging(); };

    // On the message thread the log has switched by the time this returns; from another thread it
    // switches later. The lambda holds the flag by value because this call may be over by then,
    // and it is handed the controller when it runs.
    if (juce::MessageManager::existsAndIsCurrentThread())
        apply (*mc);
    else
        callOnMessageThreadLater (*mc, std::move (apply));
}

void Settings::setSampleFolder (const juce::var& folder)
{
    // Three things must hold: the value wraps a script file, that file is an existing directory,
    // and the controller leads to a frontend handler. If one fails, the sample location stays as
    // it was.
    auto* file = ScriptingObjects::ScriptFile::fromVar (folder);
    auto* p = getOwningProcessor();
    auto* host = p != nullptr ? dynamic_cast<ResourceHost*> (p->getMainController()) : nullptr;
    auto* frontend = host != nullptr ? dynamic_cast<FrontendHandler*> (host->getProjectFileHandler()) : nullptr;

    if (file != nullptr && file->getFile().isDirectory() && frontend != nullptr)
        frontend->setSampleLocation (file->getFile());
}
} // namespace norvo::ScriptingApi
