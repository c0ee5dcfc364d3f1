/*
 * Hands a script references to complex data, in its own module or in one found by id, and the
 * global script look and feel. Both data methods end in ComplexDataReference::create, which gets
 * the found holder or, for the script's own data, null. A lookup that finds nothing returns void
 * instead of raising an error.
 */
#include "scripting/api/ScriptingApiEngine.h"

#include "engine/core/processors/HeldModules.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "scripting/api/ComplexDataReference.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptDataRead.h"
#include "scripting/api/ScriptedLookAndFeel.h"

namespace norvo::ScriptingApi
{
juce::var Engine::createAndRegisterData (ComplexDataType type, int index)
{
    if (index < 0)
        return {};

    return ComplexDataReference::create (dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor()), type, index, nullptr);
}

juce::var Engine::getComplexDataReference (const juce::String& typeName, const juce::String& moduleId, int index) const
{
    // The position is cast straight to ComplexDataType, so the order must follow that enum:
    // "SliderPack" becomes value 1. An unknown name gives -1 and is refused below.
    static const juce::StringArray typeNames { "Table", "SliderPack", "AudioFile", "FilterCoefficients", "DisplayBuffer" };

    auto* mc = getMainController();
    // Holds the module until the method returns, as holder points into it and is still used by
    // create.
    const auto held = holdModuleWithId (mc != nullptr ? mc->getMainSynthChain() : nullptr, moduleId);
    auto* holder = dynamic_cast<ProcessorWithExternalData*> (held.getModule());
    const auto type = (ComplexDataType) typeNames.indexOf (typeName);

    if (holder == nullptr || (int) type < 0)
        return {};

    // In a read that a link on another thread waits for; a holder that makes its data when asked
    // makes it here.
    {
        const ScriptDataMake make (holder, held.getModule());

        // The read lasts for this test alone, and the make ends with the block: neither is open
        // when create runs.
        if (const ScriptDataRead read (holder, held.getModule()); holder->getDataObject (type, index) == nullptr)
            return {};
    }

    return ComplexDataReference::create (dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor()), type, index, holder);
}

juce::var Engine::createGlobalScriptLookAndFeel()
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return {};

    // A look and feel already set on the controller is handed out again, without its old error
    // message, so later callers share one object.
    if (auto* existing = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (mc->getScriptLookAndFeel()))
    {
        existing->clearErrorMessage();
        return juce::var (existing);
    }

    return juce::var (new ScriptingObjects::ScriptedLookAndFeel (getOwningProcessor(), true));
}
} // namespace norvo::ScriptingApi
