#pragma once

#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "patchgraph/core/ActiveVoiceList.h"

namespace norvo
{
namespace ScriptingApi
{
class Engine;
}

/** What the script effects, the script synthesiser and the script modulators share: one
    callback document per callback, the callback run, the routing of the module's parameters
    to its active network or its interface, and the objects the audio modules register.
    A concrete module derives from this, then from its module base.
*/
class ScriptModuleBase : public JavascriptProcessor,
                         public ProcessorWithScriptingContent
{
public:
    SnippetDocument* getSnippet (int index) override;
    const SnippetDocument* getSnippet (int index) const override;
    int getNumSnippets() const override { return snippets.size(); }

    /** Before a voice resetter registered with the holder goes: neither the holder nor its
        networks, which hold resetters by plain pointers, name it any more. Calls no virtual
        function, so it may run while the holder's module is being destroyed. */
    static void removeFromNetworks (patchgraph::DspNetwork::Holder& holder, plexo::Types::VoiceResetter* r);

protected:
    explicit ScriptModuleBase (MainController* mc);
    ~ScriptModuleBase() override;

    /** In callback order, from the module's constructor. */
    void addCallback (const juce::Identifier& name, const juce::String& parameters = {});

    bool isCallbackActive (int index) const;

    /** Runs the callback when it is active; with onlyAfterSuccess only while no earlier
        callback failed. Its result becomes the last result; false when it did not run. */
    bool runCallback (int index, bool onlyAfterSuccess = true, juce::var* returnValue = nullptr);

    /** First in the module's destructor: the interface lets go of the module, the engine goes. */
    void releaseScript();

    /** Whether there is an active network, read under the holder's lock. */
    bool hasActiveNetwork() const;

    /** Prepares the active network, if there is one, with the channel count, under the write
        side of the holder's lock, so a clear on another thread waits for it. */
    void prepareActiveNetwork (double sampleRate, int samplesPerBlock, int numChannels);

    /** Audio thread: one channel of values through the network in place, for the voice
        (-1: none). */
    static void processValues (patchgraph::DspNetwork& n, float* values, int numSamples, int voiceIndex = -1);

    /** Audio thread: an event to the active network's voices it belongs to. */
    void sendEventToVoices (const patchgraph::ActiveVoiceList& voices, const NorvoEvent& e);

    /** Engine, Console, Threads and "Buffer": the objects of the script effects and the
        script synthesiser. */
    void registerAudioModuleApiClasses();

    //==============================================================================
    // Parameter routing. The network is the active one, else the debugged one (none here).

    /** The script effects' and the script synthesiser's run-time attributes: the values of the
        current handler, looked up among the network's root parameters when there is a network,
        forwarding or not, else among the interface's controls. */
    Processor::AppendedAttributes& getRoutedAttributes() noexcept { return routedAttributes; }

    /** The script modulators' run-time attributes: the network's root parameters themselves
        while there is a network, forwarding or not; else the interface's components (1 outside). */
    Processor::AppendedAttributes& getNetworkOrContentAttributes() noexcept { return networkOrContentAttributes; }

    /** The interface component's value; 1 without it. */
    float getContentAttribute (int index) const;
    void setContentAttribute (int index, float newValue);

    /** False on the audio thread and the export thread, which only ever try the holder's lock. */
    bool mayWaitForTheNetworkLock() const noexcept;

    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;

private:
    /** Any thread, the audio thread too: the active network, found and used under the holder's
        lock for the call (tried once on the audio thread, where a writer skips the call and
        answers skipped), while it has one and, with onlyWhileForwarding, forwards its controls
        to its parameters; else the interface, outside that lock, as its controls may run a
        script's callback. */
    template <typename Answer, typename OnNetwork, typename OnContent>
    Answer routeToNetworkOrContent (bool onlyWhileForwarding, Answer skipped, OnNetwork&& onNetwork, OnContent&& onContent) const;

    struct RoutedAttributes : public Processor::AppendedAttributes
    {
        explicit RoutedAttributes (ScriptModuleBase& m) : owner (m) {}

        int getNumAppended() const override;
        float getAppendedValue (int index) const override;
        void setAppendedValue (int index, float newValue) override;
        juce::Identifier getAppendedId (int index) const override;
        int findAppended (const juce::Identifier& id) const override;

        ScriptModuleBase& owner;
    };

    struct NetworkOrContentAttributes : public RoutedAttributes
    {
        using RoutedAttributes::RoutedAttributes;

        float getAppendedValue (int index) const override;
        void setAppendedValue (int index, float newValue) override;
        juce::Identifier getAppendedId (int index) const override;
    };

    juce::OwnedArray<SnippetDocument> snippets;
    RoutedAttributes routedAttributes { *this };
    NetworkOrContentAttributes networkOrContentAttributes { *this };
};
} // namespace norvo
