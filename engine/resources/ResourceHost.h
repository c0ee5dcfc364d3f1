#pragma once

#include "engine/data/AudioFileProviderSource.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace norvo
{
class ExpansionHandler;
class FileHandlerBase;
class GlobalServer;
class UserPresetHandler;

/** What the resource pools need from their instance.

    The plug-in processor implements it over its controller (its file handler, debug logger and
    overlay); tests and tools implement it directly. Every method may be called from any thread
    that loads resources.
*/
class ResourceHost : public AudioFileProviderSource
{
public:
    ~ResourceHost() override = default;

    /** The audio files of the instance's buffers load through its audio-file pools. */
    MultiChannelAudioBuffer::DataProvider::Ptr createAudioFileProvider() override;

    /** The project's file handler, or null while it is being built. */
    virtual FileHandlerBase* getProjectFileHandler() = 0;

    /** The instance's user presets and expansions, for the script objects over them; null
        outside the plug-in. */
    virtual UserPresetHandler* getUserPresetHandler() { return nullptr; }
    virtual ExpansionHandler* getExpansionHandler() { return nullptr; }

    /** The object every script of the instance gets as its play head: script data that scripts
        write and read, which nothing on the audio thread touches. Null outside the plug-in. */
    virtual juce::DynamicObject* getHostInfoObject() { return nullptr; }

    /** Expansions. The defaults describe an instance without expansions. */
    virtual bool areExpansionsEnabled() const { return false; }

    /** The folder that holds the expansions; created when missing. */
    virtual juce::File getExpansionFolder() { return {}; }

    /** The listed expansion that a "{EXP::name}" reference names, or null. */
    virtual FileHandlerBase* getExpansionForWildcardReference (const juce::String& /*reference*/) { return nullptr; }

    virtual FileHandlerBase* getCurrentExpansion() { return nullptr; }

    /** The name of the listed expansion whose root folder is the given one; nothing when no listed
        expansion lives there. */
    virtual std::optional<juce::String> getListedExpansionName (const juce::File& /*root*/) { return std::nullopt; }

    /** The debug logger's message list; it takes messages from any thread. */
    virtual void logMessage (const juce::String& /*message*/) {}

    /** The overlay's state code and its message (a final state 8 is kept by setAsyncStatusMessage). */
    virtual int getOverlayState() const { return 0; }
    virtual void setOverlayState (int /*state*/, const juce::String& /*message*/) {}

    /** Dialogs. A plug-in has no modal loop, so the answer arrives through the callback on the
        message thread once the user chose; without an interface it is Cancel (false, an empty
        File), given at once. The callers go on in the callback. */
    using OkCancelCallback = std::function<void (bool ok)>;
    using DirectoryCallback = std::function<void (const juce::File& chosen)>;

    virtual void showOkCancelWindow (const juce::String& /*title*/, const juce::String& /*text*/, int /*iconType*/,
                                     OkCancelCallback onAnswer)
    {
        if (onAnswer)
            onAnswer (false);
    }

    virtual void showMessageWindow (const juce::String& /*title*/, const juce::String& /*text*/, int /*iconType*/) {}

    /** The samples were installed: the instance processes again and loads them. */
    virtual void samplesInstalled() {}

    /** The instance's web-server access; null outside the plug-in. */
    virtual GlobalServer* getGlobalServer() { return nullptr; }

    /** Lets the user pick an existing directory; an empty File when cancelled. */
    virtual void chooseDirectory (const juce::String& /*title*/, DirectoryCallback onChosen)
    {
        if (onChosen)
            onChosen ({});
    }
};

/** Sets the overlay's state and message unless it is in the final state 8. */
void setAsyncStatusMessage (ResourceHost& host, int state, const juce::String& message);

} // namespace norvo
