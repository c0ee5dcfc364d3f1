#include "engine/modules/synths/MacroControlBroadcaster.h"

#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{

MacroControlBroadcaster::MacroControlBroadcaster()
{
    for (int i = 0; i < numMacros; ++i)
        macros[(size_t) i].name = "Macro " + juce::String (i + 1);
}

void MacroControlBroadcaster::saveMacrosToValueTree (juce::ValueTree& parent) const
{
    juce::ValueTree v (SynthKeys::macro_controls);

    for (const auto& m : macros)
    {
        juce::ValueTree slot (SynthKeys::macro);
        slot.setProperty (SynthKeys::name, m.name, nullptr);
        slot.setProperty (SynthKeys::value, m.value, nullptr);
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
        auto& m = macros[(size_t) i];
        m.name = slot.getProperty (SynthKeys::name, m.name).toString();
        m.value = (float) slot.getProperty (SynthKeys::value, m.value);
    }
}

} // namespace norvo
