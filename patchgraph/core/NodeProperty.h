#pragma once

#include "engine/core/updates/ValueTreeListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace patchgraph
{
class NodeBase;

/** A setting of a node that is not modulated (a mode, a size, a flag, a text), stored as a
    "Property" child {"ID", "Value"} of the node's "Properties" and mirrored into a typed field.
    Members of node objects: unbound until initialise(), then bound to the same tree for life.
*/
class NodeProperty
{
public:
    NodeProperty (const juce::Identifier& baseId, const juce::var& defaultValue);
    virtual ~NodeProperty();

    /** Finds or creates the "Property" tree of the id under the node's "Properties" (with the
        network's undo manager), then follows its "Value". */
    void initialise (NodeBase* node);

    juce::String getId() const { return id; }
    juce::ValueTree getPropertyTree() const { return propertyTree; }
    bool isBound() const noexcept { return propertyTree.isValid(); }

protected:
    /** Installs the value listener once the tree is bound. */
    virtual void initialiseTree() = 0;

    juce::UndoManager* undoManager = nullptr;
    juce::ValueTree propertyTree;
    juce::String id;

private:
    const juce::String unboundId;
    const juce::var initialValue;
};

/** A property of one type (int, bool or juce::String). The value listener is synchronous, so
    the value and the additional callback are current as soon as the property is bound. */
template <typename T>
class NodePropertyT : public NodeProperty
{
public:
    using Callback = std::function<void (juce::Identifier, juce::var)>;

    NodePropertyT (const juce::Identifier& baseId, T defaultValue);
    ~NodePropertyT() override;

    T getValue() const noexcept { return value; }

    /** Replaces the callback that follows every value change; a new one is called once at once
        with "Value" and the current value. */
    void setAdditionalCallback (Callback f);

    /** Writes "Value" (without telling this property's own listener) and keeps the value; an
        unbound property only keeps it. */
    void storeValue (const T& newValue, juce::UndoManager* um);

protected:
    void initialiseTree() override;

private:
    void update (const juce::var& newValue);

    Callback additionalCallback;
    T value;
    bool storing = false;
    norvo::valuetree::PropertyListener valueListener;
};

/** The combo box of a text-valued mode property: selecting an item writes its text as one
    undoable step, and changes of the tree select the item on the message thread without
    coming back as a selection. */
class ComboBoxWithModeProperty : public juce::ComboBox,
                                 public juce::ComboBox::Listener
{
public:
    ComboBoxWithModeProperty (const juce::String& defaultText, const juce::Identifier& propertyId);
    ~ComboBoxWithModeProperty() override;

    /** Once only: fills the items (ids from 1) and binds the mode property to the node. */
    void initModes (const juce::StringArray& modes, NodeBase* node);

    void comboBoxChanged (juce::ComboBox*) override;

    NodePropertyT<juce::String>& getModeProperty() noexcept { return mode; }
    bool isInitialised() const noexcept { return initialised; }

private:
    void valueTreeCallback (const juce::Identifier& id, const juce::var& newValue);

    NodePropertyT<juce::String> mode;
    bool initialised = false;
    juce::UndoManager* undoManager = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ComboBoxWithModeProperty)
};
} // namespace patchgraph
