/*
 * Test-builds the content's modules and networks inside a throwaway controller. The root's type is
 * compared with the master chain, then the module tree is walked depth-first while each chain's
 * factory creates its children, and last each network is constructed in a script effect. Modules
 * report failure by a null pointer, networks by error messages that the controller collects. The
 * first failure ends the check.
 */
#include "tools/pack/ModuleCheck.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/EffectProcessorChain.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/SynthKeys.h"
#include "patchgraph/core/DspNetwork.h"
#include "scripting/api/ScriptModuleCreators.h"
#include "tools/pack/XmlSourceReader.h"

namespace brindle::pack
{
namespace
{
using namespace norvo;

/** An instance with an empty master chain, whose factories know the module types the plug-in
    registers. It keeps the errors that modules and networks post. */
class CheckingController : public MainController
{
public:
    CheckingController()
    {
        // The product's types are registered before the master chain is constructed.
        ScriptModuleCreators::registerProductTypes();

        setMidiAutomationHandler (std::make_unique<MidiControllerAutomationHandler> (*this));
        chain = std::make_unique<ModulatorSynthChain> (this, SynthChainIds::MasterChain,
                                                       ModulatorSynthChain::numMasterChainVoices);
    }

    ~CheckingController() override
    {
        // The threads stop while the chain still exists. The chain is then reset by hand because
        // errors is declared after it and would be destroyed first, so a message posted during the
        // chain's teardown would reach a dead array.
        shutdownBackgroundThreads();
        chain.reset();
    }

    Processor* getMainSynthChain() override { return chain.get(); }
    const Processor* getMainSynthChain() const override { return chain.get(); }
    AudioChain* getMainAudioChain() override { return chain.get(); }
    const AudioChain* getMainAudioChain() const override { return chain.get(); }

    // Keeps the text of errors only; other levels are dropped, and the processor that posted is
    // not recorded.
    void postConsoleMessage (const juce::String& text, ConsoleLevel level, const Processor*) override
    {
        if (level == ConsoleLevel::Error)
            errors.add (text);
    }

    std::unique_ptr<ModulatorSynthChain> chain;
    // checkNetworks() clears this before each network, so it holds the messages of one network at
    // a time.
    juce::StringArray errors;
};

juce::String describe (const juce::ValueTree& module)
{
    return "\"" + module[ProcessorKeys::ID].toString() + "\" (" + module[ProcessorKeys::Type].toString() + ")";
}

// Follows the restore: a child tree is an internal chain when its id or position names one,
// else a module that the processor's chain factory creates.
juce::Result checkChildren (Processor& processor, const juce::ValueTree& tree)
{
    // A tree without this child yields an invalid ValueTree with no children, so a leaf module
    // passes without a special case.
    const auto children = tree.getChildWithName (ProcessorKeys::ChildProcessors);
    auto* chain = dynamic_cast<Chain*> (&processor);

    for (int position = 0; position < children.getNumChildren(); ++position)
    {
        const auto child = children.getChild (position);
        const auto id = child[ProcessorKeys::ID].toString();
        // An internal chain already exists inside its processor: nothing is created for it, and
        // the walk simply goes on inside it.
        if (auto* internal = processor.findInternalChainFor (id, position))
        {
            if (auto r = checkChildren (*internal, child); r.failed())
                return r;

            continue;
        }

        // A module that is no chain keeps such children in its own state (an effect slot, for
        // one) and checks them when it restores.
        auto* factory = chain != nullptr ? chain->getFactoryType() : nullptr;

        if (factory == nullptr)
            continue;

        const auto type = child[ProcessorKeys::Type].toString();
        // An empty string is no valid juce::Identifier, so a missing type skips the lookup and
        // goes to the factory as index -1.
        const int index = type.isEmpty() ? -1 : factory->getProcessorTypeIndex (juce::Identifier (type));
        // The module is not added to the chain. It lives until the end of this iteration, long
        // enough for its own children to be checked against it.
        std::unique_ptr<Processor> created (factory->createProcessor (index, id));

        if (created == nullptr)
            return juce::Result::fail ("the module \"" + id + "\" has the type \"" + type + "\", which the chain " + describe (tree) + " cannot create");

        if (auto r = checkChildren (*created, child); r.failed())
            return r;
    }

    return juce::Result::ok();
}

// Constructs the networks one after another in a single script effect, which is made by the master
// chain's own effect factory. That effect is local and so is destroyed before the controller it
// belongs to.
juce::Result checkNetworks (CheckingController& mc, const ContentSources& sources)
{
    auto* factory = mc.chain->getEffectChain().getFactoryType();
    std::unique_ptr<Processor> holder (
        factory != nullptr
            ? factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::ScriptFX), "NetworkCheck")
            : nullptr);

    if (holder == nullptr)
        return juce::Result::fail ("no script effect to build the networks in");

    for (const auto& network : sources.networks)
    {
        // Drops what earlier steps posted, so that an error found below belongs to this network.
        mc.errors.clear();
        // The network gets a copy of the tree, so nothing it does to its tree can reach the
        // sources.
        juce::ReferenceCountedObjectPtr<patchgraph::DspNetwork> built (
            new patchgraph::DspNetwork (holder.get(), network.createCopy(), false));
        // Releases the network before the errors are read, so messages posted while it is torn
        // down count as well.
        built = nullptr;

        // Only the first message is reported, with its line break and quote mark flattened to a
        // space so that the result stays on one line.
        if (! mc.errors.isEmpty())
            return juce::Result::fail (
                describeSource (sources.folder.getChildFile ("networks")
                                    .getChildFile (network[patchgraph::NetworkKeys::ID].toString() + ".xml"),
                                sources.folder)
                + ": " + mc.errors[0].replace ("  \n> ", " "));
    }

    return juce::Result::ok();
}
} // namespace

juce::Result checkModulesAndNodes (const ContentSources& sources)
{
    CheckingController mc;
    const auto presetName = describeSource (sources.folder.getChildFile ("Preset.xml"), sources.folder);

    // No factory creates the root: the controller's own master chain stands in for it, so its type
    // has to match before the children are compared with that chain.
    if (sources.preset[ProcessorKeys::Type].toString() != mc.chain->getType().toString())
        return juce::Result::fail (presetName + ": the root module " + describe (sources.preset) + " is no " + mc.chain->getType().toString());

    if (auto r = checkChildren (*mc.chain, sources.preset); r.failed())
        return juce::Result::fail (presetName + ": " + r.getErrorMessage());

    return checkNetworks (mc, sources);
}
} // namespace brindle::pack
