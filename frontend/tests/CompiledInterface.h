#pragma once

#include "engine/core/processors/FactoryType.h"
#include "engine/modules/midi/MidiKeys.h"
#include "frontend/FrontendProcessor.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/tests/CompilationWait.h"
#include "tests/support/MessageLoop.h"

namespace brindle::test
{
// A script processor named "Interface" with this onInit text, added to the instance and
// compiled; null when it could not be added or did not compile in time.
inline norvo::JavascriptMidiProcessor* compileInterface (norvo::FrontendProcessor& p, const juce::String& onInit)
{
    auto& midiChain = dynamic_cast<norvo::ModulatorSynth&> (*p.getMainSynthChain()).getMidiProcessorChain();
    auto* factory = midiChain.getFactoryType();
    auto* script = dynamic_cast<norvo::JavascriptMidiProcessor*> (
        factory->createProcessor (factory->getProcessorTypeIndex (norvo::MidiTypeIds::ScriptProcessor), "Interface"));

    if (script == nullptr || ! midiChain.getHandler()->add (script, nullptr))
        return nullptr;

    script->getSnippet (norvo::JavascriptMidiProcessor::onInit)->replaceAllContent (onInit);
    return norvo::test::waitForCompilation (*norvo::test::startCompiling (*script)) ? script : nullptr;
}
} // namespace brindle::test
