#pragma once

#include "ui/dialogs/core/ApiObject.h"

#include <map>

namespace norvo::multipage
{
/** "document": finds elements by id or type, creates them from HTML tag names, reads and sets
    the markdown style, moves between pages, runs "OnCall" actions, binds script functions to
    names a host may serve, reads and writes text files and the clipboard, and keeps the script
    listeners by group. One per script engine; most methods are meant for the message thread,
    "navigate" posts its work from any thread. */
class Dom : public ApiObject
{
public:
    using Listener = std::pair<juce::String, juce::var>;

    explicit Dom (State& state);

    /** The listeners "addEventListener" stored, by group. */
    const std::map<juce::String, juce::Array<Listener>>& getScriptListeners() const noexcept { return scriptListeners; }

    /** How many elements "getElementById" found and keeps. */
    int getNumCachedElements() const noexcept { return elementCache.size(); }

private:
    juce::var getElementById (const juce::String& id);
    bool navigate (const juce::var::NativeFunctionArgs& args) const;
    bool writeFile (const juce::String& path, const juce::String& content) const;
    juce::String readFile (const juce::String& path) const;

    /** The file a script names: "/" or "~" first, variables expanded; none otherwise. */
    juce::File resolvePath (const juce::String& path, juce::String& expanded) const;

    juce::Array<juce::var> elementCache;
    juce::String listenerGroup;
    std::map<juce::String, juce::Array<Listener>> scriptListeners;
};
} // namespace norvo::multipage
