#pragma once

#include "engine/core/processors/Dispatchable.h"
#include "scripting/content/ScriptComponent.h"

#include <mutex>

namespace norvo::ScriptingApi
{
/** A ready-made panel (a preset browser, a keyboard ...) inside the interface. The component
    keeps the panel's JSON description, filled from its properties (the type, a JSON text of
    settings, the colours and the font) or handed over whole; the view builds the panel from it.
    The script's thread changes the description under its lock; the message thread reads copies
    of it. */
class Content::ScriptFloatingTile : public Content::ScriptComponent,
                                    public Dispatchable
{
public:
    ScriptFloatingTile (Content& owner, const juce::Identifier& name, int x, int y);
    ~ScriptFloatingTile() override;

    juce::Identifier getObjectName() const override { return ComponentTypeIds::ScriptFloatingTile; }
    void deactivateDefaultProperties() override;
    juce::StringArray getOptionsFor (const juce::Identifier& id) const override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue) override;
    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int index) override;

    /** Replaces the description with a copy of the value and makes the view build the panel
        again, even of the same type. */
    void setContentData (const juce::var& description);

    /** A deep copy of the description: undefined until a property or setContentData set it. */
    juce::var getContentData() const;

    /** The panel types a tile can show, in the panel factory's order. */
    static const juce::StringArray& getPanelTypeNames();

    /** The properties that neither the tile nor the web view use. */
    static const juce::Array<juce::Identifier>& getDeactivatedPropertyIds();

private:
    // The description object, made when the value is none; under the lock.
    juce::DynamicObject& getDescriptionObject();

    mutable std::mutex descriptionLock;
    juce::var contentData { juce::var::undefined() };
};
} // namespace norvo::ScriptingApi
