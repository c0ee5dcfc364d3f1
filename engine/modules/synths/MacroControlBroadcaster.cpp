#include "engine/modules/synths/MacroControlBroadcaster.h"

#include "engine/core/processors/Processor.h"
#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{

MacroControlBroadcaster::MacroControlData::MacroControlData (int index, MacroControlBroadcaster& owner)
    : name ("Macro " + juce::String (index + 1)), parent (owner), macroIndex (index)
{
}

int MacroControlBroadcaster::MacroControlData::getNumParameters() const
{
    const SpinReadWriteLock::ReadScope sl (parameterLock);
    return controlledParameters.size();
}

MacroControlBroadcaster::MacroControlledParameterData MacroControlBroadcaster::MacroControlData::getParameter (int position) const
{
    const SpinReadWriteLock::ReadScope sl (parameterLock);

    if (auto* p = controlledParameters[position])
        return *p;

    return {};
}

void MacroControlBroadcaster::MacroControlData::addParameter (Processor* p, int parameterIndex,
                                                              const juce::String& parameterName, juce::NotificationType n)
{
    if (p == nullptr)
        return;

    auto record = std::make_unique<MacroControlledParameterData>();
    record->controlledProcessor = p;
    record->id = p->getId();
    record->parameter = parameterIndex;
    record->parameterName = parameterName;

    {
        const SpinReadWriteLock::WriteScope sl (parameterLock);
        controlledParameters.add (record.release());
    }

    parent.sendMacroConnectionChangeMessage (macroIndex, p, parameterIndex, true, n);
}

void MacroControlBroadcaster::MacroControlData::removeParameterEntries (const juce::Array<int>& positions)
{
    if (positions.isEmpty())
        return;

    {
        const SpinReadWriteLock::ReadScope sl (parameterLock);

        for (auto position : positions)
        {
            if (auto* record = controlledParameters[position])
            {
                if (auto* p = record->controlledProcessor.get())
                {
                    p->sendOtherChangeMessage (1);
                    parent.sendMacroConnectionChangeMessage (macroIndex, p, record->parameter, false, juce::sendNotificationAsync);
                }
            }
        }
    }

    juce::OwnedArray<MacroControlledParameterData> taken;

    {
        const SpinReadWriteLock::WriteScope sl (parameterLock);

        for (auto position : positions)
        {
            if (auto* record = controlledParameters[position])
            {
                controlledParameters.set (position, nullptr, false);
                taken.add (record);
            }
        }

        for (int i = controlledParameters.size(); --i >= 0;)
            if (controlledParameters.getUnchecked (i) == nullptr)
                controlledParameters.remove (i, false);

        controlledParameters.minimiseStorageOverheads();
    }

    // The records go outside the lock, last first.
    while (! taken.isEmpty())
        taken.removeLast();
}

void MacroControlBroadcaster::MacroControlData::removeAllParametersOfProcessor (Processor* p)
{
    juce::Array<int> positions;

    {
        const SpinReadWriteLock::ReadScope sl (parameterLock);

        for (int i = 0; i < controlledParameters.size(); ++i)
            if (controlledParameters.getUnchecked (i)->controlledProcessor.get() == p)
                positions.add (i);
    }

    removeParameterEntries (positions);
}

void MacroControlBroadcaster::MacroControlData::resetToDefault()
{
    name = "Macro " + juce::String (macroIndex + 1);
    value = 0.0f;

    juce::OwnedArray<MacroControlledParameterData> old;

    {
        const SpinReadWriteLock::WriteScope sl (parameterLock);
        old.swapWith (controlledParameters);
    }
}

//==============================================================================
MacroControlBroadcaster::MacroControlBroadcaster()
{
    for (int i = 0; i < numMacros; ++i)
        macroControls.add (new MacroControlData (i, *this));
}

MacroControlBroadcaster::~MacroControlBroadcaster()
{
    masterReference.clear();
}

void MacroControlBroadcaster::removeConnectionsOfProcessor (Processor* p)
{
    for (auto* slot : macroControls)
        slot->removeAllParametersOfProcessor (p);
}

void MacroControlBroadcaster::addMacroConnectionListener (MacroConnectionListener* l)
{
    const juce::ScopedLock sl (listenerLock);

    if (l != nullptr && ! connectionListeners.contains (l))
        connectionListeners.add (l);
}

void MacroControlBroadcaster::removeMacroConnectionListener (MacroConnectionListener* l)
{
    const juce::ScopedLock sl (listenerLock);
    connectionListeners.removeIf ([l] (const auto& w) { return w.get() == nullptr || w.get() == l; });
}

void MacroControlBroadcaster::sendMacroConnectionChangeMessage (int macroIndex, Processor* p, int parameterIndex,
                                                                bool wasAdded, juce::NotificationType n)
{
    if (n == juce::dontSendNotification)
        return;

    if (n == juce::sendNotificationAsync)
    {
        juce::MessageManager::callAsync ([self = juce::WeakReference<MacroControlBroadcaster> (this),
                                          module = juce::WeakReference<Processor> (p), macroIndex, parameterIndex, wasAdded]
                                         {
                                             if (self != nullptr && module != nullptr)
                                                 self->sendMacroConnectionChangeMessage (macroIndex, module.get(), parameterIndex,
                                                                                         wasAdded, juce::sendNotificationSync);
                                         });
        return;
    }

    const juce::ScopedLock sl (listenerLock);

    for (int i = 0; i < connectionListeners.size(); ++i)
        if (auto* l = connectionListeners.getReference (i).get())
            l->macroConnectionChanged (macroIndex, p, parameterIndex, wasAdded);
}

//==============================================================================
void MacroControlBroadcaster::saveMacrosToValueTree (juce::ValueTree& parent) const
{
    juce::ValueTree v (SynthKeys::macro_controls);

    for (const auto* m : macroControls)
    {
        juce::ValueTree slot (SynthKeys::macro);
        slot.setProperty (SynthKeys::name, m->name, nullptr);
        slot.setProperty (SynthKeys::value, m->value, nullptr);
        v.addChild (slot, -1, nullptr);
    }

    parent.addChild (v, -1, nullptr);
}

void MacroControlBroadcaster::loadMacrosFromValueTree (const juce::ValueTree& parent)
{
    auto v = parent.getChildWithName (SynthKeys::macro_controls);

    for (int i = 0; i < juce::jmin (numMacros, v.getNumChildren()); ++i)
    {
        auto slot = v.getChild (i);
        auto& m = *macroControls.getUnchecked (i);
        m.name = slot.getProperty (SynthKeys::name, m.name).toString();
        m.value = (float) slot.getProperty (SynthKeys::value, m.value);
    }
}

} // namespace norvo
