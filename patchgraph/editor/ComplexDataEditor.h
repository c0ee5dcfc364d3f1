#pragma once

#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/editor/PatchgraphExtraComponent.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"
#include "ui/toolkit/displays/RingBufferComponentBase.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"

#include <functional>
#include <memory>

namespace patchgraph::data::ui
{
/** The icons of the five data types, by their type name in lower case ("table", "sliderpack",
    "audiofile", "filter", "displaybuffer"). */
class ExternalDataIcons : public norvo::PathFactory
{
public:
    juce::String getId() const override { return "ExternalData"; }
    juce::Path createPath (const juce::String& name) override;
};

/** The editor of the properties of a display buffer: given the properties as a JSON object and
    what to do with the edited value, it returns the component to show. The panel layer fills
    it; until then "Edit Properties" opens nothing. Message thread. */
using PropertyEditorMaker = std::function<juce::Component*(const juce::var& properties, std::function<void (const juce::var&)> apply)>;
void setPropertyEditorMaker (PropertyEditorMaker maker);
} // namespace patchgraph::data::ui

namespace patchgraph::data::ui::pimpl
{
/** The editor shown inside a node for one of its data slots: it hosts the editor component of
    the slot's current object, follows the slot when it binds another object, marks an external
    binding with a dashed frame and "#n", and switches the slot through its header button's
    menu. It holds the slot weakly, so the slot may go first, and the object it shows counted, as
    the slot's thread may let go of it while the rebuild reads it. Message thread; the slot may
    report a new object from any thread and the rebuild follows on the message thread. */
class editor_base : public PatchgraphExtraComponent<data::pimpl::dynamic_base>,
                    public juce::Button::Listener
{
public:
    ~editor_base() override;

    /** Puts a new editor component for the current object in place of the old one; nothing
        while there is no object. */
    void rebuildEditor();

    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button* b) override;

    /** Acts on an entry of the slot menu: 9000 the properties, 9001 the big popup, 0 nothing,
        any other id the binding. */
    void handleMenuResult (int id);

    /** The slot menu as the header button shows it. */
    juce::PopupMenu createMenu();

    /** What the slot menu does with its result, given to the menu as it opens. */
    std::function<void (int)> createMenuCallback();

    /** The ring buffer's properties in the JSON editor in the floating window of the view above
        the component; nothing without a view or an editor maker. */
    static void showProperties (norvo::SimpleRingBuffer* rb, juce::Component* target);

    /** A second editor of the slot at twice this one's size, in the view's floating window;
        nothing without a view above. */
    void showInBigPopup();

    juce::Component* getEditorComponent() const noexcept { return editorView; }
    norvo::ComplexDataUIBase::EditorBase* getHostedEditor() const noexcept { return hostedEditor.get(); }
    juce::Component* getDragger() const noexcept { return dragger.get(); }
    norvo::NorvoShapeButton& getExternalButton() noexcept { return externalButton; }
    norvo::ComplexDataUIBase* getCurrentData() const noexcept { return currentData.get(); }

    static constexpr int defaultWidth = 512;
    static constexpr int defaultHeight = 130;
    static constexpr int menuSlotGap = 28;

protected:
    editor_base (data::pimpl::dynamic_base* slot, norvo::PooledUIUpdater* updater, bool addDragger);

    /** A new editor component of the instance's kind for the object, or null. */
    virtual std::unique_ptr<norvo::ComplexDataUIBase::EditorBase> createHostedEditor (norvo::ComplexDataUIBase* data) = 0;

    /** A second editor of the same kind for the same slot. */
    virtual std::unique_ptr<editor_base> createTwin() = 0;

    /** Builds the first editor component and takes its size; called by the instance's
        constructor, when its virtual functions work. */
    void initialise();

    norvo::PooledUIUpdater* getUpdater() const noexcept { return updater; }

    /** Puts the hosted editor component (when there is one) and the header button there. */
    void placeContent (juce::Rectangle<int> view, juce::Rectangle<int> button);

    /** The dashed frame and "#n" of an external binding, the number placed as given; nothing
        while the slot uses its own object. */
    void paintExternalMark (juce::Graphics& g, juce::Justification numberPlacement);

private:
    /** Hears the slot bind another object, on any thread, and queues the rebuild. A member of its
        own, so a call on the slot's thread never meets the editor's classes half built or half
        gone, as it would if the editor itself listened. */
    struct SlotFollower : public norvo::ComplexDataUIBase::SourceListener
    {
        explicit SlotFollower (editor_base& e) : owner (e) {}
        void sourceHasChanged (norvo::ComplexDataUIBase* oldSource, norvo::ComplexDataUIBase* newSource) override;
        editor_base& owner;
    };

    int getIndex() const;
    void refreshButton();
    void rebuildOutline();

    ExternalDataIcons iconFactory;
    norvo::NorvoShapeButton externalButton;
    juce::Path outlinePath;
    norvo::PooledUIUpdater* updater;
    norvo::ComplexDataUIBase::Ptr currentData;
    std::unique_ptr<norvo::ComplexDataUIBase::EditorBase> hostedEditor;
    juce::Component* editorView = nullptr;
    std::unique_ptr<juce::Component> dragger;
    norvo::PopupLookAndFeel popupLookAndFeel;
    float lastScaleFactor = 1.0f;
    SlotFollower follower { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (editor_base)
};

/** Makes the hosted editor component of an instance: a new one attached to the object. Ring
    buffers get the display their property object's class registers. */
template <typename EditorComponent>
std::unique_ptr<norvo::ComplexDataUIBase::EditorBase> makeHostedEditor (norvo::ComplexDataUIBase* data)
{
    auto e = std::make_unique<EditorComponent>();
    e->setEditedObject (data);
    return e;
}

template <>
std::unique_ptr<norvo::ComplexDataUIBase::EditorBase> makeHostedEditor<norvo::RingBufferComponentBase> (norvo::ComplexDataUIBase* data);

/** The editor of one slot kind: the slot class, the data class it holds, the component that
    edits it and whether a modulation drag handle sits in the header row. */
template <typename DataSlot, typename DataType, typename EditorComponent, bool AddDragger>
class editorT : public editor_base
{
public:
    editorT (norvo::PooledUIUpdater* uiUpdater, DataSlot* slot) : editor_base (slot, uiUpdater, AddDragger) { initialise(); }

    /** The extra-component factory a node stores. */
    static juce::Component* createExtraComponent (void* slot, norvo::PooledUIUpdater* uiUpdater)
    {
        return new editorT (uiUpdater, static_cast<DataSlot*> (slot));
    }

protected:
    std::unique_ptr<norvo::ComplexDataUIBase::EditorBase> createHostedEditor (norvo::ComplexDataUIBase* data) override
    {
        if (dynamic_cast<DataType*> (data) == nullptr)
            return nullptr;

        return makeHostedEditor<EditorComponent> (data);
    }

    std::unique_ptr<editor_base> createTwin() override
    {
        return std::make_unique<editorT> (getUpdater(), static_cast<DataSlot*> (getObject()));
    }
};
} // namespace patchgraph::data::ui::pimpl
