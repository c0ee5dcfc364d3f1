/*
 * Turns the command line into a running product with a window around it: the options are checked
 * first, a Workbench then builds the processor and its audio from them, and a WorkbenchComponent
 * shows both in floating tiles. Networks travel as value trees: loading swaps one tree into the
 * script module that holds its id, and saving writes a copy with the running values filled in. The
 * component keeps only a reference to the Workbench, which must therefore outlive it. It also
 * lists the networks once, in its constructor, so a network created later does not appear in its
 * selector.
 */
#include "tools/workbench/Workbench.h"

#include "base/TextValidation.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"
#include "frontend/FrontendEditor.h"
#include "frontend/InstanceCreation.h"
#include "frontend/SuspendUpdater.h"
#include "patchgraph/core/ActiveNetworkUse.h"
#include "patchgraph/core/NodeBase.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/JavascriptProcessor.h"
#include "panels/FloatingTile.h"
#include "panels/PanelIds.h"

#include <cmath>

namespace norvo::workbench
{
namespace
{
juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName() + "'"; }

// An absolute path comes back as it is; a relative one is resolved against the directory the tool
// was started in.
juce::File fileArgument (const juce::String& text) { return juce::File::getCurrentWorkingDirectory().getChildFile (text); }

// The tree keeps the value a parameter had before a source moved it past the tree (a
// connection, or the module's attribute driving a root parameter); the canvas shows the value it
// runs with, and that is what the file gets.
void writeRunningValues (patchgraph::DspNetwork& network, juce::ValueTree tree)
{
    namespace Keys = patchgraph::NetworkKeys;

    // Trees of other types carry no parameters of their own and are only walked through. A
    // ValueTree is a handle to shared data, so setting the property on p changes the caller's
    // tree. A node or parameter the network does not know, or a running value that is infinite or
    // not a number, leaves the stored value in place.
    if (tree.hasType (Keys::Node))
        if (auto* node = network.getNodeWithId (tree[Keys::ID].toString()))
            for (auto p : tree.getChildWithName (Keys::Parameters))
                if (auto* parameter = node->getParameterFromName (p[Keys::ID].toString()))
                    if (const auto running = parameter->getValue(); std::isfinite (running))
                        p.setProperty (Keys::Value, running, nullptr);

    // Visits children of every type, so nodes nested at any depth inside other nodes are reached
    // too.
    for (auto child : tree)
        writeRunningValues (network, child);
}

// Held as a job while its networks are rebuilt: its script's builder may delete it meanwhile.
ModuleJobGate::ScopedJob holdHolderOf (Processor* root, const juce::String& networkId)
{
    Processor::Iterator<Processor> it (root);

    while (auto* p = it.getNextProcessor())
    {
        // Both casts must succeed: the networks are listed through the holder, and loadNetworkFile
        // later rebuilds them through the script processor.
        auto* holder = dynamic_cast<patchgraph::DspNetwork::Holder*> (p);

        if (holder == nullptr || dynamic_cast<JavascriptProcessor*> (p) == nullptr)
            continue;

        bool holds = false;
        // The flag is or-ed because the walk goes on after a match, and a later network with
        // another id must not clear it.
        patchgraph::forEachListedNetwork (*holder, [&] (patchgraph::DspNetwork& n) { holds = holds || n.getId() == networkId; });

        // The first module in iteration order wins if two hold a network of the same id.
        if (holds)
            return ModuleJobGate::ScopedJob (juce::WeakReference<Processor> (p));
    }

    // An empty job tells the caller that no module holds the id.
    return ModuleJobGate::ScopedJob ({});
}

juce::var object (std::initializer_list<std::pair<juce::Identifier, juce::var>> properties)
{
    // Starts without an owner; the var built at the end takes the reference that keeps it alive
    // and later frees it.
    auto* o = new juce::DynamicObject();

    for (const auto& [key, value] : properties)
        o->setProperty (key, value);

    return juce::var (o);
}

// The id serves both as the title and as the layout id, and placePanels finds its tiles again by
// the latter.
juce::var tile (const juce::Identifier& type, const juce::String& id, double size, juce::Array<juce::var> children = {})
{
    auto t = object ({ { PanelIds::Type, type.toString() },
                       { PanelIds::Title, id },
                       { PanelIds::LayoutData, object ({ { PanelIds::ID, id }, { PanelIds::Size, size } }) } });

    // The var refers to the object rather than holding a copy, so this changes t itself. A tile
    // without children gets no content property at all.
    if (! children.isEmpty())
        t.getDynamicObject()->setProperty (PanelIds::Content, children);

    return t;
}

// Shared by createLayout and placePanels. If the two used different ids, a spacer would stay empty
// and its panel pointer null, and the component's constructor uses those pointers unchecked.
const juce::String networkTileId { "NetworkEditor" }, consoleTileId { "Console" }, watchTileId { "ScriptWatch" };
} // namespace

//==============================================================================
const char* WorkbenchOptions::usage()
{
    return "usage: brindle-workbench [--input FILE] [--network FILE] [--quit-after MS] [--screenshot FILE.png]";
}

// Reads name and value pairs, then checks how the options fit together only after the loop, so
// their order on the command line does not matter. The first problem found ends the parse.
std::optional<WorkbenchOptions> WorkbenchOptions::parse (const juce::StringArray& arguments, juce::String& error)
{
    WorkbenchOptions o;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();

        // Tested before the missing value, so an unknown word at the very end is reported as
        // unknown.
        if (a != "--input" && a != "--network" && a != "--quit-after" && a != "--screenshot")
        {
            error = "unknown argument '" + a + "'";
            return std::nullopt;
        }

        if (! hasValue)
        {
            error = a + " needs a value";
            return std::nullopt;
        }

        // Steps over the value, which is therefore never read as an option: in "--input --network
        // x" the input is a file called "--network", and x is then refused as unknown.
        const auto value = arguments[++i];

        if (a == "--input")
            o.input = fileArgument (value);
        else if (a == "--network")
            o.network = fileArgument (value);
        else if (a == "--screenshot")
            o.screenshot = fileArgument (value);
        else
        {
            // Nine digits at most keep the number within an int (999999999 fits). Everything else
            // becomes 0 and is refused below: "12a", "-5", an empty value and "0" itself.
            o.quitAfterMs = value.containsOnly ("0123456789") && value.length() <= 9 ? value.getIntValue() : 0;

            if (o.quitAfterMs <= 0)
            {
                error = "--quit-after takes a time in milliseconds above 0, not '" + value + "'";
                return std::nullopt;
            }
        }
    }

    // A default File stands for an option that was not given.
    if (o.screenshot != juce::File() && o.quitAfterMs <= 0)
    {
        error = "--screenshot is written when the tool quits: give --quit-after too";
        return std::nullopt;
    }

    // The ending is compared without regard to case, so "shot.PNG" passes.
    if (o.screenshot != juce::File() && ! o.screenshot.hasFileExtension ("png"))
    {
        error = "--screenshot writes a PNG picture: give a name ending in .png, not '" + o.screenshot.getFileName() + "'";
        return std::nullopt;
    }

    // Found only when the tool quits, after the whole run, unless asked now.
    if (o.screenshot != juce::File() && o.screenshot.isDirectory())
    {
        error = "--screenshot names a folder, '" + o.screenshot.getFullPathName() + "': give the name of a .png file";
        return std::nullopt;
    }

    if (o.screenshot != juce::File() && ! o.screenshot.getParentDirectory().isDirectory())
    {
        error = "--screenshot cannot be written into '" + o.screenshot.getParentDirectory().getFullPathName() + "': the folder does not exist";
        return std::nullopt;
    }

    return o;
}

//==============================================================================
Workbench::Workbench (const WorkbenchOptions& o) : options (o)
{
    // The interface's floating tiles (its meters) and editors, as the plug-in's editor has them.
    FrontendProcessorEditor::registerViews();
    processor = createInstance (getEmbeddedContent(), errors);
    // The audio is built on the processor, so it is made after it and, in the destructor, released
    // before it.
    audio = std::make_unique<WorkbenchAudio> (*processor);

    // A file that is refused does not stop construction: the reason is kept for getRefusedOptions
    // and the product goes on without the file.
    if (options.input != juce::File())
        if (auto r = audio->setInputFile (options.input); r.failed())
            refusedOptions.add (r.getErrorMessage());

    // Comes before the network file is opened, because loadNetworkFile prepares the processor
    // again with the rate and block size that the audio reports.
    audio->prepare (WorkbenchAudio::offlineSampleRate, WorkbenchAudio::offlineBlockSize);

    if (options.network != juce::File())
        if (auto r = loadNetworkFile (options.network); r.failed())
            refusedOptions.add (r.getErrorMessage());
}

// The order is spelled out because the members alone would go in reverse order of declaration,
// with the device manager first, while the audio still exists.
Workbench::~Workbench()
{
    stopAudio();
    audio.reset();
    processor.reset();
}

void Workbench::startAudio()
{
    // With useDevice off, no device is even tried; one that fails to open leads to the offline
    // thread as well.
    if (! options.useDevice || ! audio->openDevice (deviceManager))
        audio->startOfflineThread();
}

void Workbench::stopAudio()
{
    if (audio != nullptr)
        audio->stop();

    deviceManager.closeAudioDevice();
}

juce::ReferenceCountedArray<patchgraph::DspNetwork> Workbench::getNetworks() const
{
    juce::ReferenceCountedArray<patchgraph::DspNetwork> list;
    Processor::Iterator<Processor> it (processor->getMainSynthChain());

    // Takes in holders that are no script processors too, whereas holdHolderOf skips those.
    while (auto* p = it.getNextProcessor())
        if (auto* holder = dynamic_cast<patchgraph::DspNetwork::Holder*> (p))
            patchgraph::forEachListedNetwork (*holder, [&list] (patchgraph::DspNetwork& n) { list.add (&n); });

    return list;
}

// Every check comes before the first change, so a refused file leaves the product's networks as
// they were.
juce::Result Workbench::loadNetworkFile (const juce::File& file)
{
    if (file.isDirectory())
        return juce::Result::fail ("cannot open the network " + quoted (file) + ": it is a folder");

    if (! file.existsAsFile())
        return juce::Result::fail ("cannot open the network " + quoted (file) + ": there is no such file");

    juce::String error;
    const auto xml = norvo::parseCheckedXmlFile (file, error);

    if (xml == nullptr)
        return juce::Result::fail ("cannot open the network " + quoted (file) + ": " + error);

    const auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.hasType (patchgraph::NetworkKeys::Network) || ! tree.getChildWithName (patchgraph::NetworkKeys::Node).isValid())
        return juce::Result::fail ("cannot open the network " + quoted (file) + ": it is no network file");

    const auto id = tree[patchgraph::NetworkKeys::ID].toString();
    // Stays in scope to the end of the method, since holder points into the module it keeps.
    const auto held = holdHolderOf (processor->getMainSynthChain(), id);
    auto* holder = dynamic_cast<JavascriptProcessor*> (held.getModule());

    if (holder == nullptr)
        return juce::Result::fail ("cannot open the network " + quoted (file) + ": the product has no network '" + id + "'");

    juce::Array<juce::ValueTree> trees;

    // The module takes its networks as one list, so the others are handed back along with the new
    // one, in the same order. With a, b and c listed and a file for b, the list is a copy of a,
    // the file's tree, a copy of c. The copies do not depend on the networks being replaced.
    patchgraph::forEachListedNetwork (*dynamic_cast<patchgraph::DspNetwork::Holder*> (holder), [&] (patchgraph::DspNetwork& n) {
        trees.add (n.getId() == id ? tree : n.getValueTree().createCopy());
    });

    // The networks are rebuilt and prepared again while no block renders.
    processor->suspendProcessing (true);
    {
        // Restoring comes before preparing, so that the new networks are the ones prepared. The
        // inner scope releases the lock before processing resumes.
        const juce::ScopedLock sl (processor->getCallbackLock());
        holder->restoreNetworks (trees);
        processor->prepareToPlay (audio->getSampleRate(), audio->getMaximumBlockSize());
    }
    processor->suspendProcessing (false);
    return juce::Result::ok();
}

juce::Result Workbench::saveNetwork (patchgraph::DspNetwork& network, const juce::File& target)
{
    if (! target.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write " + quoted (target) + ": the folder does not exist");

    // Moving the file over an empty folder would delete the folder.
    if (target.isDirectory())
        return juce::Result::fail ("cannot write " + quoted (target) + ": it is a folder");

    // The running values go into a copy, so saving leaves the live network's own stored values
    // untouched.
    const auto shown = network.getValueTree().createCopy();
    writeRunningValues (network, shown);
    const auto xml = shown.createXml();

    // Moved over the target only when complete, so a failure keeps the old file.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    if (xml == nullptr || ! xml->writeTo (temp.getFile()))
        return juce::Result::fail ("cannot write " + quoted (target));

    if (! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + quoted (target));

    return juce::Result::ok();
}

//==============================================================================
WorkbenchComponent::WorkbenchComponent (Workbench& w) : workbench (w)
{
    // The window shows the interface as an editor does: its timers and meters run while it is open.
    workbench.getProcessor().getSuspendUpdater().editorOpened();
    // The tiles start with spacers where the workbench's panels belong; placePanels must fill them
    // before anything below uses networkPanel or watchPanel.
    root = std::make_unique<FloatingTile> (&workbench.getProcessor(), nullptr, createLayout());
    addAndMakeVisible (*root);
    placePanels();

    for (auto* n : workbench.getNetworks())
    {
        networks.add (n);
        // Item ids start at 1, as a combo box reserves 0 for no selection. Adding to both lists
        // together keeps an item's index equal to its network's index.
        networkSelector.addItem (n->getId(), networks.size());
    }

    networkSelector.onChange = [this] { showNetwork (networkSelector.getSelectedItemIndex()); };
    undoSwitch.setTooltip ("Records the network editor's edits, so that ctrl+Z takes them back");
    undoSwitch.onClick = [this] {
        if (auto* n = getShownNetwork())
            n->setUndoEnabled (undoSwitch.getToggleState());
    };
    saveButton.onClick = [this] { saveShownNetwork(); };
    layoutModeSwitch.onClick = [this] { setLayoutMode (layoutModeSwitch.getToggleState()); };

    for (juce::Component* c : { (juce::Component*) &networkSelector, (juce::Component*) &undoSwitch, (juce::Component*) &saveButton, (juce::Component*) &layoutModeSwitch })
        addAndMakeVisible (c);

    saveButton.setEnabled (! networks.isEmpty());
    undoSwitch.setEnabled (! networks.isEmpty());

    JavascriptMidiProcessor::forFirstFrontInterface (&workbench.getProcessor(), [this] (JavascriptMidiProcessor& front) { watchPanel->setScript (&front); });

    // Without networks the selection stays at -1, so the panel is given null and the undo switch
    // is off.
    showNetwork (0);
    // Comes last because it calls resized, which needs root.
    setSize (1600, 900);
}

WorkbenchComponent::~WorkbenchComponent()
{
    // The chooser goes first, so no save dialog outlives the window. The panels go with root,
    // before the updater is told that the editor has closed.
    chooser.reset();
    root.reset();
    workbench.getProcessor().getSuspendUpdater().editorClosed();
}

MainController* WorkbenchComponent::getMainControllerForDialogs() const { return &workbench.getProcessor(); }

juce::var WorkbenchComponent::createLayout()
{
    // The interface at its own width; the network editor over the console and the script watch.
    const auto debugger = tile (PanelIds::VerticalTile, "Debugger", -0.35,
                                { tile (PanelIds::Spacer, consoleTileId, -0.5), tile (PanelIds::Spacer, watchTileId, -0.5) });
    const auto tools = tile (PanelIds::HorizontalTile, "Tools", -1.0, { tile (PanelIds::Spacer, networkTileId, -0.65), debugger });
    return tile (PanelIds::VerticalTile, "Workbench", -1.0, { tile (PanelIds::InterfacePanel, "Interface", 740.0), tools });
}

// The workbench's own panels are no panel type of the product's layouts: their tiles are locked,
// so that a layout edit cannot turn them into something else.
void WorkbenchComponent::placePanels()
{
    // Collected before any change, because setting new content replaces the very panels the walk
    // passes through.
    juce::Array<FloatingTile*> tiles;

    root->forEachPanel ([&tiles] (FloatingTileContent* p) {
        if (auto* t = p->getParentShell())
            tiles.add (t);

        return false;
    });

    for (auto* t : tiles)
    {
        const auto id = t->getLayoutData().getID().toString();

        if (id == networkTileId)
        {
            // The tile owns the panel from setNewContent on; the member is only a plain pointer
            // into it, valid as long as the tile keeps that content.
            auto panel = std::make_unique<NetworkEditorPanel> (t);
            networkPanel = panel.get();
            t->setNewContent (std::move (panel));
        }
        else if (id == consoleTileId)
        {
            auto panel = std::make_unique<ConsolePanel> (t);
            consolePanel = panel.get();
            t->setNewContent (std::move (panel));
        }
        else if (id == watchTileId)
        {
            auto panel = std::make_unique<ScriptWatchPanel> (t);
            watchPanel = panel.get();
            t->setNewContent (std::move (panel));
        }
        else
        {
            // Container tiles and the interface keep their content and are not locked here.
            continue;
        }

        t->setLocked (true);
    }
}

patchgraph::DspNetwork* WorkbenchComponent::getShownNetwork() const
{
    const auto index = networkSelector.getSelectedItemIndex();
    // Also null when the selected network has been deleted, since the list holds weak references.
    return index >= 0 ? networks[index].get() : nullptr;
}

void WorkbenchComponent::showNetwork (int index)
{
    // Sends no notification, as onChange would call this method again. When the call comes from
    // onChange, the index already matches.
    if (networkSelector.getSelectedItemIndex() != index)
        networkSelector.setSelectedItemIndex (index, juce::dontSendNotification);

    auto* n = getShownNetwork();
    networkPanel->showNetwork (n);
    // Undo belongs to each network, so the switch is read back from the one now shown.
    undoSwitch.setToggleState (n != nullptr && n->getUndoManager() != nullptr, juce::dontSendNotification);
}

void WorkbenchComponent::setLayoutMode (bool shouldBeOn)
{
    layoutModeSwitch.setToggleState (shouldBeOn, juce::dontSendNotification);
    root->setLayoutModeEnabled (shouldBeOn);
}

void WorkbenchComponent::saveShownNetwork()
{
    auto* n = getShownNetwork();

    if (n == nullptr)
        return;

    // Kept as a member because the dialog runs on after this method returns; a second save request
    // replaces the earlier chooser.
    chooser = std::make_unique<juce::FileChooser> ("Save network", juce::File::getCurrentWorkingDirectory().getChildFile (n->getId() + ".xml"), "*.xml");
    const auto chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting;
    juce::WeakReference<patchgraph::DspNetwork> network (n);

    // The network may be deleted while the dialog is open, hence the weak reference. An empty
    // result means the user cancelled.
    chooser->launchAsync (chooserFlags, [network] (const juce::FileChooser& fc) {
        const auto target = fc.getResult();

        if (target == juce::File() || network == nullptr)
            return;

        if (auto r = Workbench::saveNetwork (*network, target); r.failed())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Save network", r.getErrorMessage());
    });
}

void WorkbenchComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff161616));

    // A single network leaves nothing to choose: resized hides the selector, and its name is drawn
    // in the same place.
    if (networks.size() == 1)
    {
        g.setColour (juce::Colour (0xffd0d0d0));
        g.drawText ("Network: " + networks.getFirst()->getId(), networkSelector.getBounds(), juce::Justification::centredLeft);
    }
}

void WorkbenchComponent::resized()
{
    // Each removeFrom call cuts its strip off the rectangle, so the order of the calls is the
    // order on screen. At 1600 by 900 the bar is 24 high after its margins, the selector spans x 4
    // to 224, the undo switch 232 to 312, and root gets the 870 rows below the bar.
    auto area = getLocalBounds();
    auto bar = area.removeFromTop (barHeight).reduced (4, 3);

    networkSelector.setBounds (bar.removeFromLeft (220));
    networkSelector.setVisible (networks.size() > 1);
    bar.removeFromLeft (8);
    undoSwitch.setBounds (bar.removeFromLeft (80));
    saveButton.setBounds (bar.removeFromLeft (130));
    bar.removeFromLeft (8);
    layoutModeSwitch.setBounds (bar.removeFromLeft (120));

    root->setBounds (area);
}
} // namespace norvo::workbench
