#pragma once

#include "patchgraph/core/NodeBase.h"
#include "patchgraph/editor/NodeComponentFactory.h"
#include "patchgraph/editor/PropertyEditor.h"
#include "engine/core/updates/ValueTreeListeners.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"
#include "ui/toolkit/lookandfeel/SmallLookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** The floating panel of the connections of one parameter or one modulation source: the
    property panel of the edited tree, a searchable list with a row per connection (delete,
    show the other end, replace by a local cable) and, for a parameter that nothing drives,
    a menu that connects it to a macro parameter or a modulation source of the containers
    above it. Row actions run later on the message thread and do nothing once what they name
    is gone. Message thread. */
class MacroPropertyEditor : public juce::Component,
                            public juce::TextEditor::Listener,
                            public juce::Button::Listener
{
public:
    /** One row: the other end of a connection and its three buttons. */
    class ConnectionEditor : public juce::Component,
                             public juce::Button::Listener
    {
    public:
        ConnectionEditor (NodeBase* node, juce::ValueTree connection, bool showsSource);

        void paint (juce::Graphics& g) override;
        void resized() override;
        void buttonClicked (juce::Button* b) override;

        /** The target as node.parameter, or the source as container.parameter (macro) or
            container.node (modulation). */
        static juce::String getConnectionText (const juce::ValueTree& connection, bool showSource);

        juce::Colour getNodeColour() const noexcept { return nodeColour; }
        juce::ValueTree getConnection() const noexcept { return data; }
        bool showsTheSource() const noexcept { return showsSource; }

        norvo::NorvoShapeButton& getDeleteButton() noexcept { return deleteButton; }
        norvo::NorvoShapeButton& getGotoButton() noexcept { return gotoButton; }
        norvo::NorvoShapeButton& getLocalButton() noexcept { return localButton; }

    private:
        void showNode();

        juce::Colour nodeColour { 0x00000000 };
        juce::WeakReference<NodeBase> node;
        juce::ValueTree data;
        NodeComponentFactory factory;
        norvo::NorvoShapeButton deleteButton, gotoButton, localButton;
        bool showsSource;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ConnectionEditor)
    };

    /** The scrolled part: title, search field and rows. */
    class Content : public juce::Component
    {
    public:
        explicit Content (MacroPropertyEditor& owner);

        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::TextEditor searchBar;

    private:
        MacroPropertyEditor& parent;
    };

    MacroPropertyEditor (NodeBase* node, juce::ValueTree data, const juce::Identifier& childDelimiter);
    ~MacroPropertyEditor() override;

    /** Makes the rows anew from the connections that pass the search. */
    void rebuildEditors();

    void paint (juce::Graphics&) override {}
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void textEditorTextChanged (juce::TextEditor& editor) override;

    /** The add menu: macro parameters from 9000, modulation sources from 12000. */
    juce::PopupMenu createAddMenu();
    void handleAddMenuResult (int result);

    static juce::var createConnectionDescription (const juce::String& nodeId, const juce::String& parameterId, bool isModulation);

    const juce::Array<juce::ValueTree>& getConnections() const noexcept { return connections; }
    const juce::OwnedArray<ConnectionEditor>& getRows() const noexcept { return editors; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    Content& getContent() noexcept { return content; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::Component& getResizer() noexcept { return resizer; }
    bool listsTheTargets() const noexcept { return listsTargets; }

    static constexpr int macroOffset = 9000;
    static constexpr int modulationOffset = 12000;

private:
    struct Entry
    {
        juce::String ownerId, id;
    };

    void gatherAddEntries (juce::Array<Entry>& macros, juce::Array<Entry>& modulation) const;

    juce::String searchFilter;
    bool listsTargets = false;
    juce::WeakReference<Parameter> parameter;
    juce::WeakReference<NodeBase> node;
    juce::ValueTree connectionTree;
    juce::Array<juce::ValueTree> connections;
    relayed::ChildListener connectionListener;
    PropertyEditor parameterProperties;
    juce::OwnedArray<ConnectionEditor> editors;
    juce::Viewport viewport;
    Content content { *this };
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizer { this, &constrainer };
    juce::TextButton addButton { "Add connection" };
    norvo::BlackTextButtonLookAndFeel buttonLookAndFeel;
    norvo::PopupLookAndFeel popupLook;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MacroPropertyEditor)
};
} // namespace patchgraph
