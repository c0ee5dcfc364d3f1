/*
 * Keeps the list of connected MPE modulators as weak references and carries each change of it to
 * the modulator and to the listeners. A live change edits the list under the data lock, calls the
 * modulator directly with the lock released, then queues a message for the others. Restoring and
 * resetting state instead run as jobs on the loading thread, where the list is emptied and
 * rebuilt. Code that works on a module after the lock is gone enters a job on it first, since a
 * weak reference alone does not keep it alive.
 */
#include "engine/modules/control/MPEData.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/modulators/MPEModulator.h"

namespace norvo
{
namespace
{
// Accepts null: dynamic_cast hands it back, as it does for a processor of another class.
MPEModulator* asModulator (Processor* p) noexcept
{
    return dynamic_cast<MPEModulator*> (p);
}
} // namespace

//==============================================================================
void MPEData::Data::processorDeleted (Processor* p)
{
    // The cast succeeds only while the MPEModulator part of the object exists, so this has to be
    // called before that class's destructor has finished.
    auto* m = asModulator (p);

    if (m == nullptr)
        return;

    {
        const juce::ScopedLock sl (lock);

        // Runs backwards, so that a removal shifts only entries already visited.
        for (int i = connections.size(); --i >= 0;)
            if (connections.getReference (i).get() == p)
                connections.remove (i);
    }

    owner.sendAsyncNotificationMessage (m, EventType::ModulatorRemoved);
}

juce::Array<juce::WeakReference<Processor>> MPEData::Data::getConnections() const
{
    // The lock covers just the copying. exportAsValueTree then walks its own array and does not
    // block other threads while modules write their state.
    const juce::ScopedLock sl (lock);
    return connections;
}

//==============================================================================
MPEData::MPEData (MainController& mc) : mainController (mc), data (std::make_unique<Data> (*this))
{
}

MPEData::~MPEData() = default;

Processor* MPEData::getMasterChain() const
{
    return mainController.getMainSynthChain();
}

bool MPEData::contains (const MPEModulator* m) const
{
    if (m == nullptr)
        return false;

    const juce::ScopedLock sl (data->lock);
    // An entry whose module has gone reads as null. Because a null m was turned away above, such
    // an entry can never match.
    return std::any_of (data->connections.begin(), data->connections.end(),
                        [m] (const auto& w) { return w.get() == static_cast<const Processor*> (m); });
}

int MPEData::getNumConnections() const
{
    const juce::ScopedLock sl (data->lock);
    // Counts entries, not live modules: an index below this number can still give null from
    // getConnection.
    return data->connections.size();
}

MPEModulator* MPEData::getConnection (int index) const
{
    const juce::ScopedLock sl (data->lock);
    // The operator[] of juce::Array checks the range and yields an empty reference outside it,
    // hence null for a bad index. The pointer returned is bare, with nothing holding the module
    // once the lock is released; holdConnection is the form for use across threads.
    return asModulator (data->connections[index].get());
}

ModuleJobGate::ScopedJob MPEData::holdConnection (int index) const
{
    // A connected modulator leaves the list in its destructor, under this lock, before its weak
    // references are cleared.
    const juce::ScopedLock sl (data->lock);
    return ModuleJobGate::ScopedJob (data->connections[index]);
}

void MPEData::addConnection (MPEModulator* m, juce::NotificationType n)
{
    if (m == nullptr || contains (m))
        return;

    // Data is registered, not this object, because Data is the delete listener that takes the
    // entry out when the module dies.
    m->addDeleteListener (data.get());

    {
        const juce::ScopedLock sl (data->lock);
        data->connections.add (m);
    }

    // Told directly whatever n says, so a modulator connected silently by applyStoredData still
    // takes up its state. The queued message below skips it as the exception.
    m->mpeModulatorAssigned (m, true);

    if (n != juce::dontSendNotification)
        sendAsyncNotificationMessage (m, EventType::ModulatorAdded);
}

void MPEData::removeConnection (MPEModulator* m)
{
    if (contains (m))
    {
        m->removeDeleteListener (data.get());

        {
            const juce::ScopedLock sl (data->lock);

            for (int i = data->connections.size(); --i >= 0;)
                if (data->connections.getReference (i).get() == m)
                    data->connections.remove (i);
        }

        if (m->isActiveInTree())
            m->mpeModulatorAssigned (m, false);

        sendAsyncNotificationMessage (m, EventType::ModulatorRemoved);
    }
    else if (m != nullptr)
    {
        sendAmountChangeMessage();
    }
}

void MPEData::reset()
{
    juce::Array<juce::WeakReference<Processor>> old;

    {
        const juce::ScopedLock sl (data->lock);
        // Swapping empties the list in one step: other threads see no connections from here on,
        // and the slower work on each module below runs without the lock.
        old.swapWith (data->connections);
    }

    // Each one held while it is reset: a builder may delete it on its own thread meanwhile.
    for (auto& w : old)
    {
        if (const ModuleJobGate::ScopedJob job (w); auto* p = job.getModule())
        {
            p->removeDeleteListener (data.get());
            p->setBypassed (true, juce::dontSendNotification);
            p->sendOtherChangeMessage (Processor::ContentChanged);
        }
    }

    Processor::Iterator<MPEModulator> iter (getMasterChain());

    while (auto* m = iter.getNextProcessor())
        m->resetToDefaults();
}

void MPEData::sendAsyncNotificationMessage (MPEModulator* m, EventType type)
{
    // The lambda runs later, when m may have been deleted, so it carries a weak reference and
    // looks the module up again.
    juce::WeakReference<Processor> modulator (m);
    // ModeChanged and DataReloaded are sent with a null modulator, so null must not stop them. For
    // the other two a null at delivery means the module is gone, and the message ends without
    // reaching a listener.
    const bool needsModulator = type == EventType::ModulatorAdded || type == EventType::ModulatorRemoved;

    mainController.dispatchOnMessageThread (this, [modulator, needsModulator, type] (Dispatchable* d) {
        auto* self = static_cast<MPEData*> (d);
        const ModuleJobGate::ScopedJob job (modulator);
        auto* liveModulator = asModulator (job.getModule());

        if (needsModulator && liveModulator == nullptr)
            return Status::Done;

        // The modulator whose connection changed has set its own bypass already.
        const Listener* except = liveModulator;

        self->callListeners ([self, liveModulator, type] (Listener& l) {
            switch (type)
            {
                // The mode is read at delivery, not when queued: after two quick changes both
                // messages report the latest one.
                case EventType::ModeChanged: l.mpeModeChanged (self->isMpeEnabled()); break;
                case EventType::ModulatorAdded: l.mpeModulatorAssigned (liveModulator, true); break;
                case EventType::ModulatorRemoved: l.mpeModulatorAssigned (liveModulator, false); break;
                case EventType::DataReloaded: l.mpeDataReloaded(); break;
            }
        },
                             except);

        return Status::Done;
    });
}

juce::StringArray MPEData::getListOfUnconnectedModulators (bool prettyNames) const
{
    juce::StringArray ids;
    Processor::Iterator<MPEModulator> iter (getMasterChain());

    while (auto* m = iter.getNextProcessor())
        if (! contains (m))
            ids.add (prettyNames ? getPrettyName (m->getId()) : m->getId());

    return ids;
}

juce::String MPEData::getPrettyName (const juce::String& id)
{
    // Removes "MPE" wherever it stands, not only in front. A space then goes before a capital that
    // follows anything but a capital: "MPEGainLFO2" becomes "GainLFO2", then "Gain LFO2", as L
    // follows a small n while F and O follow capitals.
    const auto text = id.replace ("MPE", "");
    juce::String result;
    bool lastWasUpper = true;

    for (int i = 0; i < text.length(); ++i)
    {
        const auto c = text[i];
        const bool upper = juce::CharacterFunctions::isUpperCase (c) && juce::CharacterFunctions::isLetter (c);

        if (i > 0 && upper && ! lastWasUpper)
            result << ' ';

        result << juce::String::charToString (c);
        lastWasUpper = upper;
    }

    return result;
}

//==============================================================================
juce::ValueTree MPEData::exportAsValueTree() const
{
    juce::ValueTree v (UserPresetKeys::MPEData);
    v.setProperty (ControlKeys::Enabled, isMpeEnabled(), nullptr);

    for (auto& w : data->getConnections())
    {
        if (const ModuleJobGate::ScopedJob job (w); auto* p = job.getModule())
        {
            auto child = p->exportAsValueTree();
            // Drops the first two children: after the first call the former second child sits at
            // index 0. What is taken out here and below has to match what applyStoredData puts
            // back before restoring.
            child.removeChild (0, nullptr);
            child.removeChild (0, nullptr);
            child.removeProperty (ProcessorKeys::Type, nullptr);
            child.removeProperty (ProcessorKeys::Intensity, nullptr);
            v.addChild (child, -1, nullptr);
        }
    }

    return v;
}

void MPEData::applyOnLoadingThread (std::function<void()> change)
{
    mainController.deferToThread (
        getMasterChain(), [change = std::move (change)] (Processor*) {
            change();
            return SafeFunctionCall::Status::OK;
        },
        ProcessorModelHost::TargetThread::SampleLoadingThread);
}

void MPEData::restoreFromValueTree (const juce::ValueTree& v)
{
    // The job owns its copy: a restore that comes while an earlier one runs hands over a tree
    // of its own instead of releasing the one being read.
    applyOnLoadingThread ([this, stored = v.createCopy()] { applyStoredData (stored); });
}

void MPEData::applyStoredData (const juce::ValueTree& stored)
{
    // Comes first so that the stored set replaces the present one instead of adding to it.
    reset();
    // Set before the loop, because addConnection sets each modulator's bypass from the mode. A
    // tree without the property turns the mode off.
    setMpeMode ((bool) stored.getProperty (ControlKeys::Enabled, false));

    for (auto child : stored)
    {
        if (! child.hasType (ProcessorKeys::Processor))
            continue;

        // Puts back the type, the intensity and a child list, which exported children lack, so
        // that the module restores from a full state.
        child.setProperty (ProcessorKeys::Type, MPEModulator::getTypeId().toString(), nullptr);
        child.setProperty (ProcessorKeys::Intensity, 1.0, nullptr);
        child.appendChild (juce::ValueTree (ProcessorKeys::ChildProcessors), nullptr);

        const auto id = child.getProperty (ProcessorKeys::ID).toString();

        // Held while it restores: a builder may delete it on its own thread meanwhile.
        const auto held = holdModuleWithId (getMasterChain(), id);

        // An id that is not in the tree, or that belongs to another kind of module, is skipped and
        // the remaining children still load.
        if (auto* m = asModulator (held.getModule()))
        {
            m->restoreFromValueTree (child);
            // Connected silently, after its own state is in place; the single DataReloaded at the
            // end stands for all of them.
            addConnection (m, juce::dontSendNotification);
        }
    }

    sendAsyncNotificationMessage (nullptr, EventType::DataReloaded);
}

void MPEData::resetUserPresetState()
{
    applyOnLoadingThread ([this] {
        reset();
        setMpeEnabledFlag (false);
        sendAsyncNotificationMessage (nullptr, EventType::ModeChanged);
    });
}
} // namespace norvo
