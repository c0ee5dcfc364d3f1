#pragma once

#include "engine/core/processors/RestorableObject.h"

#include <functional>

namespace norvo
{
/** Everything whose state a user preset stores as a child tree of the type getUserPresetStateId(). */
class UserPresetStateManager : public RestorableObject
{
public:
    ~UserPresetStateManager() override { masterReference.clear(); }

    virtual juce::Identifier getUserPresetStateId() const = 0;
    virtual void resetUserPresetState() = 0;

    static const juce::Identifier midiAutomationId;
    static const juce::Identifier mpeDataId;
    static const juce::Identifier customJsonId;
    static const juce::Identifier modulesId;
    static const juce::Identifier additionalStatesId;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (UserPresetStateManager)
};

/** The state that the user-preset listeners' custom save and load hooks produce and consume
    (scripts implement them). The user-preset handler owns one and supplies its listeners. */
class CustomStateManager : public UserPresetStateManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // An object or array to store; the first listener's plain value is stored when no
        // listener gives either, and nothing (void) leaves the state to the next listener.
        virtual juce::var saveCustomPreset (const juce::String& presetName) { return {}; }
        virtual void restoreCustomState (const juce::var& state) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    // Calls the function for each of the handler's listeners still listed when its turn comes,
    // in list order, until it returns false; a listener's removal waits for a call inside it.
    using ListenerWalk = std::function<void (const std::function<bool (Listener&)>&)>;

    explicit CustomStateManager (ListenerWalk walk) : walkListeners (std::move (walk)) {}

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    juce::Identifier getUserPresetStateId() const override { return customJsonId; }
    void resetUserPresetState() override {}

private:
    ListenerWalk walkListeners;
};
} // namespace norvo
