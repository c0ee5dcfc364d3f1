#pragma once

#include "patchgraph/core/hosts/HardcodedSwappableEffect.h"

#include <utility>

namespace norvo
{
/** A module of the kind ModuleBase (master effect, voice effect, time-variant modulator) whose
    attributes are the parameters of its compiled network and whose state adds the network's
    after the module's own. It has no child processors. */
template <typename ModuleBase>
class HardcodedModule : public ModuleBase,
                        public HardcodedSwappableEffect
{
public:
    template <typename... Args>
    HardcodedModule (bool isPolyphonic, RoutableProcessor* matrixOwner, Args&&... moduleArgs)
        : ModuleBase (std::forward<Args> (moduleArgs)...), HardcodedSwappableEffect (*this, matrixOwner, isPolyphonic)
    {
    }

    juce::ValueTree exportAsValueTree() const override
    {
        auto v = ModuleBase::exportAsValueTree();
        addModuleState (v);
        return writeHardcodedData (v);
    }

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        ModuleBase::restoreFromValueTree (v);
        restoreModuleState (v);
        restoreHardcodedData (v);
    }

    float getAttribute (int index) const override { return getHardcodedAttribute (index); }
    void setInternalAttribute (int index, float value) override { setHardcodedAttribute (index, value); }
    int getNumParameters() const override { return getNumHardcodedParameters(); }
    juce::Identifier getIdentifierForParameterIndex (int index) const override { return getHardcodedParameterIdentifier (index); }
    int getParameterIndexForIdentifier (const juce::Identifier& id) const override { return getHardcodedParameterIndex (id); }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    int getNumInternalChains() const override { return 0; }

    bool isPolyphonicTarget() const override { return isPolyphonicHost(); }

protected:
    /** What a kind stores between the module's state and the network's (its own matrix). */
    virtual void addModuleState (juce::ValueTree&) const {}
    virtual void restoreModuleState (const juce::ValueTree&) {}
};
} // namespace norvo
