#pragma once

#include "norvoscript/WeakCallbackHolder.h"

#include <optional>

namespace norvo
{
/** Gives the holder the object as "this", counted by the holder and its copies and taken back by
    the engine as it goes: for a function called off the script's thread. */
void giveCountedThis (WeakCallbackHolder& callback, juce::ReferenceCountedObject& object, NorvoJavascriptEngine* engine);

/** The holder a script object keeps for a function a script handed it: it keeps the function
    alive, calls it with the object as "this" and names it for the debugger. Nothing when the
    value is no function or the object's module runs no script. The holder and its copies count
    the object, so an object with a function set lives until the function is replaced or the
    engine goes. */
std::optional<WeakCallbackHolder> makeObjectCallback (ConstScriptingObject& object, const juce::var& f, int numArguments,
                                                      const juce::Identifier& debugName);
} // namespace norvo
