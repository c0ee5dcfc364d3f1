/*
 * Keeps a modulator linked by text to a source in a global container and shapes the values read
 * from it. connect looks the ids up in the module tree and stores the result twice: as weak
 * references read inside the job gate, and as links that ConnectionUse reads on the audio thread.
 * Two texts under pendingLock remember what still waits and what was last connected, and from them
 * a retry learns what to connect again. Values pass through the table first and the inversion
 * second.
 */
#include "engine/modules/modulators/GlobalModulator.h"

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/core/updates/DelayedFunctionCaller.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"

namespace norvo
{
GlobalModulator::GlobalModulator (Modulator& m) : LookupTableProcessor (m, 1), module (m), retrier (*this, m.getMainController())
{
    auto* host = module.getModelHost();

    // Without a main chain there is no tree to search yet; connect watches the containers it finds
    // later.
    if (host == nullptr || host->getMainSynthChain() == nullptr)
        return;

    Processor::Iterator<GlobalModulatorContainer> iter (host->getMainSynthChain());

    while (auto* c = iter.getNextProcessor())
        watch (*c);
}

GlobalModulator::~GlobalModulator()
{
    stopRetries();

    {
        // A builder may be deleting a container on its thread: one found is held while this leaves it.
        const juce::ScopedLock sl (pendingLock);

        for (auto& c : watchedContainers)
        {
            const ModuleJobGate::ScopedJob held (c);

            if (auto* gc = dynamic_cast<GlobalModulatorContainer*> (held.getModule()))
                gc->getGainChain().getHandler()->removeListener (this);
        }
    }

    disconnect();
}

// Safe to call repeatedly for the same container: a known one returns before a second listener is
// added.
void GlobalModulator::watch (GlobalModulatorContainer& c)
{
    const juce::ScopedLock sl (pendingLock);

    // The references are read inside the gate, where a deleter clears them; gone ones leave.
    for (int i = watchedContainers.size(); --i >= 0;)
    {
        auto* watched = ModuleJobGate::peek (watchedContainers.getReference (i));

        if (watched == &c)
            return;

        // The loop runs backwards so that a removal does not shift the entries still to be
        // visited.
        if (watched == nullptr)
            watchedContainers.remove (i);
    }

    c.getGainChain().getHandler()->addListener (this);
    watchedContainers.add (&c);
}

// Both uses are taken before the modules are examined and last as long as this object, so the
// pointers must not be kept beyond it. The result is a pair or nothing: a source refused by
// acceptsSource leaves the container null as well.
GlobalModulator::ConnectionUse::ConnectionUse (const GlobalModulator& g) noexcept
    : containerUse (g.containerLink), sourceUse (g.sourceLink)
{
    auto* c = dynamic_cast<GlobalModulatorContainer*> (containerUse.getModule());
    auto* s = dynamic_cast<Modulator*> (sourceUse.getModule());

    if (c != nullptr && s != nullptr && g.acceptsSource (*s))
    {
        container = c;
        source = s;
    }
}

void GlobalModulator::chainChanged (int, Processor*)
{
    module.sendOtherChangeMessage (Processor::StructureChanged, dispatch::DispatchType::sendNotificationAsync);
}

GlobalModulatorContainer* GlobalModulator::getConnectedContainer() const
{
    return dynamic_cast<GlobalModulatorContainer*> (ModuleJobGate::peek (container));
}

Modulator* GlobalModulator::getOriginalModulator() const
{
    return dynamic_cast<Modulator*> (ModuleJobGate::peek (source));
}

bool GlobalModulator::isConnected() const noexcept
{
    // The temporary ends with this statement, so only the answer leaves it, not the pointer.
    return ConnectionUse (*this).getSource() != nullptr;
}

void GlobalModulator::setConnection (Processor* newContainer, Modulator* newSource)
{
    ModuleJobGate::whileNoJobLooksUp ([&] {
        container = newContainer;
        source = newSource;
    });

    containerLink.set (newContainer);
    sourceLink.set (newSource);
}

bool GlobalModulator::connect (const juce::String& connection)
{
    if (connection.isEmpty())
        return true;

    // "Group:Env" gives "Group" and "Env". A text without a colon leaves sourceId empty, as
    // StringArray returns an empty string past its end.
    auto tokens = juce::StringArray::fromTokens (connection, ":", "");
    const auto containerId = tokens[0];
    const auto sourceId = tokens[1];

    auto* host = module.getModelHost();

    if (host == nullptr)
        return false;

    Processor::Iterator<GlobalModulatorContainer> iter (host->getMainSynthChain());
    bool containerFound = false;

    while (auto* c = iter.getNextProcessor())
    {
        if (c->getId() != containerId)
            continue;

        containerFound = true;

        Modulator* m = nullptr;
        Processor::Iterator<Processor> below (c);

        while (auto* p = below.getNextProcessor())
        {
            if (p->getId() == sourceId)
            {
                // The search ends at the first module with this id below the container; if that is
                // not a modulator, m stays null.
                m = dynamic_cast<Modulator*> (p);
                break;
            }
        }
        // A container without the source is still stored and watched, but the null source makes
        // the result false.
        setConnection (c, m);
        watch (*c);

        // Lets the source's table show its values in this module's terms; disconnect has the
        // source drop the converter again.
        if (auto* lp = dynamic_cast<LookupTableProcessor*> (m))
            lp->addYValueConverter (getOwnYValueConverter(), &module);
    }

    const bool connected = getConnectedContainer() != nullptr && getOriginalModulator() != nullptr;

    // When no container has the id, the old text stays, so a connection whose modules went can
    // still be retried by it.
    if (containerFound)
    {
        const juce::ScopedLock sl (pendingLock);
        madeConnection = connected ? containerId + ":" + sourceId : juce::String();
    }

    return connected;
}

void GlobalModulator::disconnect()
{
    {
        const ModuleJobGate::ScopedJob held (source);
        auto* host = module.getModelHost();

        if (dynamic_cast<LookupTableProcessor*> (held.getModule()) != nullptr && host != nullptr && ! host->isBeingDeleted())
        {
            // The source drops this module's text once the module is gone.
            juce::WeakReference<Processor> weakSource = held.getModule();

            // Captures the weak reference and not this: the destructor disconnects too, so the
            // module may be gone when the function runs.
            new DelayedFunctionCaller (
                [weakSource]() {
                    // A builder may delete the source on its thread meanwhile.
                    const ModuleJobGate::ScopedJob job (weakSource);

                    if (auto* p = dynamic_cast<LookupTableProcessor*> (job.getModule()))
                    {
                        p->removeGoneYValueConverters();
                        p->updateYValueConverters();
                    }
                },
                300);
        }
    }

    setConnection (nullptr, nullptr);

    const juce::ScopedLock sl (pendingLock);
    // Without this, getPendingConnection would report the ended connection as one that went, and a
    // retry would make it again.
    madeConnection = {};
}

juce::String GlobalModulator::getConnectionString() const
{
    const ModuleJobGate::ScopedJob c (container), s (source);
    // Built from the ids the two modules have now, not from the text once given to connect. Both
    // are held as jobs while their ids are read.
    return c.getModule() != nullptr && s.getModule() != nullptr ? c.getModule()->getId() + ":" + s.getModule()->getId() : juce::String();
}

juce::String GlobalModulator::getPendingConnection() const
{
    juce::String pending, made;

    {
        const juce::ScopedLock sl (pendingLock);
        pending = pendingConnection;
        made = madeConnection;
    }

    // A text set as pending comes before the last connection made. The copies above let the lock
    // go before the gate is entered below.
    if (pending.isNotEmpty() || made.isEmpty())
        return pending;

    return getConnectedContainer() != nullptr && getOriginalModulator() != nullptr ? juce::String() : made;
}

void GlobalModulator::setPendingConnection (const juce::String& text)
{
    const juce::ScopedLock sl (pendingLock);
    pendingConnection = text;
}

void GlobalModulator::retryPendingConnectionLater()
{
    bool anyText = false;

    // The texts only: a preparation may hold engine locks, under which the gate is not entered.
    {
        const juce::ScopedLock sl (pendingLock);
        // A made connection counts even while it stands, as finding out whether it went needs the
        // gate; getPendingConnection decides that later.
        anyText = pendingConnection.isNotEmpty() || madeConnection.isNotEmpty();
    }

    if (anyText)
        retrier.triggerAsyncUpdate();
}

void GlobalModulator::retryPendingConnection()
{
    connectPendingGlobalConnections (&module);
}

void GlobalModulator::saveToValueTree (juce::ValueTree& v) const
{
    v.setProperty (ModulatorKeys::TableData, holdLookupTable (0)->exportAsBase64(), nullptr);

    // A connection still waiting for its container is kept, not lost.
    const auto connection = getConnectionString();
    v.setProperty (ModulatorKeys::Connection, connection.isNotEmpty() ? connection : getPendingConnection(), nullptr);
}

void GlobalModulator::loadFromValueTree (const juce::ValueTree& v)
{
    holdLookupTable (0)->restoreFromBase64 (v.getProperty (ModulatorKeys::TableData).toString());

    const auto text = v.getProperty (ModulatorKeys::Connection).toString();
    // An empty text counts as success, so it clears the pending text and leaves the present
    // connection as it is.
    setPendingConnection (connect (text) ? juce::String() : text);
}

float GlobalModulator::getFlagAttribute (int index) const noexcept
{
    switch (index)
    {
        case UseTable: return useTable ? 1.0f : 0.0f;
        case Inverted: return inverted ? 1.0f : 0.0f;
        default: return -1.0f;
    }
}

void GlobalModulator::setFlagAttribute (int index, float value, bool useTableOnAnyValue) noexcept
{
    switch (index)
    {
        // A value of 0.3 turns the table on with useTableOnAnyValue and off without it; the
        // inversion needs more than 0.5 either way.
        case UseTable: useTable = useTableOnAnyValue ? value != 0.0f : value > 0.5f; break;
        case Inverted: inverted = value > 0.5f; break;
        default: break;
    }
}

float GlobalModulator::shapeValue (float x, bool postPosition) noexcept
{
    if (auto* table = useTable ? getLookupTable (0) : nullptr)
    {
        // The position posted is the table's input, taken before x is replaced by the looked-up
        // value.
        if (postPosition)
            table->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, x,
                                         juce::sendNotificationAsync);

        x = table->getInterpolatedValue (x);
    }

    // The inversion applies to the table's result: an input the table maps to 0.7 comes out as
    // 0.3.
    return inverted ? 1.0f - x : x;
}

void GlobalModulator::shapeBlock (float* out, const float* sourceValues, int numSamples) noexcept
{
    // Protects the read of sourceValues[0] below, which an empty block does not have.
    if (numSamples <= 0)
        return;

    if (auto* table = useTable ? getLookupTable (0) : nullptr)
    {
        table->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, sourceValues[0],
                                     juce::sendNotificationAsync);

        // Taken once a block: the samples read a plain array and never meet a writer.
        if (tableReader.take (*table))
            for (int i = 0; i < numSamples; ++i)
                out[i] = tableReader.getInterpolatedValue (sourceValues[i]);
        else
            for (int i = 0; i < numSamples; ++i)
                out[i] = table->getInterpolatedValue (sourceValues[i]);
    }
    else
    {
        juce::FloatVectorOperations::copy (out, sourceValues, numSamples);
    }

    // Each flag is read once a block, so a switch made meanwhile takes effect at the next block
    // and not between two samples.
    if (inverted)
    {
        // Gives the same 1 - x as shapeValue in two vector steps: 0.25 becomes -0.25 and then
        // 0.75.
        juce::FloatVectorOperations::negate (out, out, numSamples);
        juce::FloatVectorOperations::add (out, 1.0f, numSamples);
    }
}

} // namespace norvo
