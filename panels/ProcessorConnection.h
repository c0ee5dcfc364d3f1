#pragma once

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"
#include "panels/FloatingTileContent.h"
#include "engine/core/processors/HeldModules.h"
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"
#include "ui/toolkit/panels/ModuleConnectedPanel.h"
#include "ui/toolkit/widgets/NvComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** The index selector of a module panel: with eight items or more its menu groups them, the
    callbacks (texts beginning with "on") under "Callbacks", the others sorted, a "/" in a text
    opening a sub-menu. Message thread. */
class IndexComboBox : public SubmenuComboBox
{
public:
    explicit IndexComboBox (const juce::String& name);

    static constexpr int minItemsForGroups = 8;

    void createPopupMenu (juce::PopupMenu& menuToFill, const juce::StringArray& itemTexts, const juce::Array<int>& tickedIds) override;
};

/** A panel that shows something of one module of its tile's instance: connected to a module (and
    an index where the panel offers several things of a module), it creates its content for
    them; disconnecting or the module's deletion removes the content. The connection is stored
    in the layout ("ProcessorId", "Index", "FollowWorkspace") and every change of it can be undone.
    The selectors that would make the connection bar keep the module and index lists; the bar is
    not shown, so the content fills the panel. Message thread. */
class PanelWithProcessorConnection : public juce::Component,
                                     public FloatingTileContent,
                                     public ModuleConnectedPanel,
                                     private juce::ComboBox::Listener,
                                     private Processor::DeleteListener
{
public:
    enum SpecialPanelIds
    {
        ProcessorId = FloatingTileContent::numPropertyIds,
        Index,
        FollowWorkspace,
        numSpecialPanelIds
    };

    /** The undoable change of a panel's module and index. */
    class ProcessorConnection : public juce::UndoableAction
    {
    public:
        ProcessorConnection (PanelWithProcessorConnection& panel, Processor* newProcessor, int newIndex, const juce::var& information);

        /** Never fails: the history keeps its other steps. A module that has gone connects the
            panel to none, and a panel that has gone changes nothing. */
        bool perform() override;
        bool undo() override;

    private:
        juce::Component::SafePointer<PanelWithProcessorConnection> panel;
        juce::WeakReference<Processor> oldProcessor, newProcessor;
        int oldIndex, newIndex;
        juce::var information;
    };

    /** The highest "Index" a layout may name. */
    static constexpr int maxIndex = 0xffff;

    explicit PanelWithProcessorConnection (FloatingTile* parent);
    ~PanelWithProcessorConnection() override;

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    /** Connects to the module (null disconnects) and index through an undoable change. A change
        asked for while one is being made is dropped. */
    void setContentWithUndo (Processor* p, int index);

    /** The content, selectors and title again for the current module and index. */
    void refreshContent();

    /** The module list of the connection selector, keeping the selected module. */
    virtual void refreshConnectionList();

    // The type of module the panel serves; "unsupported" for none.
    virtual juce::Identifier getProcessorTypeId() const { return "unsupported"; }

    // The ids of the modules the panel can connect to, in the order they are offered.
    virtual juce::StringArray fillModuleList() = 0;

    virtual bool usesIndexSelector() const { return false; }

    // The names of the indices the current module offers; a "/" groups them in the menu.
    virtual juce::StringArray fillIndexList() { return {}; }

    // Null when the connected module has nothing to show at the index.
    virtual std::unique_ptr<juce::Component> createContentComponent (int index) = 0;

    // After every refresh of the content.
    virtual void contentChanged() {}

    // Kept with each change and given back when it is undone.
    virtual juce::var getAdditionalUndoInformation() const { return {}; }
    virtual void performAdditionalUndoInformationRestore (const juce::var&) {}

    // Before a selector's change is applied.
    virtual void selectionAboutToChange (juce::ComboBox*) {}

    /** Whether a module of the type chosen in a browser should be shown here. */
    bool shouldFollowWorkspace (Processor* p, const juce::Identifier& typeId) const;

    /** For comparing and for showing that a module is connected: to use the module, hold it. */
    Processor* getConnectedProcessor() const;

    /** The connected module looked up as a job on it: while the job lives, the module found stays
        whole though a script's builder deletes it on its thread; null when none is connected or
        it is being deleted. */
    ModuleJobGate::ScopedJob holdConnectedProcessor() const { return ModuleJobGate::ScopedJob (currentProcessor); }
    juce::String getConnectedProcessorId() const override;
    int getCurrentIndex() const noexcept { return currentIndex; }
    juce::Component* getContentComponent() const noexcept { return content.get(); }

    juce::ComboBox& getConnectionSelector() noexcept { return connectionSelector; }
    IndexComboBox& getIndexSelector() noexcept { return indexSelector; }

    // The panel's colours, which its content draws with.
    juce::Colour getBackgroundColour() const { return getStyleColour (ColourHolder::bgColour); }
    juce::Colour getItemColour() const { return getStyleColour (ColourHolder::itemColour1); }
    juce::Colour getItemColour2() const { return getStyleColour (ColourHolder::itemColour2); }

    void resized() override;

protected:
    // The instance's root module; null without an instance.
    Processor* getRootProcessor() const;

    // The ids of the instance's modules of the class or interface, depth first: what most
    // module lists offer.
    template <class ModuleType>
    juce::StringArray getIdsOfModules() const
    {
        juce::StringArray ids;

        forEachHeldModule (getRootProcessor(), [&ids] (Processor& p) {
            if (dynamic_cast<ModuleType*> (&p) != nullptr)
                ids.add (p.getId());

            return false;
        });

        return ids;
    }

private:
    void comboBoxChanged (juce::ComboBox* box) override;
    // Not an edit of the user's: the panel lets go of the module without a step.
    void processorDeleted (Processor*) override { changeContent (nullptr, -1, false); }

    void setCurrentProcessor (Processor* p);
    void refreshIndexList();

    // Through the undo manager when one is given, else at once: a connection the layout
    // describes is where the panel starts, not an edit to take back.
    void changeContent (Processor* p, int index, bool withUndo);
    void refreshTitle();

    bool followWorkspace = false;
    bool changingContent = false;
    GlobalNorvoLookAndFeel selectorLookAndFeel;
    juce::ComboBox connectionSelector { "Connection" };
    IndexComboBox indexSelector { "Index" };
    int currentIndex = -1;
    juce::WeakReference<Processor> currentProcessor;
    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelWithProcessorConnection)
};
} // namespace norvo
