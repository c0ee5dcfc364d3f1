/*
 * Keeps the set of live keepers behind one recursive lock, together with a flag that closes it for
 * good once takeAll has run.
 */
#include "norvoscript/ScriptValueKeepers.h"

namespace norvo
{
void ScriptValueKeepers::add (Keeper& keeper)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);

    if (! taken)
        keepers.insert (&keeper);
}

void ScriptValueKeepers::remove (Keeper& keeper)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    keepers.erase (&keeper);
}

std::vector<juce::var> ScriptValueKeepers::takeAll()
{
    std::vector<juce::var> values;
    const std::lock_guard<std::recursive_mutex> sl (lock);
    // From here add does nothing and whileEngineLives refuses, while remove stays harmless for
    // keepers that go later.
    taken = true;

    for (auto* k : keepers)
        k->giveBackScriptValues (values);

    keepers.clear();
    return values;
}

bool ScriptValueKeepers::whileEngineLives (const std::function<void()>& f)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);

    if (taken)
        return false;

    f();
    return true;
}
} // namespace norvo
