#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>

namespace norvo::ScriptingApi::ComponentMethods
{
using Args = juce::var::NativeFunctionArgs;

/** The argument at the index, or void when the script passed fewer. */
inline juce::var arg (const Args& a, int index)
{
    return index < a.numArguments ? a.arguments[index] : juce::var();
}

/** The id of a method name written in the code. Every component registers its methods anew, and
    an id made from a text searches the global pool under its lock: this looks the text up there
    once per thread and literal. */
inline juce::Identifier methodId (const char* literalName)
{
    thread_local std::unordered_map<const char*, juce::Identifier> ids;
    auto [entry, isNew] = ids.try_emplace (literalName);

    if (isNew)
        entry->second = juce::Identifier (literalName);

    return entry->second;
}

/** A script method of a component type: the function runs with the component the script
    called it on, and answers void for any other object. */
template <typename Type, typename F>
void addMethod (Type& c, const char* methodName, F f)
{
    c.setMethod (methodId (methodName), [f] (const Args& a) -> juce::var {
        if (auto* t = dynamic_cast<Type*> (a.thisObject.getObject()))
            return f (*t, a);

        return {};
    });
}
} // namespace norvo::ScriptingApi::ComponentMethods
