#pragma once

#include "engine/core/controller/PresetRoot.h"
#include "engine/core/modulation/EnvelopeModulator.h"
#include "engine/core/modulation/Modulator.h"
#include "engine/core/processors/Chain.h"
#include "engine/core/processors/ModuleAudioLink.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/modules/modulators/ModulatorKeys.h"

#include <juce_events/juce_events.h>

namespace norvo
{
class GlobalModulatorContainer;

/** The part every global modulator shares: a connection by text ("container id:source id") to
    a modulator in a global modulator container's gain chain, an own table and the inversion.

    A connection that cannot be made yet stays pending; it is retried after the module tree is
    built, whenever a module joins the running tree and, away from the audio lock, after every
    preparation. One whose container or source goes waits again by its text, until modules of
    those names are made again. The modulator hears the gain chains of the containers that stood
    when it was made and of every one it connected to since. The audio thread reaches the
    container and the source through links that a deletion of either clears first, so a builder
    may delete them on its thread while the audio renders.
*/
class GlobalModulator : public LookupTableProcessor,
                        public PendingGlobalConnection,
                        private Chain::Handler::Listener
{
public:
    enum ModulatorType
    {
        VoiceStart = 0,
        TimeVariant,
        StaticTimeVariant,
        Envelope
    };

    enum Attribute
    {
        UseTable = 0,
        Inverted,
        numAttributes
    };

    static constexpr AttributeSpec attributes[] = {
        { &ModulatorKeys::UseTable, "Use Table", 0.0f, 1.0f, 0.0f, 0, StoredAs::Switch },
        { &ModulatorKeys::Inverted, "Inverted", 0.0f, 1.0f, 0.0f, 1, StoredAs::Switch },
    };

    /** The envelope class registers the flags in the envelope base's place, so they are also
        stored under the base's keys, as its stored trees have always had them. */
    static constexpr AttributeSpec attributesUnderEnvelopeKeys[] = {
        { &ModulatorKeys::UseTable, "Use Table", 0.0f, 1.0f, 0.0f, 0, StoredAs::Switch, &ProcessorKeys::Monophonic },
        { &ModulatorKeys::Inverted, "Inverted", 0.0f, 1.0f, 0.0f, 1, StoredAs::Switch, &ProcessorKeys::Retrigger },
    };

    static_assert (std::size (attributes) == numAttributes);
    static_assert (std::size (attributesUnderEnvelopeKeys) == numAttributes);

    explicit GlobalModulator (Modulator& module);
    ~GlobalModulator() override;

    virtual ModulatorType getModulatorType() const = 0;

    // True when both the container and the source are alive afterwards; the empty text keeps
    // what is connected and succeeds. Not on the audio thread.
    bool connect (const juce::String& connection);
    void disconnect();

    // "container id:source id" while connected, else empty.
    juce::String getConnectionString() const;

    // Read inside the module job gate: null once either is gone or being deleted. To use one,
    // look it up as a job on it, as another thread may delete it right after. Not on the audio
    // thread.
    GlobalModulatorContainer* getConnectedContainer() const;
    Modulator* getOriginalModulator() const;

    // Connected to a source of the kind this class reads. Any thread, the audio thread too:
    // allocates nothing and takes no lock.
    bool isConnected() const noexcept;

    // The text set as pending or, when the container or the source of the last connection made
    // went, that connection's text.
    juce::String getPendingConnection() const override;
    void setPendingConnection (const juce::String& text) override;
    bool connectToGlobalSource (const juce::String& text) override { return connect (text); }

    bool isUsingTable() const noexcept { return useTable; }
    bool isInverted() const noexcept { return inverted; }

protected:
    /** The container and the source for a read on the audio thread: both stay whole while it
        lives, or both are null when either is gone, being deleted or the source is not of the
        kind this class reads. Allocates nothing and takes no lock. */
    class ConnectionUse
    {
    public:
        explicit ConnectionUse (const GlobalModulator& g) noexcept;

        GlobalModulatorContainer* getContainer() const noexcept { return container; }
        Modulator* getSource() const noexcept { return source; }

    private:
        ModuleAudioLink::Use containerUse, sourceUse;
        GlobalModulatorContainer* container = nullptr;
        Modulator* source = nullptr;

        JUCE_DECLARE_NON_COPYABLE (ConnectionUse)
    };

    // Writes and reads "TableData" and "Connection" (the pending text while it waits); the flags
    // are the module's attributes and restore through its table.
    void saveToValueTree (juce::ValueTree& v) const;
    void loadFromValueTree (const juce::ValueTree& v);

    float getFlagAttribute (int index) const noexcept;

    // useTableOnAnyValue: any value but 0 (NaN too) turns the table on, else above 0.5 does.
    void setFlagAttribute (int index, float value, bool useTableOnAnyValue) noexcept;

    // Connects a pending text later on the message thread, never under the caller's locks.
    void retryPendingConnectionLater();

    /** Ends the retries and waits for one under way on the message thread. The most derived
        class calls it first in its destructor: a builder may delete the module on its thread
        while the message thread retries, and the retry reads the module's parts and calls its
        overrides (the kinds of source it accepts), which each destructor before it changes. */
    void stopRetries() noexcept { retrier.cancelAndWait(); }

    // The table (when used) and then the inversion. Audio thread.
    float shapeValue (float x, bool postPosition) noexcept;

    // out[0..n) from the source values, shaped; posts the first source value. Audio thread.
    void shapeBlock (float* out, const float* sourceValues, int numSamples) noexcept;

    virtual bool acceptsSource (const Modulator& m) const = 0;

private:
    struct Retrier : public LockfreeAsyncUpdater
    {
        Retrier (GlobalModulator& g, MainController* instance) : LockfreeAsyncUpdater (instance), owner (g) {}
        void handleAsyncUpdate() override { owner.retryPendingConnection(); }
        GlobalModulator& owner;
    };

    void chainChanged (int, Processor*) override;
    // Message thread.
    void retryPendingConnection();

    // Off the audio thread; either may be null.
    void setConnection (Processor* newContainer, Modulator* newSource);

    // Listens to the container's gain chain, once. Off the audio thread.
    void watch (GlobalModulatorContainer& c);

    Modulator& module;

    // The table's curve for the block that shapeBlock renders. Audio thread.
    TableBlockReader tableReader;
    std::atomic<bool> useTable { false };
    std::atomic<bool> inverted { false };

    // Guards the two texts and the watched containers: connections are made on the message
    // thread and on the threads that add modules.
    juce::CriticalSection pendingLock;
    juce::String pendingConnection;
    juce::String madeConnection;

    // Written and read inside the module job gate, off the audio thread.
    juce::WeakReference<Processor> container;
    juce::WeakReference<Processor> source;

    // What the audio thread reads of the same two modules.
    mutable ModuleAudioLink containerLink, sourceLink;

    juce::Array<juce::WeakReference<Processor>> watchedContainers;

    Retrier retrier;
};

/** A global modulator module on one of the modulator bases: the attributes "UseTable" and
    "Inverted", the mix-in's keys after the base's, and the pending connection retried after each
    preparation. The most derived class constructs the virtual Modulation base.
*/
template <class ModulatorBase, bool useTableOnAnyValue>
class GlobalModulatorModule : public ModulatorBase,
                              public GlobalModulator
{
public:
    template <typename... BaseArgs>
    explicit GlobalModulatorModule (Modulation::Mode m, BaseArgs&&... args)
        : Modulation (m), ModulatorBase (std::forward<BaseArgs> (args)..., m),
          GlobalModulator (static_cast<Modulator&> (*this))
    {
        // The flags are the module's first attributes either way.
        if constexpr (! flagsRegisteredByBase)
            this->addAttributes (attributes);

        jassert (this->getAttributeSpec (UseTable) != nullptr && *this->getAttributeSpec (UseTable)->id == ModulatorKeys::UseTable);
    }

    ~GlobalModulatorModule() override { stopRetries(); }

    float getAttribute (int index) const override { return getFlagAttribute (index); }
    void setInternalAttribute (int index, float value) override { setFlagAttribute (index, value, useTableOnAnyValue); }

    juce::ValueTree exportAsValueTree() const override
    {
        auto v = ModulatorBase::exportAsValueTree();
        this->exportAttributes (v, attributes, UseTable);
        saveToValueTree (v);
        return v;
    }

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        ModulatorBase::restoreFromValueTree (v);
        this->restoreAttributes (v, attributes, UseTable);
        loadFromValueTree (v);
    }

    void prepareToPlay (double sampleRate, int blockSize) override
    {
        ModulatorBase::prepareToPlay (sampleRate, blockSize);
        retryPendingConnectionLater();
    }

protected:
    /** The envelope base is handed the flags' table and registers it in place of its own. */
    static constexpr bool flagsRegisteredByBase = std::is_base_of_v<EnvelopeModulator, ModulatorBase>;
};
} // namespace norvo
