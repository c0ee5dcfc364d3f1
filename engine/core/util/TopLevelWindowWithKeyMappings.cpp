/*
 * Keeps a window's named key commands and lets the components inside it ask for their key presses.
 * Adding a command appends its name to a list and registers the resulting number with the JUCE
 * command manager; a lookup climbs from a component to the nearest such window and turns the name
 * back into that number. The list is only appended to, since removing or reordering names would
 * shift the numbers the key mappings are stored under.
 */
#include "engine/core/util/TopLevelWindowWithKeyMappings.h"
#include "base/BoundedRegex.h"

namespace norvo
{
void TopLevelWindowWithKeyMappings::addKeyCommand (const juce::Identifier& name, const juce::KeyPress& key)
{
    // Added before the number is taken, so the first command gets 1; JUCE keeps 0 for no command.
    commandNames.add (name);
    const auto commandId = (juce::CommandID) commandNames.size();

    juce::ApplicationCommandInfo info (commandId);
    info.setInfo (name.toString(), {}, "keys", 0);
    commandManager.registerCommand (info);

    if (key.isValid())
        getKeyPressMappingSet().addKeyPress (commandId, key);
}

juce::Array<juce::KeyPress> TopLevelWindowWithKeyMappings::getKeyPresses (juce::Component* c, const juce::Identifier& commandName)
{
    TopLevelWindowWithKeyMappings* window = nullptr;

    // The mix-in is not a Component, so this is a cross-cast and finds only windows that derive
    // from both.
    for (auto* p = c; p != nullptr && window == nullptr; p = p->getParentComponent())
        window = dynamic_cast<TopLevelWindowWithKeyMappings*> (p);

    if (window == nullptr)
        return {};

    const auto index = window->commandNames.indexOf (commandName);

    if (index < 0)
        return {};

    return window->getKeyPressMappingSet().getKeyPressesAssignedToCommand ((juce::CommandID) (index + 1));
}

juce::KeyPress TopLevelWindowWithKeyMappings::getFirstKeyPress (juce::Component* c, const juce::Identifier& commandName)
{
    const auto keys = getKeyPresses (c, commandName);
    return keys.isEmpty() ? juce::KeyPress() : keys.getFirst();
}

bool TopLevelWindowWithKeyMappings::matchesCommand (juce::Component* c, const juce::KeyPress& k, const juce::Identifier& commandName)
{
    // KeyPress equality already lets a missing text character match any and letters match
    // across case.
    return getKeyPresses (c, commandName).contains (k);
}

juce::KeyPress resolveKeyPressDescription (juce::Component* c, const juce::String& description)
{
    if (description.isEmpty())
        return {};

    if (! description.startsWithChar ('$'))
        return juce::KeyPress::createFromDescription (description);

    const auto name = description.removeCharacters ("$");

    // A lone "$" leaves no name, and a JUCE identifier must not be empty.
    if (name.isEmpty())
        return {};

    return TopLevelWindowWithKeyMappings::getFirstKeyPress (c, juce::Identifier (name));
}

bool regexSearch (const juce::String& pattern, const juce::String& subject)
{
    bool found = false;
    // The order matters: search has to run before found is read.
    return BoundedRegex (pattern).search (subject, found).wasOk() && found;
}
} // namespace norvo
