#pragma once

#include "engine/core/util/TopLevelWindowWithKeyMappings.h"
#include "frontend/FrontendProcessor.h"
#include "patchgraph/core/DspNetwork.h"
#include "tools/workbench/WorkbenchAudio.h"
#include "tools/workbench/WorkbenchPanels.h"
#include "ui/toolkit/dialogs/ModalBaseWindow.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <optional>

namespace norvo
{
class FloatingTile;
}

namespace norvo::workbench
{
/** What the command line asks of the workbench. */
struct WorkbenchOptions
{
    juce::File input;      // played in a loop through the product
    juce::File network;    // a network file opened in place of the product's network of its id
    juce::File screenshot; // the window's picture, written just before the tool quits
    int quitAfterMs = 0;   // 0: runs until the window is closed
    bool useDevice = true; // false: the offline thread even where there is a device

    /** None, with the error set, for arguments it cannot read. */
    static std::optional<WorkbenchOptions> parse (const juce::StringArray& arguments, juce::String& error);

    static const char* usage();
};

/** The product created exactly as the plug-in creates it, with its audio. Message thread. */
class Workbench
{
public:
    explicit Workbench (const WorkbenchOptions& options);
    ~Workbench();

    /** The problems met while the product was made or the options applied; empty when none. */
    const juce::StringArray& getErrors() const noexcept { return errors; }

    /** The files of the options it could not open, each with the reason; empty when none. */
    const juce::StringArray& getRefusedOptions() const noexcept { return refusedOptions; }

    FrontendProcessor& getProcessor() noexcept { return *processor; }
    WorkbenchAudio& getAudio() noexcept { return *audio; }

    /** The device when there is one (and the options allow it), else the offline thread. */
    void startAudio();
    void stopAudio();

    /** Every network of the product's script modules, in module order, held: a script's thread
        may let go of them meanwhile. Message thread, where the last of these holds may end. */
    juce::ReferenceCountedArray<patchgraph::DspNetwork> getNetworks() const;

    /** Replaces the product's network of the file's id with the file's network; the audio stops
        while the network is rebuilt. */
    juce::Result loadNetworkFile (const juce::File& file);

    /** Writes the network in the product's network file format, each automated parameter at
        the value it runs with, as the canvas shows it. */
    static juce::Result saveNetwork (patchgraph::DspNetwork& network, const juce::File& target);

private:
    WorkbenchOptions options;
    juce::StringArray errors, refusedOptions;
    std::unique_ptr<FrontendProcessor> processor;
    std::unique_ptr<WorkbenchAudio> audio;
    juce::AudioDeviceManager deviceManager;
};

/** The workbench's window content: a bar with the network selector, the editor's undo switch,
    "Save network" and the layout-mode switch above a floating-tile layout of the product's
    interface, the network editor, the console and the script watch. The key commands of the
    network editor are mapped in the editor's own window inside. */
class WorkbenchComponent : public juce::Component, public TopLevelWindowWithKeyMappings, public ModalBaseWindow
{
public:
    static constexpr int barHeight = 30;

    explicit WorkbenchComponent (Workbench& workbench);
    ~WorkbenchComponent() override;

    MainController* getMainControllerForDialogs() const override;

    FloatingTile& getRootTile() noexcept { return *root; }
    NetworkEditorPanel* getNetworkPanel() const noexcept { return networkPanel; }
    ConsolePanel* getConsolePanel() const noexcept { return consolePanel; }
    ScriptWatchPanel* getWatchPanel() const noexcept { return watchPanel; }

    juce::ComboBox& getNetworkSelector() noexcept { return networkSelector; }
    juce::ToggleButton& getUndoSwitch() noexcept { return undoSwitch; }
    juce::ToggleButton& getLayoutModeSwitch() noexcept { return layoutModeSwitch; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }

    /** The network the editor shows; null when the product has none. */
    patchgraph::DspNetwork* getShownNetwork() const;

    void showNetwork (int index);
    void setLayoutMode (bool shouldBeOn);

    /** Asks where to write the shown network, warning before it replaces a file. */
    void saveShownNetwork();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    static juce::var createLayout();
    void placePanels();

    Workbench& workbench;
    juce::ComboBox networkSelector;
    juce::ToggleButton undoSwitch { "Undo" };
    juce::TextButton saveButton { "Save network..." };
    juce::ToggleButton layoutModeSwitch { "Layout mode" };
    std::unique_ptr<FloatingTile> root;
    NetworkEditorPanel* networkPanel = nullptr;
    ConsolePanel* consolePanel = nullptr;
    ScriptWatchPanel* watchPanel = nullptr;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Array<juce::WeakReference<patchgraph::DspNetwork>> networks;
};
} // namespace norvo::workbench
