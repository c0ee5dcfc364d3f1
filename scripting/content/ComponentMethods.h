#pragma once

#include <juce_core/juce_core.h>

namespace norvo::ScriptingApi::ComponentMethods
{
using Args = juce::var::NativeFunctionArgs;

/** The argument at the index, or void when the script passed fewer. */
inline juce::var arg (const Args& a, int index)
{
    return index < a.numArguments ? a.arguments[index] : juce::var();
}

/** A script method of a component type: the function runs with the component the script
    called it on, and answers void for any other object. */
template <typename Type, typename F>
void addMethod (Type& c, const char* methodName, F f)
{
    c.setMethod (methodName, [f] (const Args& a) -> juce::var {
        if (auto* t = dynamic_cast<Type*> (a.thisObject.getObject()))
            return f (*t, a);

        return {};
    });
}
} // namespace norvo::ScriptingApi::ComponentMethods
