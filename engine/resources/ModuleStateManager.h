#pragma once

#include "engine/core/controller/CustomStateManager.h"
#include "engine/core/processors/Processor.h"

namespace norvo
{
class UserPresetHandler;

/** The state of selected modules in a user preset ("Modules"). Each entry names a module and the
    properties and child trees that presets leave out: those are stripped on export and put back,
    with the values they had when the entry was made, on restore. */
class ModuleStateManager : public UserPresetStateManager
{
public:
    struct StoredModuleData : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<StoredModuleData>;

        /** Removes (set false) or sets the property at every node a type path reaches. The last
            token names the property, the one before it the holder's type; tokens above it only
            fix the depth. */
        static void applyPropertyAtPath (juce::ValueTree& tree, juce::StringArray tokens, const juce::var& value, bool set);

        /** Moves every property of that name below the tree into the set, keyed by its type path. */
        static void collectPropertyPaths (juce::NamedValueSet& set, juce::String path, juce::ValueTree tree,
                                          const juce::Identifier& name);

        /** Splits a key at ':'; text in double quotes stays one token. */
        static juce::StringArray tokenise (const juce::String& key);

        void stripValueTree (juce::ValueTree& moduleTree) const;

        juce::String id;
        juce::WeakReference<Processor> module;
        juce::NamedValueSet removedProperties;
        juce::Array<juce::ValueTree> removedChildElements;
    };

    ModuleStateManager (Processor& mainSynthChain, UserPresetHandler& handler);

    /** Adds a module whose listed properties and child trees presets leave out, in place of an
        earlier entry of the same id (the new one goes to the end). */
    juce::Result addModule (const juce::String& moduleId, const juce::StringArray& removedPropertyNames,
                            const juce::StringArray& removedChildTypes);

    void clear();

    /** The registered ids in order, and one entry's module state as presets store it. */
    juce::StringArray getModuleIds() const;
    juce::ValueTree exportModuleState (const juce::String& moduleId) const;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    juce::Identifier getUserPresetStateId() const override { return modulesId; }
    void resetUserPresetState() override {}

private:
    juce::ValueTree exportEntry (const StoredModuleData& e) const;

    Processor& chain;
    UserPresetHandler& handler;
    // Scripts change the list while a preset load or save reads it on its own thread.
    juce::CriticalSection entryLock;
    juce::ReferenceCountedArray<StoredModuleData> entries;
};
} // namespace norvo
