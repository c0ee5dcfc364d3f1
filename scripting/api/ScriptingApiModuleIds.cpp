/*
 * Gathers the module types that an owner's internal chains accept and publishes each as a constant
 * whose name and value are the same text. The list is built twice during construction, first for
 * the size the base class needs and then for the constants.
 */
#include "scripting/api/ScriptingApiModuleIds.h"

#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/modules/synths/ModulatorSynth.h"

namespace norvo::ScriptingApi
{
juce::Array<juce::Identifier> ModuleIds::getTypeIds (ModulatorSynth* owner)
{
    juce::Array<juce::Identifier> ids;

    if (owner == nullptr)
        return ids;

    for (int i = 0; i < owner->getNumInternalChains(); ++i)
    {
        auto* chain = dynamic_cast<Chain*> (owner->getChildProcessor (i));
        auto* factory = chain != nullptr ? chain->getFactoryType() : nullptr;

        // Child processors that are no chain, or chains without a factory, add no types.
        if (factory == nullptr)
            continue;

        for (const auto& entry : factory->getAllowedTypes())
            ids.addIfNotAlreadyThere (entry.type);
    }

    std::sort (ids.begin(), ids.end(), [] (const juce::Identifier& a, const juce::Identifier& b) {
        return a.toString().compare (b.toString()) < 0;
    });

    return ids;
}

ModuleIds::ModuleIds (ModulatorSynth* owner) : ApiClass (getTypeIds (owner).size())
{
    // A null owner gives an empty list in both walks, so the object then has no constants.
    for (const auto& id : getTypeIds (owner))
        addConstant (id.toString(), id.toString());
}

ModuleIds::~ModuleIds() = default;

juce::Identifier ModuleIds::getObjectName() const
{
    static const juce::Identifier name ("ModuleIds");
    return name;
}
} // namespace norvo::ScriptingApi
