/*
 * Saves and restores the state of registered modules in a user preset. Registering a module takes
 * a snapshot of the property values and child trees that presets leave out. An export reads the
 * module afresh and strips those parts; a restore strips a copy of the stored state, fills in the
 * snapshot and hands the result to the module. Modules are looked up by id and held while in use,
 * and the entry list is read and changed only under its lock.
 */
#include "engine/resources/ModuleStateManager.h"

#include "engine/core/processors/HeldModules.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/resources/UserPresetHandler.h"

namespace norvo
{
namespace
{
// The key collectPropertyPaths builds for a property "ID" on a root node of type "Processor".
const juce::String idKey { "Processor:ID" };
} // namespace

juce::StringArray ModuleStateManager::StoredModuleData::tokenise (const juce::String& key)
{
    juce::StringArray tokens;
    tokens.addTokens (key, ":", "\"");

    for (auto& t : tokens)
        t = t.unquoted();

    return tokens;
}

// Each level drops the first token and hands the rest to its children by value, so siblings get
// the same list. With {A, B, Gain} the root passes {B, Gain} on, and a child of type B then sets
// or loses Gain.
void ModuleStateManager::StoredModuleData::applyPropertyAtPath (juce::ValueTree& tree, juce::StringArray tokens,
                                                                const juce::var& value, bool set)
{
    if (tokens.isEmpty())
        return;

    if (tokens.size() == 2)
    {
        if (tree.getType().toString() == tokens[0])
        {
            const juce::Identifier name (tokens[1]);

            if (set)
                tree.setProperty (name, value, nullptr);
            else
                tree.removeProperty (name, nullptr);
        }

        return;
    }

    tokens.remove (0);

    for (auto child : tree)
        applyPropertyAtPath (child, tokens, value, set);
}

// The path is passed by value, so siblings extend the same prefix: Gain on a B node below an A
// root gets the key "A:B:Gain". The property is removed from the node itself, which the caller's
// tree shares, so pass a copy if the original must stay whole.
void ModuleStateManager::StoredModuleData::collectPropertyPaths (juce::NamedValueSet& set, juce::String path,
                                                                 juce::ValueTree tree, const juce::Identifier& name)
{
    if (path.isNotEmpty())
        path << ":";

    path << tree.getType().toString();

    if (tree.hasProperty (name))
    {
        set.set (juce::Identifier (path + ":" + name.toString()), tree[name]);
        tree.removeProperty (name, nullptr);
    }

    for (auto child : tree)
        collectPropertyPaths (set, path, child, name);
}

void ModuleStateManager::StoredModuleData::stripValueTree (juce::ValueTree& moduleTree) const
{
    for (const auto& p : removedProperties)
        applyPropertyAtPath (moduleTree, tokenise (p.name.toString()), {}, false);

    for (const auto& c : removedChildElements)
        moduleTree.removeChild (moduleTree.getChildWithName (c.getType()), nullptr);
}

ModuleStateManager::ModuleStateManager (Processor& mainSynthChain, UserPresetHandler& h) : chain (mainSynthChain), handler (h) {}

juce::Result ModuleStateManager::addModule (const juce::String& moduleId, const juce::StringArray& removedPropertyNames,
                                            const juce::StringArray& removedChildTypes)
{
    // Held while its state is read: a builder may delete it on its own thread meanwhile.
    const auto held = holdModuleWithId (&chain, moduleId);
    auto* p = held.getModule();

    if (p == nullptr)
        return juce::Result::fail ("Can't find the module " + moduleId);

    StoredModuleData::Ptr e = new StoredModuleData();
    e->id = moduleId;
    e->module = p;
    const auto state = p->exportAsValueTree();

    // Collecting removes the properties, so each name gets a fresh copy; the child trees taken
    // from the state further down keep all their properties.
    for (const auto& name : removedPropertyNames)
        if (name.isNotEmpty())
            StoredModuleData::collectPropertyPaths (e->removedProperties, {}, state.createCopy(), name);

    // The root's id stays in presets, because restoreFromValueTree finds the entry by it.
    e->removedProperties.remove (juce::Identifier (idKey));

    for (const auto& type : removedChildTypes)
    {
        if (type.isEmpty())
            continue;

        const auto child = state.getChildWithName (type);
        e->removedChildElements.add (child.isValid() ? child.createCopy() : juce::ValueTree());
    }

    const juce::ScopedLock sl (entryLock);

    for (int i = 0; i < entries.size(); ++i)
    {
        if (entries[i]->id == moduleId)
        {
            entries.remove (i);
            break;
        }
    }

    entries.add (e);
    return juce::Result::ok();
}

void ModuleStateManager::clear()
{
    const juce::ScopedLock sl (entryLock);
    entries.clear();
}

juce::StringArray ModuleStateManager::getModuleIds() const
{
    const juce::ScopedLock sl (entryLock);
    juce::StringArray ids;

    for (auto* e : entries)
        ids.add (e->id);

    return ids;
}

// Callers hold entryLock. The module is looked up by id, not through the entry's weak reference,
// so one rebuilt under the same id is exported too.
juce::ValueTree ModuleStateManager::exportEntry (const StoredModuleData& e) const
{
    const auto held = holdModuleWithId (&chain, e.id);
    auto* p = held.getModule();

    if (p == nullptr)
        return {};

    auto v = p->exportAsValueTree();
    v.removeChild (v.getChildWithName (ProcessorKeys::EditorStates), nullptr);
    e.stripValueTree (v);
    return v;
}

juce::ValueTree ModuleStateManager::exportModuleState (const juce::String& moduleId) const
{
    const juce::ScopedLock sl (entryLock);

    for (auto* e : entries)
        if (e->id == moduleId)
            return exportEntry (*e);

    return {};
}

juce::ValueTree ModuleStateManager::exportAsValueTree() const
{
    const juce::ScopedLock sl (entryLock);

    // No entries give an invalid tree; entries whose modules can't be found give a valid tree
    // without children.
    if (entries.isEmpty())
        return {};

    juce::ValueTree result (modulesId);

    for (auto* e : entries)
        if (auto v = exportEntry (*e); v.isValid())
            result.appendChild (v, nullptr);

    return result;
}

void ModuleStateManager::restoreFromValueTree (const juce::ValueTree& v)
{
    bool matched = false;
    const juce::ScopedLock sl (entryLock);

    for (const auto& c : v)
    {
        const auto id = c[ProcessorKeys::ID].toString();
        StoredModuleData* entry = nullptr;

        for (auto* e : entries)
            if (entry == nullptr && e->id == id)
                entry = e;

        if (entry == nullptr)
            continue;

        // Set before the module is looked up, so an entry whose module is gone still triggers the
        // automation update at the end.
        matched = true;
        const auto held = holdModuleWithId (&chain, id);
        auto* p = held.getModule();

        if (p == nullptr)
            continue;

        // The copy leaves the caller's tree unchanged. Stripping comes first, so that a preset
        // which still holds a left-out child doesn't end up with two when the stored one is
        // appended.
        auto copy = c.createCopy();
        entry->stripValueTree (copy);

        for (const auto& prop : entry->removedProperties)
            StoredModuleData::applyPropertyAtPath (copy, StoredModuleData::tokenise (prop.name.toString()), prop.value, true);

        for (const auto& child : entry->removedChildElements)
            if (child.isValid())
                copy.appendChild (child.createCopy(), nullptr);

        // A state of another module type would be read as garbage.
        if (copy[ProcessorKeys::Type].toString() != p->getType().toString())
            continue;

        p->restoreFromValueTree (copy);
        p->sendOtherChangeMessage (2, dispatch::DispatchType::sendNotificationAsync);
    }

    // Runs once, after the loop has gone through the modules, and not at all when no child matched
    // an entry.
    if (matched && handler.isUsingCustomDataModel())
        for (int i = 0; i < handler.getNumCustomAutomationSlots(); ++i)
            if (auto s = handler.getCustomAutomationData (i))
                s->updateFromConnectionValue (0);
}
} // namespace norvo
