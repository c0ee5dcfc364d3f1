/*
 * Lists the routing manager's cables and signal slots as rows under two headings and keeps them
 * current. An announcement, from whatever thread, sets a flag for its kind and triggers an async
 * update; the handler then asks the manager for the current ids and rebuilds that kind's rows. A
 * row holds a reference to its slot and reads the slot's state while painting, and the timer
 * repaints the viewer, so counts and values move without a rebuild. With no manager the viewer
 * stays empty.
 */
#include "patchgraph/editor/GlobalRoutingViewer.h"

#include "patchgraph/editor/EditorHelpers.h"
#include "engine/core/controller/MainController.h"

namespace patchgraph::routing
{
using DebugComponent = GlobalRoutingManager::DebugComponent;

namespace
{
int countConnections (GlobalRoutingManager::SlotBase& slot)
{
    if (auto* cable = dynamic_cast<GlobalRoutingManager::Cable*> (&slot))
        return cable->getTargetList().size();

    // The sender counts as a connection too: 3 receivers and a writer give 4, while isWrittenBy
    // (nullptr), taken as having no writer, leaves it at 3.
    if (auto* signal = dynamic_cast<GlobalRoutingManager::Signal*> (&slot))
        return signal->getNumReceivers() + (signal->isWrittenBy (nullptr) ? 0 : 1);

    return 0;
}

juce::Rectangle<float> nonNegative (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
}
} // namespace

DebugComponent::Item::Item (GlobalRoutingManager::SlotBase& s)
    : slotHolder (dynamic_cast<norvo::GlobalRoutingSlot*> (&s)), slot (&s), gotoButton ("goto", nullptr, icons)
{
    addAndMakeVisible (gotoButton);
}

void DebugComponent::Item::resized()
{
    const auto m = juce::jmin (getWidth(), getHeight());
    // The button fills the square at the right end, 5 px in: a 500 × 28 row puts it at x 477, 18 ×
    // 18.
    gotoButton.setBounds (getWidth() - m + 5, 5, juce::jmax (m - 10, 0), juce::jmax (getHeight() - 10, 0));
}

juce::String DebugComponent::Item::getText() const
{
    const auto n = countConnections (*slot);
    const auto count = n == 0 ? juce::String ("(no connection)") : n == 1 ? juce::String ("(1 connection)")
                                                                          : "(" + juce::String (n) + " connections)";
    return slot->id + " " + count;
}

void DebugComponent::Item::paintBackground (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto corner = (h - 2.0f) / 2.0f;
    g.setColour (juce::Colour (0xFF262626));
    g.fillRoundedRectangle (nonNegative (1.0f, 1.0f, w - 2.0f, h - 2.0f), corner);
    g.setColour (juce::Colour (0xFF060609));
    g.drawRoundedRectangle (nonNegative (1.5f, 1.5f, w - 3.0f, h - 3.0f), corner, 1.0f);
}

void DebugComponent::Item::paintItem (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto m = juce::jmin (w, h);
    const auto colour = juce::Colour (getSlotColour (slot->id));

    g.setColour (colour);
    g.drawEllipse (nonNegative (7.0f, 7.0f, m - 14.0f, h - 14.0f), 1.0f);
    g.fillEllipse (nonNegative (10.0f, 10.0f, m - 20.0f, h - 20.0f));
    g.drawText (getText(), nonNegative (m, 0.0f, w - m, h), juce::Justification::left, true);
}

void DebugComponent::SignalItem::paint (juce::Graphics& g)
{
    paintBackground (g);
    paintItem (g);
}

juce::Rectangle<float> DebugComponent::CableItem::getBarArea (int width, int height)
{
    // Leaves a square of the row's height free at each end, for the mark and the button, and takes
    // at most 100 px at the right of the rest. For 500 × 28, r is 444 and b is 100, so the bar
    // starts at 381, 82 wide and 10 high.
    const auto r = juce::jmax (width - 2 * height, 0);
    const auto b = juce::jmin (r, 100);
    return nonNegative ((float) (height + r - b + 9), 9.0f, (float) (b - 18), (float) (height - 18));
}

void DebugComponent::CableItem::paint (juce::Graphics& g)
{
    paintBackground (g);
    g.setFont (EditorHelpers::getBoldFont (14.0f));
    paintItem (g);

    auto* cable = dynamic_cast<GlobalRoutingManager::Cable*> (&getSlot());
    const auto value = cable != nullptr ? (float) cable->getValue() : 0.0f;
    const auto bar = getBarArea (getWidth(), getHeight());

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xCC));
    g.drawRoundedRectangle (bar, bar.getHeight() / 2.0f, 1.0f);

    const auto iw = juce::jmax (bar.getWidth() - 6.0f, 0.0f), ih = juce::jmax (bar.getHeight() - 6.0f, 0.0f);
    // The fill lies 3 px inside the frame and is at least as wide as high where the frame allows,
    // so a value of 0 still shows a dot. With iw 76 and ih 4, 0.5 gives 38, and values above 1
    // stop at 76.
    g.fillRoundedRectangle ({ bar.getX() + 3.0f, 12.0f, juce::jmin (iw, juce::jmax (iw * value, ih)), ih }, ih / 2.0f);
}

//==============================================================================
DebugComponent::DebugComponent (norvo::MainController* mc)
    : EditorBase (GlobalRoutingManager::obtain (mc)), SimpleTimer (mc != nullptr ? mc->getGlobalUIUpdater() : nullptr, true),
      ControlledObject (mc, true)
{
    setName ("Global Routing Viewer");
    setSize (500, 300);

    if (manager == nullptr)
        return;

    // The flag is set before the update is triggered; the other way round the handler could run,
    // find nothing changed and leave the rows stale.
    manager->slotListBroadcaster.addListener (*this, [] (DebugComponent& viewer, SlotType type, const juce::StringArray&) {
        (type == SlotType::Cable ? viewer.cablesChanged : viewer.signalsChanged).store (true);
        viewer.triggerAsyncUpdate();
    });

    // The last announcement names one kind; the other is listed at once as well.
    rebuildItems (SlotType::Cable, manager->getSlotIds (SlotType::Cable));
    rebuildItems (SlotType::Signal, manager->getSlotIds (SlotType::Signal));
}

DebugComponent::~DebugComponent()
{
    // Unsubscribing comes first: a later announcement could otherwise trigger an update again
    // after cancelPendingUpdate.
    if (manager != nullptr)
        manager->slotListBroadcaster.removeListener (*this);

    masterReference.clear();
    cancelPendingUpdate();
    cableItems.clear();
    signalItems.clear();
    stop();
}

void DebugComponent::handleAsyncUpdate()
{
    if (manager == nullptr)
        return;

    // The flag is cleared before the list is read, so an announcement that comes in during the
    // rebuild sets it again and is handled by another update.
    if (cablesChanged.exchange (false))
        rebuildItems (SlotType::Cable, manager->getSlotIds (SlotType::Cable));

    if (signalsChanged.exchange (false))
        rebuildItems (SlotType::Signal, manager->getSlotIds (SlotType::Signal));
}

void DebugComponent::rebuildItems (SlotType type, const juce::StringArray& ids)
{
    if (manager == nullptr)
        return;

    const auto makeRows = [this, type, &ids] (auto& rows, auto makeRow) {
        rows.clear();

        // An announcement from another thread arrives late: its slots may be gone by now.
        for (const auto& id : ids)
        {
            auto slot = manager->findSlot (id, type);

            if (auto* s = dynamic_cast<GlobalRoutingManager::SlotBase*> (slot.get()))
                addAndMakeVisible (rows.add (makeRow (*s)));
        }
    };

    if (type == SlotType::Signal)
        makeRows (signalItems, [] (GlobalRoutingManager::SlotBase& s) { return new SignalItem (s); });
    else
        makeRows (cableItems, [] (GlobalRoutingManager::SlotBase& s) { return new CableItem (s); });

    // The component's own size has not changed, so JUCE would not lay out the new rows by itself.
    resized();
    repaint();
}

void DebugComponent::resized()
{
    const auto w = getWidth();
    auto y = 0;
    // Hands out strips from top to bottom until the height is used up: in 300 px, a header and ten
    // rows need 304, so the tenth row gets 24 and whatever follows gets 0.
    const auto take = [&] (int height) {
        const auto taken = juce::jmax (0, juce::jmin (getHeight() - y, height));
        const juce::Rectangle<int> r (0, y, w, taken);
        y += taken;
        return r;
    };

    cableHeader = {};
    signalHeader = {};

    if (! cableItems.isEmpty())
    {
        cableHeader = take (24).toFloat();

        for (auto* row : cableItems)
            row->setBounds (take (28));
    }

    if (! signalItems.isEmpty())
    {
        signalHeader = take (24).toFloat();

        for (auto* row : signalItems)
            row->setBounds (take (28));
    }
}

void DebugComponent::paint (juce::Graphics& g)
{
    g.setFont (EditorHelpers::getBoldFont (14.0f));
    g.setColour (juce::Colour (0x99FFFFFF));

    if (! cableItems.isEmpty())
        g.drawText ("Global Cables", cableHeader, juce::Justification::centred, true);

    if (! signalItems.isEmpty())
        g.drawText ("Global Signal Slots", signalHeader, juce::Justification::centred, true);
}
} // namespace patchgraph::routing
