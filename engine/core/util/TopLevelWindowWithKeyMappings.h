#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** Mix-in for a top-level window that names its key commands; a command's number is its
    position in the list plus 1. */
class TopLevelWindowWithKeyMappings
{
public:
    TopLevelWindowWithKeyMappings() = default;
    virtual ~TopLevelWindowWithKeyMappings() = default;

    // Adds a command with an optional key press.
    void addKeyCommand (const juce::Identifier& name, const juce::KeyPress& key = {});

    // The first key press of the named command in the nearest window with key mappings, starting
    // at the component and going up through its parents; an invalid key press when there is none.
    static juce::KeyPress getFirstKeyPress (juce::Component* c, const juce::Identifier& commandName);

    // Whether the key press is one of those assigned to the named command in the nearest window
    // with key mappings; false without such a window or command.
    static bool matchesCommand (juce::Component* c, const juce::KeyPress& k, const juce::Identifier& commandName);

    juce::KeyPressMappingSet& getKeyPressMappingSet() { return *commandManager.getKeyMappings(); }
    const juce::Array<juce::Identifier>& getCommandNames() const noexcept { return commandNames; }

private:
    static juce::Array<juce::KeyPress> getKeyPresses (juce::Component* c, const juce::Identifier& commandName);

    juce::ApplicationCommandManager commandManager;
    juce::Array<juce::Identifier> commandNames;
};

// A key press from a textual description ("ctrl + S"); a description starting with "$" names a
// command of the surrounding window instead.
juce::KeyPress resolveKeyPressDescription (juce::Component* c, const juce::String& description);

// Whether the ECMAScript regular expression matches any part of the subject. An invalid
// pattern gives false.
bool regexSearch (const juce::String& pattern, const juce::String& subject);
} // namespace norvo
