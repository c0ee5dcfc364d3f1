#pragma once

#include "norvoscript/dsp/DspFactory.h"

#include <functional>
#include <map>

namespace norvo
{
/** A DSP factory whose module types are compiled into the plug-in and registered by name. */
class StaticDspFactory : public DspFactory
{
public:
    using Creator = std::function<DspBaseObject*()>;

    /** Registers the module types; the owner calls it once after construction. */
    virtual void registerModules() = 0;

    DspBaseObject* createDspObject (const juce::String& name) override;
    void destroyDspObject (DspBaseObject* object) override;

    /** The registered names, in the order of registration. */
    juce::var getModuleList() const override;

protected:
    /** A later registration under the same name replaces the earlier one. */
    void registerModule (const juce::String& name, Creator creator);

    template <typename ModuleType>
    void registerModule (const juce::String& name)
    {
        registerModule (name, [] { return static_cast<DspBaseObject*> (new ModuleType()); });
    }

private:
    juce::StringArray names;
    std::map<juce::String, Creator> creators;
};
} // namespace norvo
