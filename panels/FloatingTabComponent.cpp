#include "panels/FloatingTabComponent.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/MainController.h"
#include "base/CheckedJson.h"
#include "engine/core/util/TopLevelWindowWithKeyMappings.h"
#include "engine/resources/ResourceHost.h"
#include "panels/ProcessorConnection.h"
#include "panels/SpacerPanel.h"
#include "panels/TileIcons.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

namespace norvo
{
namespace
{
const juce::Identifier currentTabKey ("CurrentTab");
const juce::Identifier cycleKeyPressKey ("CycleKeyPress");

juce::Path tabOutline (juce::Rectangle<float> r)
{
    juce::Path p;
    p.startNewSubPath (r.getX(), r.getY() + 4.0f);
    p.lineTo (r.getX() + 3.0f, r.getY() + 1.0f);
    p.lineTo (r.getRight() - 3.0f, r.getY() + 1.0f);
    p.lineTo (r.getRight(), r.getY() + 4.0f);
    p.lineTo (r.getRight(), r.getBottom());
    p.lineTo (r.getX(), r.getBottom());
    p.closeSubPath();
    return p;
}

// A layout for a tab: an object whose every tile, nested ones too, names its type.
bool isTileDescription (const juce::var& v)
{
    auto* o = v.getDynamicObject();

    if (o == nullptr || o->getProperty (PanelIds::Type).toString().isEmpty())
        return false;

    if (const auto* children = o->getProperty (PanelIds::Content).getArray())
        for (const auto& child : *children)
            if (! isTileDescription (child))
                return false;

    return true;
}

int moduleIndexOf (FloatingTile* tile)
{
    auto* panel = dynamic_cast<PanelWithProcessorConnection*> (tile->getCurrentFloatingPanel());
    return panel != nullptr ? panel->getCurrentIndex() : 0;
}
} // namespace

//==============================================================================
FloatingTabComponent::CloseButton::CloseButton()
    : juce::ShapeButton ("Close", juce::Colour (0x33ffffff), juce::Colour (0xccffffff), juce::Colour (0xffffffff))
{
    setShape (TileIcons::stroke (TileIcons::createCrossLines(), 0.15f), false, true, true);
    addListener (this);
}

void FloatingTabComponent::CloseButton::buttonClicked (juce::Button*)
{
    auto* tabButton = findParentComponentOfClass<juce::TabBarButton>();
    auto* tabs = findParentComponentOfClass<FloatingTabComponent>();

    if (tabButton == nullptr || tabs == nullptr)
        return;

    const auto index = tabButton->getIndex();
    auto* tile = tabs->getComponent (index);

    if (tile == nullptr)
        return;

    auto* panel = tile->getCurrentFloatingPanel();

    if (dynamic_cast<EmptyComponent*> (panel) != nullptr)
    {
        tabs->removeFloatingTile (tile);
        return;
    }

    auto* host = dynamic_cast<ResourceHost*> (tile->getMainController());

    if (host == nullptr)
        return;

    juce::Component::SafePointer<FloatingTile> safeTile (tile);
    juce::Component::SafePointer<juce::Component> safeTabs (tabs);

    host->showOkCancelWindow ("Delete tab", "Do you want to delete the tab " + (panel != nullptr ? panel->getTitleText() : juce::String()), 2,
                              [safeTile, safeTabs] (bool ok) {
                                  if (ok && safeTile != nullptr && safeTabs != nullptr)
                                      if (auto* t = dynamic_cast<FloatingTabComponent*> (safeTabs.getComponent()))
                                          t->removeFloatingTile (safeTile.getComponent());
                              });
}

//==============================================================================
int FloatingTabComponent::LookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int)
{
    return (int) (TileIcons::getTitleFont().getStringWidthFloat (button.getButtonText()) + 48.0f);
}

juce::Rectangle<int> FloatingTabComponent::LookAndFeel::getTabButtonExtraComponentBounds (const juce::TabBarButton& button,
                                                                                          juce::Rectangle<int>&, juce::Component&)
{
    return { button.getWidth() - 18, 2, 16, 16 };
}

void FloatingTabComponent::LookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool)
{
    if (isMouseOver)
    {
        g.setColour (juce::Colour (0x13ffffff));
        g.fillPath (tabOutline ({ 0.0f, 0.0f, (float) button.getWidth(), 20.0f }));
    }

    auto* tabs = button.findParentComponentOfClass<FloatingTabComponent>();
    g.setColour (tabs != nullptr ? tabs->getStyleColour (ColourHolder::textColour) : juce::Colours::white);
    g.setFont (TileIcons::getTitleFont());
    g.drawText (button.getButtonText(), 5, 2, button.getWidth() - 10, button.getHeight() - 4, juce::Justification::centredLeft, true);
}

void FloatingTabComponent::LookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar& bar, juce::Graphics& g, int, int)
{
    auto* current = bar.getTabButton (bar.getCurrentTabIndex());
    auto* tabs = bar.findParentComponentOfClass<FloatingTabComponent>();

    if (current == nullptr)
        return;

    g.setColour (tabs != nullptr ? tabs->getStyleColour (ColourHolder::itemColour1) : juce::Colour (0xff666666));
    g.fillPath (tabOutline (current->getBounds().toFloat()));
}

//==============================================================================
FloatingTabComponent::FloatingTabComponent (FloatingTile* parent)
    : FloatingTileContainer (parent), juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop),
      addButton ("Add Column", juce::Colour (0xb2ffffff), juce::Colours::white, juce::Colours::white)
{
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff515151));
    setDefaultPanelColour (ColourHolder::textColour, juce::Colours::white);
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xff666666));

    addButton.setShape (TileIcons::createPlus(), false, true, true);
    addAndMakeVisible (addButton);
    addButton.setWantsKeyboardFocus (false);
    addButton.onClick = [this] { addEmptyTab(); };

    setOutline (0);
    setTabBarDepth (tabBarDepth);
    getTabbedButtonBar().setLookAndFeel (&tabLookAndFeel);
    setColour (juce::TabbedComponent::outlineColourId, juce::Colours::transparentBlack);

    auto* tile = getParentShell();
    addFloatingTile (new FloatingTile (tile != nullptr ? tile->getMainController() : nullptr, this, {}));
    MouseSideButtons::addListener (*this, *this);
}

FloatingTabComponent::~FloatingTabComponent()
{
    MouseSideButtons::removeListener (*this);
    getTabbedButtonBar().setLookAndFeel (nullptr);
    removeAllTiles();
    masterReference.clear();
}

juce::var FloatingTabComponent::toDynamicObject() const
{
    auto object = FloatingTileContainer::toDynamicObject();
    storePropertyInObject (object, CurrentTab, getCurrentTabIndex());
    storePropertyInObject (object, CycleKeyPress, cycleKeyPress.toString());
    return object;
}

void FloatingTabComponent::fromDynamicObject (const juce::var& object)
{
    removeAllTiles();
    clearTabs();

    FloatingTileContainer::fromDynamicObject (object);

    if (const auto key = getPropertyWithDefault (object, CycleKeyPress).toString(); key.isNotEmpty())
        cycleKeyPress = juce::Identifier (key);

    setCurrentTabIndex (saturatingInt (getPropertyWithDefault (object, CurrentTab), -1));
}

juce::var FloatingTabComponent::getDefaultProperty (int index) const
{
    switch (index)
    {
        case CurrentTab: return -1;
        case CycleKeyPress: return juce::String();
        default: return FloatingTileContainer::getDefaultProperty (index);
    }
}

juce::Identifier FloatingTabComponent::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case CurrentTab: return currentTabKey;
        case CycleKeyPress: return cycleKeyPressKey;
        default: return FloatingTileContainer::getDefaultablePropertyId (index);
    }
}

juce::Rectangle<int> FloatingTabComponent::getContainerBounds() const
{
    return { 0, tabBarDepth, getWidth(), juce::jmax (0, getHeight() - tabBarDepth) };
}

void FloatingTabComponent::refreshLayout()
{
    if (isLayoutDeferred())
        return;

    FloatingTileContainer::refreshLayout();

    if (auto* current = getComponent (getCurrentTabIndex()))
        current->resized();

    resized();
}

void FloatingTabComponent::componentAdded (FloatingTile* tile)
{
    // The tab bar takes no tab without a caption; the panel's title replaces it below.
    addTab (tile->getName().isEmpty() ? "Untitled" : tile->getName(), juce::Colours::transparentBlack, tile, false);
    const auto index = getNumTabs() - 1;

    if (auto* button = getTabbedButtonBar().getTabButton (index))
        button->setExtraComponent (new CloseButton(), juce::TabBarButton::afterText);

    const auto title = tile->getCurrentFloatingPanel() != nullptr ? tile->getCurrentFloatingPanel()->getCustomTitle() : juce::String();
    setTabName (index, title.isEmpty() ? "Untitled" : title);
    setCurrentTabIndex (index);

    // A build or clear of all tiles tells the panels once, when it is done.
    if (! isLayoutDeferred())
        notifyPanelsOfPropertyChange();

    resized();
    repaint();
}

void FloatingTabComponent::componentRemoved (FloatingTile* tile)
{
    for (int i = 0; i < getNumTabs(); ++i)
    {
        if (getTabContentComponent (i) == tile)
        {
            removeTab (i);
            break;
        }
    }

    setCurrentTabIndex (getNumTabs() - 1);

    if (! isLayoutDeferred())
        notifyPanelsOfPropertyChange();

    resized();
    repaint();
}

void FloatingTabComponent::addEmptyTab()
{
    auto* tile = getParentShell();
    addFloatingTile (new FloatingTile (tile != nullptr ? tile->getMainController() : nullptr, this, {}));
}

void FloatingTabComponent::moveTabAndTile (int from, int to, bool animate)
{
    juce::TabbedComponent::moveTab (from, to, animate);
    moveComponent (from, to);
}

void FloatingTabComponent::showMessage (const juce::String& title, const juce::String& text) const
{
    if (auto* host = dynamic_cast<ResourceHost*> (getMainController()))
        host->showMessageWindow (title, text, 3);
}

bool FloatingTabComponent::replaceTabWithJson (int tabIndex, const juce::String& text)
{
    auto* tile = getComponent (tabIndex);

    if (tile == nullptr)
        return false;

    juce::var parsed;
    juce::String error;
    const auto failure = parseCheckedJson (text, parsed, error);

    if (failure != JsonFailure::none || ! isTileDescription (parsed))
    {
        showMessage ("JSON Parser Error", failure != JsonFailure::none ? error : "The text is no layout: every tile needs a Type");
        return false;
    }

    tile->setContent (parsed);
    return true;
}

void FloatingTabComponent::performMenuItem (int item, int tabIndex)
{
    auto* tile = getComponent (tabIndex);
    auto* panel = tile != nullptr ? tile->getCurrentFloatingPanel() : nullptr;

    switch (item)
    {
        case renameTab:
        {
            if (panel == nullptr)
                return;

            auto* window = new juce::AlertWindow ("Tab", "Enter the tab name", juce::MessageBoxIconType::NoIcon, this);
            window->addTextEditor ("name", panel->getCustomTitle());
            window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
            window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
            juce::Component::SafePointer<FloatingTile> safeTile (tile);
            juce::Component::SafePointer<juce::Component> self (this);

            window->enterModalState (true, juce::ModalCallbackFunction::create ([window, safeTile, self] (int result) {
                                         // A cancelled prompt stores an empty title, so the other titles show.
                                         const auto name = result == 1 ? window->getTextEditorContents ("name") : juce::String();

                                         if (safeTile != nullptr && safeTile->getCurrentFloatingPanel() != nullptr)
                                             safeTile->getCurrentFloatingPanel()->setCustomTitle (name);

                                         if (auto* owner = dynamic_cast<FloatingTabComponent*> (self.getComponent()))
                                         {
                                             owner->resized();
                                             owner->getTabbedButtonBar().repaint();
                                         }
                                     }),
                                     true);
            return;
        }
        case exportTab:
            if (panel != nullptr)
                juce::SystemClipboard::copyTextToClipboard (juce::JSON::toString (panel->toDynamicObject(), false, 8));
            return;
        case replaceTab: replaceTabWithJson (tabIndex, juce::SystemClipboard::getTextFromClipboard()); return;
        case closeAllTabs:
            while (getNumTabs() > 0 && getNumComponents() > 0)
                removeFloatingTile (getComponent (0));
            return;
        case closeOtherTabs:
            if (tile == nullptr)
                return;

            moveTabAndTile (tabIndex, 0, false);

            while (getNumTabs() >= 2 && getNumComponents() >= 2)
                removeFloatingTile (getComponent (1));
            return;
        case moveToFront:
            if (tile != nullptr)
                moveTabAndTile (tabIndex, 0, true);
            return;
        case sortTabs:
            for (int i = 0; i < getNumTabs(); ++i)
            {
                int best = -1;

                for (int j = i; j < getNumComponents(); ++j)
                {
                    if (dynamic_cast<PanelWithProcessorConnection*> (getComponent (j)->getCurrentFloatingPanel()) == nullptr)
                        continue;

                    if (best < 0 || moduleIndexOf (getComponent (j)) < moduleIndexOf (getComponent (best)))
                        best = j;
                }

                if (best >= 0 && best != i)
                    moveTabAndTile (best, i, true);
            }
            return;
        default: return;
    }
}

void FloatingTabComponent::popupMenuClickOnTab (int tabIndex, const juce::String&)
{
    juce::PopupMenu m;
    m.setLookAndFeel (&popupLookAndFeel);
    m.addItem (renameTab, "Rename Tab");
    m.addSeparator();
    m.addItem (exportTab, "Export Tab as JSON");
    m.addItem (replaceTab, "Replace Tab with JSON in clipboard");
    m.addItem (closeAllTabs, "Close all tabs", getNumTabs() > 0);
    m.addItem (closeOtherTabs, "Close other tabs", getNumTabs() > 1);
    m.addItem (moveToFront, "Move to front", getComponent (tabIndex) != nullptr, tabIndex == 0);
    m.addItem (sortTabs, "Sort tabs");

    showPopupMenuAtComponent (m, getTabbedButtonBar().getTabButton (tabIndex), false, createTabMenuCallback (tabIndex));
}

std::function<void (int)> FloatingTabComponent::createTabMenuCallback (int tabIndex)
{
    juce::Component::SafePointer<juce::Component> self (this);
    juce::Component::SafePointer<FloatingTile> opened (getComponent (tabIndex));

    return [self, opened] (int result) {
        auto* owner = dynamic_cast<FloatingTabComponent*> (self.getComponent());

        if (owner == nullptr || result == 0)
            return;

        // Closing all and sorting need no tab; the others act on the tab's place now, which may
        // have moved, and on none once the tab has gone.
        if (result == closeAllTabs || result == sortTabs)
            owner->performMenuItem (result, 0);
        else if (const auto index = owner->indexOf (opened.getComponent()); opened != nullptr && index >= 0)
            owner->performMenuItem (result, index);
    };
}

bool FloatingTabComponent::handleCycleKey (const juce::KeyPress& key)
{
    if (cycleKeyPress.isNull() || getNumTabs() == 0)
        return false;

    const auto mapped = TopLevelWindowWithKeyMappings::getFirstKeyPress (this, cycleKeyPress);

    if (! mapped.isValid() || mapped != key)
        return false;

    setCurrentTabIndex ((getCurrentTabIndex() + 1) % getNumTabs());
    grabKeyboardFocus();
    return true;
}

void FloatingTabComponent::sideButtonPressed (juce::Component& under, bool forward)
{
    const auto n = getNumTabs();

    if (&under != this || n < 2)
        return;

    setCurrentTabIndex ((getCurrentTabIndex() + (forward ? 1 : n - 1)) % n);
}

void FloatingTabComponent::currentTabChanged (int newIndex, const juce::String&)
{
    if (auto* tile = getComponent (newIndex))
        if (auto* panel = tile->getCurrentFloatingPanel())
            SafeAsyncCall::call<juce::Component> (panel->asComponent(), [] (juce::Component& c) { c.grabKeyboardFocus(); });
}

void FloatingTabComponent::paint (juce::Graphics& g)
{
    g.setColour (getStyleColour (ColourHolder::bgColour));
    g.fillRect (0, 0, getWidth(), tabBarDepth);
    g.setColour (getStyleColour (ColourHolder::itemColour1));
    g.fillRect (0, 20, getWidth(), 4);
}

void FloatingTabComponent::resized()
{
    auto* tile = getParentShell();

    if (getParentComponent() == nullptr || tile == nullptr || tile->getCurrentFloatingPanel() == nullptr)
        return;

    juce::TabbedComponent::resized();
    auto& bar = getTabbedButtonBar();

    if (getNumComponents() == getNumTabs())
    {
        for (int i = 0; i < getNumTabs(); ++i)
        {
            auto* child = getComponent (i);
            auto* panel = child->getCurrentFloatingPanel();
            const auto title = panel != nullptr ? panel->getBestTitle() : juce::String();
            setTabName (i, title.isEmpty() ? "Untitled" : title);

            if (! isDynamic())
            {
                if (auto* button = bar.getTabButton (i); button != nullptr && button->getExtraComponent() != nullptr)
                {
                    button->setExtraComponent (nullptr, juce::TabBarButton::afterText);
                    button->resized();
                }
            }
        }
    }

    if (! isDynamic())
        addButton.setVisible (false);

    const auto offset = tile->showsFoldButton() ? 16 : 0;

    if (offset != 0)
        bar.setTopLeftPosition (offset, 0);

    if (auto* last = bar.getTabButton (getNumTabs() - 1))
        addButton.setBounds (offset + last->getX() + last->getWidth() + 4, 2, 16, 16);
    else
        addButton.setBounds (offset + 2, 2, 16, 16);
}
} // namespace norvo
