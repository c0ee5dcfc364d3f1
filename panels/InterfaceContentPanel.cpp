#include "panels/InterfaceContentPanel.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/resources/FullInstrumentExpansion.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "panels/FloatingTile.h"

namespace norvo
{
namespace
{
// The modules whose view a panel is making right now: its widgets are no children of anything
// yet, so a panel made meanwhile for the same module can only be one inside that view.
juce::Array<const Processor*>& modulesBeingShown()
{
    static juce::Array<const Processor*> modules;
    return modules;
}

struct ScopedShowing
{
    explicit ScopedShowing (const Processor* m) : module (m) { modulesBeingShown().add (module); }
    ~ScopedShowing() { modulesBeingShown().removeFirstMatchingValue (module); }

    const Processor* module;
};
} // namespace

InterfaceContentPanel::InterfaceContentPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    if (! connectToScript() && ! insideOwnInterface)
    {
        refreshButton = std::make_unique<juce::TextButton> ("Refresh");
        addAndMakeVisible (*refreshButton);
        refreshButton->setLookAndFeel (&buttonLookAndFeel);
        refreshButton->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        refreshButton->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        refreshButton->addListener (this);
    }

    // Told at once; the view made above already shows the preset that is loaded.
    if (auto* mc = getMainController())
        mc->getLockFreeDispatcher().addPresetLoadListener (this);

    cancelPendingUpdate();
}

InterfaceContentPanel::~InterfaceContentPanel()
{
    if (auto* mc = getMainController())
        mc->getLockFreeDispatcher().removePresetLoadListener (this);

    contentView.reset();

    if (refreshButton != nullptr)
        refreshButton->setLookAndFeel (nullptr);

    refreshButton.reset();
}

bool InterfaceContentPanel::connectToScript()
{
    if (contentView != nullptr)
        return true;

    // Held while the view is made: a script's builder deleting it on its thread tells the view of
    // it under the message manager's lock, which it gets once the view listens; one already told
    // is not found.
    JavascriptMidiProcessor::forFirstFrontInterface (getMainController(), [this] (JavascriptMidiProcessor& front) { showInterfaceOf (front); });
    return contentView != nullptr;
}

void InterfaceContentPanel::showInterfaceOf (JavascriptMidiProcessor& front)
{
    insideOwnInterface = liesInsideInterfaceOf (&front);

    if (insideOwnInterface)
    {
        repaint();
        return;
    }

    // Only a full-instrument expansion swaps the interface script out from under the view.
    if (FullInstrumentExpansion::isExpansionTypeFull())
        front.addDeleteListener (this);

    {
        const ScopedShowing showing (&front);
        contentView = std::make_unique<ScriptContentComponent> (&front);
    }

    addAndMakeVisible (*contentView);

    if (refreshButton != nullptr)
        refreshButton->setVisible (false);

    resized();
    repaint();
}

bool InterfaceContentPanel::liesInsideInterfaceOf (const Processor* module) const
{
    if (modulesBeingShown().contains (module))
        return true;

    // Tiles still being built are no children of their containers yet: the way up goes through
    // the tiles to the root tile, and from there through the components.
    auto* tile = getParentShell();
    const juce::Component* c = tile != nullptr ? tile->getRootFloatingTile() : asComponent()->getParentComponent();

    for (; c != nullptr; c = c->getParentComponent())
        if (auto* view = dynamic_cast<const ScriptContentComponent*> (c); view != nullptr && view->getModule() == module)
            return true;

    return false;
}

void InterfaceContentPanel::parentHierarchyChanged()
{
    if (contentView == nullptr || ! liesInsideInterfaceOf (contentView->getModule()))
        return;

    contentView.reset();
    insideOwnInterface = true;
    repaint();
}

void InterfaceContentPanel::paint (juce::Graphics& g)
{
    if (contentView != nullptr)
        return;

    g.setFont (juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f));
    g.setColour (juce::Colours::white);
    g.drawText (insideOwnInterface ? "The interface is not shown inside itself" : "No interface found", 0, 0, getWidth(),
                juce::jmin (getHeight(), messageStripHeight), juce::Justification::centred, true);
}

void InterfaceContentPanel::resized()
{
    if (contentView != nullptr)
        contentView->setBounds (getLocalBounds());
    else if (refreshButton != nullptr)
        refreshButton->setBounds (getLocalBounds().withSizeKeepingCentre (refreshButtonWidth, refreshButtonHeight));
}

void InterfaceContentPanel::buttonClicked (juce::Button*)
{
    connectToScript();
    resized();
}

void InterfaceContentPanel::processorDeleted (Processor*)
{
    if (! FullInstrumentExpansion::isExpansionTypeFull())
        return;

    contentView.reset();
    repaint();
}

void InterfaceContentPanel::newNorvoPresetLoaded()
{
    // A load can end inside a callback of the view it replaces (a preset button of the
    // interface), so the view goes once that callback returned.
    triggerAsyncUpdate();
}

void InterfaceContentPanel::handleAsyncUpdate()
{
    contentView.reset();
    connectToScript();
    resized();
    repaint();
}
} // namespace norvo
