/*
 * Gives scripts the methods of a factory object. Each native function casts the script's this
 * object back to a factory and forwards to a virtual method, so a derived factory's own answers
 * reach the script. Making a module wraps it in a script instance, which asks this same factory
 * for the module object.
 */
#include "norvoscript/dsp/DspFactory.h"

#include "norvoscript/dsp/DspInstance.h"

namespace norvo
{
namespace
{
// Called on any other object, the factory methods answer undefined.
template <typename Operation>
juce::var::NativeFunction factoryMethod (Operation operation)
{
    return [operation] (const juce::var::NativeFunctionArgs& args) -> juce::var {
        if (auto* factory = dynamic_cast<DspFactory*> (args.thisObject.getObject()))
            return operation (*factory, args);

        return juce::var::undefined();
    };
}
} // namespace

DspFactory::DspFactory()
{
    setMethod ("createModule", factoryMethod ([] (DspFactory& f, const juce::var::NativeFunctionArgs& args) {
                   return f.createModule (args.numArguments > 0 ? args.arguments[0].toString() : juce::String());
               }));

    setMethod ("getModuleList", factoryMethod ([] (DspFactory& f, const juce::var::NativeFunctionArgs&) { return f.getModuleList(); }));
    setMethod ("getErrorCode", factoryMethod ([] (DspFactory& f, const juce::var::NativeFunctionArgs&) { return f.getErrorCode(); }));
}

DspFactory::~DspFactory() = default;

juce::var DspFactory::createModule (const juce::String& name)
{
    // The counted pointer takes the instance before setUp runs, so an instance whose setUp throws
    // is deleted on the way out.
    DspInstance::Ptr instance (new DspInstance (*this, name));
    instance->setUp();
    return juce::var (instance.get());
}
} // namespace norvo
