#pragma once

#include "norvoscript/DebugInformation.h"
#include "panels/FloatingTileContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace patchgraph
{
class DspNetwork;
class NetworkEditorWindow;
} // namespace patchgraph

namespace norvo
{
class JavascriptProcessor;
class MainController;
class Processor;
} // namespace norvo

namespace norvo::workbench
{
/** The editor of one network of the running product: its canvas, key commands and dialogs. */
class NetworkEditorPanel : public juce::Component, public FloatingTileContent, private juce::Timer
{
public:
    static inline const juce::Identifier typeId { "WorkbenchNetworkEditor" };

    explicit NetworkEditorPanel (FloatingTile* parent);
    ~NetworkEditorPanel() override;

    juce::Identifier getPanelTypeId() const override { return typeId; }
    juce::String getTitleText() const override { return "Network editor"; }

    /** Shows the network's editor in place of the current one; null shows none. */
    void showNetwork (patchgraph::DspNetwork* network);

    patchgraph::NetworkEditorWindow* getEditor() const noexcept { return editor.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int fitDelayMs = 200;

private:
    // The one fit to the content after the editor first shows; it goes with the panel.
    void timerCallback() override;

    std::unique_ptr<patchgraph::NetworkEditorWindow> editor;
    bool fitted = false;
};

/** The instance's console: the latest messages, oldest first, errors in red. */
class ConsolePanel : public juce::Component, public FloatingTileContent, private juce::Timer
{
public:
    static inline const juce::Identifier typeId { "WorkbenchConsole" };
    static constexpr int refreshMs = 200;

    explicit ConsolePanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return typeId; }
    juce::String getTitleText() const override { return "Console"; }

    /** Takes what reached the console since the last look. */
    void refresh();

    juce::String getText() const { return log.getText(); }

    void resized() override;

private:
    void timerCallback() override { refresh(); }

    juce::TextEditor log;
    size_t shownCount = 0;
    juce::String shownLast;
};

/** What the interface script holds (its variables, constants, objects and callbacks) with their
    current values. A double-click hands the entry to the debugger's double-click and opens the
    entry's pop-up (a live view of the object, or the JSON view of its value) in the layout's
    pop-up. */
class ScriptWatchPanel : public juce::Component, public FloatingTileContent, private juce::TableListBoxModel, private juce::Timer
{
public:
    static inline const juce::Identifier typeId { "WorkbenchScriptWatch" };
    static constexpr int refreshMs = 500;

    enum Columns
    {
        nameColumn = 1,
        typeColumn,
        valueColumn
    };

    explicit ScriptWatchPanel (FloatingTile* parent);
    ~ScriptWatchPanel() override;

    juce::Identifier getPanelTypeId() const override { return typeId; }
    juce::String getTitleText() const override { return "Script watch"; }

    void setScript (JavascriptProcessor* script);

    /** Reads the script's entries and their texts again. */
    void refresh();

    int getNumEntries() const { return entries.size(); }
    DebugInformationBase* getEntry (int row) const { return entries[row].get(); }

    /** The text the row shows in the column, as the last refresh read it. */
    juce::String getShownText (int row, int column) const;

    /** The row of the first entry with the name, or -1. */
    int findRow (const juce::String& name) const;

    /** The double-click on a row; the pop-up shown, or null when the entry has none. */
    juce::Component* openEntry (int row, const juce::MouseEvent& e);

    juce::TableListBox& getTable() noexcept { return table; }

    void resized() override;

private:
    int getNumRows() override { return entries.size(); }
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    void cellDoubleClicked (int row, int column, const juce::MouseEvent& e) override;
    void timerCallback() override { refresh(); }

    juce::WeakReference<Processor> scriptModule;
    // The instance outlives its modules and this panel.
    const MainController* scriptInstance = nullptr;
    juce::ReferenceCountedArray<DebugInformationBase> entries;
    juce::Array<juce::StringArray> rowTexts;
    juce::TableListBox table;
};
} // namespace norvo::workbench
