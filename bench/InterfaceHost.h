/*
 * Builds a scripted interface from source text, so that a bench can work on its content without
 * setting up an engine itself. The constructor registers the factories, prepares the controller,
 * adds a script processor to the main chain's MIDI chain, and then fills in and compiles its
 * onInit. A failed compile is only recorded in a flag, so callers test that flag and the content
 * pointer before use. The destructor stops the scripting thread while the controller and processor
 * still exist.
 */
#pragma once

#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/ScriptModuleCreators.h"
#include "scripting/content/ScriptingApiContent.h"

namespace brindle::bench
{
/** One script module whose onInit builds an interface, on an instance of the controller type. */
template <class Controller = norvo::test::SynthTestController>
struct BasicInterfaceHost
{
    explicit BasicInterfaceHost (const juce::String& onInit)
    {
        using namespace norvo;
        ScriptModuleCreators::registerAll();
        ScriptingApi::Content::installFactory();
        mc.prepareToPlay (44100.0, 512);
        auto& chain = mc.chain->getMidiProcessorChain();
        auto* factory = chain.getFactoryType();
        processor = dynamic_cast<JavascriptMidiProcessor*> (factory->createProcessor (factory->getProcessorTypeIndex (MidiTypeIds::ScriptProcessor), "Interface"));
        chain.getHandler()->add (processor, nullptr);
        processor->getSnippet (JavascriptMidiProcessor::onInit)->replaceAllContent (onInit);
        ok = processor->compileInternal().r.wasOk();
        content = dynamic_cast<ScriptingApi::Content*> (processor->getScriptingContent());
    }

    ~BasicInterfaceHost()
    {
        if (auto* t = mc.getScriptingThread())
            t->stopAndFlush();
    }

    Controller mc;
    norvo::JavascriptMidiProcessor* processor = nullptr;
    norvo::ScriptingApi::Content* content = nullptr;
    bool ok = false;
};
struct InterfaceHost : public BasicInterfaceHost<>
{
    using BasicInterfaceHost::BasicInterfaceHost;
};
} // namespace brindle::bench
