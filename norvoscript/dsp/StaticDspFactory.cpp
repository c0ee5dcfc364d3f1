#include "norvoscript/dsp/StaticDspFactory.h"

namespace norvo
{
void StaticDspFactory::registerModule (const juce::String& name, Creator creator)
{
    names.addIfNotAlreadyThere (name);
    creators[name] = std::move (creator);
}

DspBaseObject* StaticDspFactory::createDspObject (const juce::String& name)
{
    const auto found = creators.find (name);
    return found != creators.end() ? found->second() : nullptr;
}

void StaticDspFactory::destroyDspObject (DspBaseObject* object)
{
    delete object;
}

juce::var StaticDspFactory::getModuleList() const
{
    juce::Array<juce::var> list;

    for (const auto& name : names)
        list.add (name);

    return list;
}
} // namespace norvo
