#pragma once

#include "engine/core/processors/FactoryType.h"

namespace norvo
{

/** Creates the built-in MIDI processors by their index in the MIDI processor factory's list
    (4 to 11).
*/
class HardcodedScriptFactoryType : public FactoryType
{
public:
    static constexpr int firstTypeIndex = 4;

    explicit HardcodedScriptFactoryType (Processor* owner);

    /** Null outside 4..11 and for the types this build does not hold. */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    const juce::Array<ProcessorEntry>& getTypeNames() const override { return typeNames; }

private:
    juce::Array<ProcessorEntry> typeNames;
};

} // namespace norvo
