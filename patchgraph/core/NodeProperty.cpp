/*
 * Keeps a typed field and a property child of the node's value tree in step. Binding finds or
 * creates the child and then installs a listener that feeds tree changes into the field and its
 * callback; storing goes the other way with that listener muted. The combo box sits on top of one
 * text property: picks are stored into the tree, and tree changes reach the box later as a
 * message.
 */
#include "patchgraph/core/NodeProperty.h"

#include "base/SaturatingCast.h"

#include "patchgraph/core/DspNetwork.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
template <typename T>
T convert (const juce::var& v)
{
    if constexpr (std::is_same_v<T, bool>)
        return (bool) v;
    else if constexpr (std::is_same_v<T, int>)
        return norvo::saturatingInt (v);
    else
        return v.toString();
}
} // namespace

NodeProperty::NodeProperty (const juce::Identifier& base, const juce::var& defaultVal) : unboundId (base.toString()), initialValue (defaultVal)
{
}

NodeProperty::~NodeProperty() = default;

void NodeProperty::initialise (NodeBase* node)
{
    // Until this point the id is empty; the name given at construction waits in unboundId.
    id = unboundId;

    auto* network = node->getRootNetwork();
    undoManager = network != nullptr ? network->getUndoManager() : nullptr;

    auto properties = node->getValueTree().getOrCreateChildWithName (Keys::Properties, undoManager);
    propertyTree = properties.getChildWithProperty (Keys::ID, id);

    if (! propertyTree.isValid())
    {
        // The child is filled without the undo manager and only its adding is recorded, so one
        // undo removes it whole instead of leaving a child without id or value.
        propertyTree = juce::ValueTree (Keys::Property);
        propertyTree.setProperty (Keys::ID, id, nullptr);
        propertyTree.setProperty (Keys::Value, initialValue, nullptr);
        properties.addChild (propertyTree, -1, undoManager);
    }

    // Comes last because the listener attaches to propertyTree, which must be valid by then.
    initialiseTree();
}

//==============================================================================
template <typename T>
NodePropertyT<T>::NodePropertyT (const juce::Identifier& baseId, T defaultValue) : NodeProperty (baseId, juce::var (defaultValue)), value (defaultValue)
{
}

template <typename T>
NodePropertyT<T>::~NodePropertyT() = default;

template <typename T>
void NodePropertyT<T>::initialiseTree()
{
    valueListener.setCallback (propertyTree, { Keys::Value }, norvo::valuetree::AsyncMode::Synchronously,
                               [this] (const juce::Identifier&, const juce::var& newValue) { update (newValue); });
}

template <typename T>
void NodePropertyT<T>::update (const juce::var& newValue)
{
    // A write by storeValue ends here, so it does not reach the additional callback.
    if (storing)
        return;

    value = convert<T> (newValue);

    if (additionalCallback)
        additionalCallback (Keys::Value, newValue);
}

template <typename T>
void NodePropertyT<T>::setAdditionalCallback (Callback f)
{
    additionalCallback = std::move (f);

    if (additionalCallback)
        additionalCallback (Keys::Value, juce::var (value));
}

template <typename T>
void NodePropertyT<T>::storeValue (const T& newValue, juce::UndoManager* um)
{
    // Muted rather than excluded, so the listener still knows the value it last saw.
    if (propertyTree.isValid())
    {
        // Only the write itself is muted. A later undo of it arrives with the flag down again and
        // passes through update like any outside change.
        const juce::ScopedValueSetter<bool> svs (storing, true);
        propertyTree.setProperty (Keys::Value, juce::var (newValue), um);
    }

    value = newValue;
}

// The member templates are defined in this source file, so only the types listed here link.
// Another type needs its own line, and a branch in convert unless toString suits it.
template class NodePropertyT<int>;
template class NodePropertyT<bool>;
template class NodePropertyT<juce::String>;

//==============================================================================
ComboBoxWithModeProperty::ComboBoxWithModeProperty (const juce::String& defaultText, const juce::Identifier& propertyId)
    : mode (propertyId, defaultText)
{
    addListener (this);
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffaaaaaa));
}

ComboBoxWithModeProperty::~ComboBoxWithModeProperty()
{
    removeListener (this);
    masterReference.clear();
}

void ComboBoxWithModeProperty::initModes (const juce::StringArray& modes, NodeBase* node)
{
    if (initialised)
        return;

    clear (juce::dontSendNotification);
    addItemList (modes, 1);

    auto* network = node->getRootNetwork();
    undoManager = network != nullptr ? network->getUndoManager() : nullptr;

    mode.initialise (node);
    // Setting the callback calls it at once, which posts the bound value to the box as its first
    // text.
    mode.setAdditionalCallback ([this] (juce::Identifier id, juce::var v) { valueTreeCallback (id, v); });
    // Set last, so a change reported by the box before the property is bound is not stored.
    initialised = true;
}

void ComboBoxWithModeProperty::valueTreeCallback (const juce::Identifier&, const juce::var& newValue)
{
    // The box may be deleted before the message is handled; the safe pointer is then null and the
    // text is dropped.
    juce::Component::SafePointer<ComboBoxWithModeProperty> safeThis (this);
    const auto text = newValue.toString();

    // The text is set without a notification, otherwise comboBoxChanged would write it back to the
    // tree as a new undoable step.
    juce::MessageManager::callAsync ([safeThis, text] {
        // A mode the box lacks (a newer file, a typo) shows as it is rather than as the old pick.
        if (auto* box = safeThis.getComponent())
            box->setText (text, juce::dontSendNotification);
    });
}

void ComboBoxWithModeProperty::comboBoxChanged (juce::ComboBox*)
{
    if (initialised)
        mode.storeValue (getText(), undoManager);
}
} // namespace patchgraph
