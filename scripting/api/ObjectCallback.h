#pragma once

#include "norvoscript/WeakCallbackHolder.h"

#include <optional>

namespace norvo
{
/** The holder a script object keeps for a function a script handed it: it keeps the function
    alive, calls it with the object as "this" and names it for the debugger. Nothing when the
    value is no function or the object's module runs no script. */
std::optional<WeakCallbackHolder> makeObjectCallback (ConstScriptingObject& object, const juce::var& f, int numArguments,
                                                      const juce::Identifier& debugName);
} // namespace norvo
