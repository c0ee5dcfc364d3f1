/*
 * Runs the component that shows a data slot's current object inside a node. The constructor
 * registers a follower with the slot and takes its object, then the instance calls initialise to
 * build the hosted editor and take its size. A later binding reaches the follower, perhaps on
 * another thread, and is queued to the message thread, where rebuildEditor swaps the hosted
 * component. Menu choices go back into the slot, so the visible change returns by the same path.
 * Menus and queued calls hold the editor weakly, because it may be deleted before they run.
 */
#include "patchgraph/editor/ComplexDataEditor.h"

#include "patchgraph/core/ComplexDataSlotMenu.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/editor/ComplexDataLookAndFeel.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/displays/AnalyserDisplays.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/data/EditorRegistry.h"
#include "ui/toolkit/displays/RingBufferComponentBase.h"
#include "ui/toolkit/views/ComponentWithDefinedSize.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph::data::ui
{
namespace
{
// Built on first use, so the maker can be set without depending on the start-up order of other
// globals. It stays an empty function until then, which showProperties tests for.
PropertyEditorMaker& propertyEditorMaker()
{
    static PropertyEditorMaker maker;
    return maker;
}
} // namespace

void setPropertyEditorMaker (PropertyEditorMaker maker)
{
    propertyEditorMaker() = std::move (maker);
}

juce::Path ExternalDataIcons::createPath (const juce::String& name)
{
    // The name is recorded even when no branch below knows it; such a name gives an empty path.
    registeredIds.addIfNotAlreadyThere (name);
    juce::Path p;

    if (name == "table")
    {
        p.startNewSubPath (0.0f, 10.0f);
        p.quadraticTo (3.0f, 0.0f, 10.0f, 0.0f);
        p.lineTo (10.0f, 10.0f);
        p.closeSubPath();
    }
    else if (name == "sliderpack")
    {
        // The bars stand on y = 10: the first covers y 4 to 10, and the last runs from x 7.8 to
        // 9.6, so the icon stays in a 10 × 10 box.
        const float heights[] = { 6.0f, 9.0f, 4.0f, 7.0f };

        for (int i = 0; i < 4; ++i)
            p.addRectangle ((float) i * 2.6f, 10.0f - heights[i], 1.8f, heights[i]);
    }
    else if (name == "audiofile")
    {
        const float heights[] = { 2.0f, 6.0f, 10.0f, 5.0f, 8.0f, 3.0f };

        // Here the bars are centred on y = 5, so the one of height 10 covers the full 0 to 10.
        for (int i = 0; i < 6; ++i)
            p.addRectangle ((float) i * 1.7f, 5.0f - heights[i] * 0.5f, 1.0f, heights[i]);
    }
    else if (name == "filter")
    {
        p.startNewSubPath (0.0f, 8.0f);
        p.cubicTo (4.0f, 8.0f, 4.0f, 0.0f, 5.0f, 0.0f);
        p.cubicTo (6.0f, 0.0f, 6.0f, 8.0f, 10.0f, 8.0f);
        p.lineTo (10.0f, 10.0f);
        p.lineTo (0.0f, 10.0f);
        p.closeSubPath();
    }
    else if (name == "displaybuffer")
    {
        p.addRectangle (0.0f, 0.0f, 10.0f, 7.0f);
        p.addRectangle (1.0f, 1.0f, 8.0f, 5.0f);
        // Even-odd filling turns the inner rectangle into a hole and leaves a frame. The foot
        // added afterwards overlaps neither rectangle and stays solid.
        p.setUsingNonZeroWinding (false);
        p.addRectangle (3.0f, 8.0f, 4.0f, 2.0f);
    }

    return p;
}
} // namespace patchgraph::data::ui

namespace patchgraph::data::ui::pimpl
{
namespace
{
// Gives the lower-case type name, the form of key that ExternalDataIcons::createPath compares
// with. The counted pointer keeps the object alive while its type is read.
juce::String buttonNameOf (const data::pimpl::dynamic_base* slot)
{
    norvo::ComplexDataUIBase::Ptr data;

    if (slot != nullptr)
        data = slot->holdCurrentData();

    return plexo::ExternalData::typeName (plexo::ExternalData::getDataTypeOf (data.get()), false).toLowerCase();
}
} // namespace

template <>
std::unique_ptr<norvo::ComplexDataUIBase::EditorBase> makeHostedEditor<norvo::RingBufferComponentBase> (norvo::ComplexDataUIBase* data)
{
    // An analyser node's buffer shows the node's own display; the registry's analyser displays
    // belong to the panels.
    if (auto d = analyse::ui::createDisplayFor (dynamic_cast<norvo::SimpleRingBuffer*> (data)))
        return d;

    auto e = norvo::EditorRegistry::createEditor (data);

    // The registry may make an editor of another kind. That one is destroyed here and null
    // returned, upon which rebuildEditor leaves its present component alone.
    if (dynamic_cast<norvo::RingBufferComponentBase*> (e.get()) == nullptr)
        return nullptr;

    return e;
}

// iconFactory is declared before externalButton, so it already exists when the button is
// constructed with it; keep that member order.
editor_base::editor_base (data::pimpl::dynamic_base* slot, norvo::PooledUIUpdater* u, bool addDragger)
    : PatchgraphExtraComponent (slot, u), externalButton (buttonNameOf (slot), this, iconFactory), updater (u)
{
    // The master must exist before the slot may report from another thread.
    juce::WeakReference<editor_base> self (this);

    if (slot != nullptr)
    {
        // Listening starts before the object is read. A binding that falls between the two steps
        // is then still reported and queued, whereas the reverse order could miss it.
        slot->addSourceListener (&follower);
        currentData = slot->holdCurrentData();
    }

    addAndMakeVisible (externalButton);
    refreshButton();

    if (addDragger)
    {
        dragger = std::make_unique<ModulationSourceBaseComponent> (updater);
        addAndMakeVisible (*dragger);
    }
}

editor_base::~editor_base()
{
    // Cleared first, so that queued rebuilds and open menus find no editor from here on.
    // editorView points into the object hostedEditor owns and must not be used once that is reset.
    // The slot may already be gone, hence the test before the follower is taken off.
    masterReference.clear();
    dragger = nullptr;
    hostedEditor = nullptr;
    editorView = nullptr;

    if (auto* slot = getObject())
        slot->removeSourceListener (&follower);
}

void editor_base::initialise()
{
    rebuildEditor();

    // The cast gives null for a missing component as well as for one without fixed bounds, so both
    // end up with the default size. Setting the size also triggers the first layout.
    if (auto* sized = dynamic_cast<norvo::ComponentWithDefinedSize*> (editorView))
    {
        const auto b = sized->getFixedBounds();
        setSize (b.getWidth(), b.getHeight());
    }
    else
    {
        setSize (defaultWidth, defaultHeight);
    }
}

int editor_base::getIndex() const
{
    // Not read from the slot's tree, which a script writes on its thread.
    auto* slot = getObject();
    // A slot that is gone reads as -1, the same as one using its own object, so no external mark
    // is drawn for it.
    return slot != nullptr ? slot->getChosenIndex() : -1;
}

void editor_base::refreshButton()
{
    externalButton.setToggleState (getIndex() != -1, juce::dontSendNotification);
    externalButton.refreshShape();
}

// Each early return leaves the previous component in place: the new one is made completely before
// the old one is given up.
void editor_base::rebuildEditor()
{
    auto* data = currentData.get();

    if (data == nullptr)
        return;

    auto e = createHostedEditor (data);

    if (e == nullptr)
        return;

    e->setEditorLookAndFeel (new complex_ui_laf(), true);
    data->setGlobalUIUpdater (updater);

    // The move destroys the old component, which takes itself off its parent. editorView dangles
    // until the next line sets it, so nothing that reads it may come between.
    hostedEditor = std::move (e);
    editorView = dynamic_cast<juce::Component*> (hostedEditor.get());

    if (editorView != nullptr)
        addAndMakeVisible (*editorView);

    refreshButton();

    // During initialise the size is still zero and the later setSize does the layout. On a rebuild
    // the size stays as it is, so no resize would follow and the new component must be placed by
    // hand.
    if (getWidth() > 0 && getHeight() > 0)
    {
        resized();
        repaint();
    }
}

// At 512 × 130 with a drag handle, the bottom 28 pixels hold the row: the button is 22 × 22 at
// (487, 105), the handle runs from x 30 to 482, and the view gets y 3 to 92 at full width. Without
// a handle the button keeps its place, and the view loses 28 pixels on either side but reaches
// down to the bottom edge.
void editor_base::resized()
{
    auto b = getLocalBounds();

    if (dragger != nullptr && dragger->isVisible())
    {
        auto bottom = b.removeFromBottom (28);
        externalButton.setBounds (bottom.removeFromRight (28).reduced (3));

        if (dynamic_cast<ModulationSourceBaseComponent*> (dragger.get()) != nullptr)
            bottom.removeFromLeft (28);

        dragger->setBounds (bottom.reduced (2));
        b.removeFromBottom (10);
    }
    else
    {
        b.removeFromLeft (28);
        externalButton.setBounds (b.removeFromRight (28).removeFromBottom (28).reduced (3));
    }

    b.removeFromTop (3);
    placeContent (b, externalButton.getBounds());
}

void editor_base::placeContent (juce::Rectangle<int> view, juce::Rectangle<int> button)
{
    externalButton.setBounds (button);

    if (editorView != nullptr)
    {
        // The bounds must be set before the outline is rebuilt, as the outline is computed from
        // them.
        editorView->setBounds (view);
        rebuildOutline();
    }
}

// Needs a non-null editorView, which placeContent checks. The view's bounds are relative to this
// component, so paintExternalMark can fill the path without moving it.
void editor_base::rebuildOutline()
{
    juce::Path rect;
    rect.addRectangle (editorView->getBounds().toFloat());
    const float dashes[] = { 3.0f, 2.0f };
    outlinePath.clear();
    juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (outlinePath, rect, dashes, 2, juce::AffineTransform(), 1.0f);
}

// Drawn after the children, since the hosted component would otherwise cover the frame and number.
void editor_base::paintOverChildren (juce::Graphics& g)
{
    paintExternalMark (g, juce::Justification::topLeft);
}

void editor_base::paintExternalMark (juce::Graphics& g, juce::Justification numberPlacement)
{
    const auto index = getIndex();

    if (getObject() == nullptr || index == -1 || editorView == nullptr)
        return;

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xE6));
    g.setFont (EditorHelpers::getBoldFont (14.0f));
    g.fillPath (outlinePath);
    // Indices count from 0 and the label from 1, so index 0 reads "#1".
    g.drawText ("#" + juce::String (index + 1), editorView->getBounds().toFloat().reduced (5.0f), numberPlacement, true);
}

void editor_base::timerCallback()
{
    auto* nc = findParentComponentOfClass<NodeComponent>();

    // The colours and zoom wait until the editor sits inside a node; a later tick catches up.
    if (nc == nullptr)
        return;

    const auto colour = nc->getCustomColour();

    if (editorView != nullptr)
        editorView->setColour (0xff123532, colour);

    if (dragger != nullptr)
        dragger->setColour (1, colour);

    const auto scale = complex_ui_laf::getZoomFactor (this);

    // Zooming leaves the bounds unchanged, so no resize would be triggered; resized is called
    // directly to let the component lay itself out for the new scale. The factor is stored only
    // when there is a component, so a change seen without one is handled on a later tick.
    if (scale != lastScaleFactor && editorView != nullptr)
    {
        lastScaleFactor = scale;
        editorView->resized();
    }
}

juce::PopupMenu editor_base::createMenu()
{
    juce::PopupMenu m;
    m.setLookAndFeel (&popupLookAndFeel);

    auto* slot = getObject();

    if (slot == nullptr)
        return m;

    bool separated = false;

    for (const auto& e : ComplexDataSlotMenu (*slot).getEntries())
    {
        // The separator goes before the first entry whose id reaches editPropertiesId; the flag
        // stops the following ones from adding another.
        if (e.id >= ComplexDataSlotMenu::editPropertiesId && ! separated)
        {
            m.addSeparator();
            separated = true;
        }

        m.addItem (e.id, e.text, true, e.ticked);
    }

    return m;
}

void editor_base::buttonClicked (juce::Button*)
{
    createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&externalButton), createMenuCallback());
}

std::function<void (int)> editor_base::createMenuCallback()
{
    auto* slot = getObject();
    // The id of "Add new" is taken as the menu opens, to recognise that entry later. If it was 5
    // then and is 6 when the user picks it, the result 5 is turned into 6. With -1 no result is
    // treated as "Add new".
    const auto addId = slot != nullptr ? ComplexDataSlotMenu (*slot).getAddEntryId() : -1;

    return [safe = juce::WeakReference<editor_base> (this), addId] (int result) {
        auto* e = safe.get();

        if (e == nullptr)
            return;

        // The host may have gained or lost objects while the menu was open: "Add new" still adds.
        if (addId >= 0 && result == addId)
        {
            auto* s = e->getObject();
            result = s != nullptr ? ComplexDataSlotMenu (*s).getAddEntryId() : -1;

            if (result < 0)
                return;
        }

        e->handleMenuResult (result);
    };
}

// The menu reports 0 when it is dismissed. A binding choice does not touch the hosted component
// here: a newly bound object arrives through the follower.
void editor_base::handleMenuResult (int id)
{
    auto* slot = getObject();

    if (id == 0 || slot == nullptr)
        return;

    if (id == ComplexDataSlotMenu::editPropertiesId)
    {
        // The local pointer keeps the object alive during the call. Data that is no ring buffer
        // casts to null, which showProperties ignores.
        const auto data = slot->holdCurrentData();
        showProperties (dynamic_cast<norvo::SimpleRingBuffer*> (data.get()), &externalButton);
        return;
    }

    if (id == ComplexDataSlotMenu::showInBigPopupId)
    {
        showInBigPopup();
        return;
    }

    ComplexDataSlotMenu (*slot).choose (id);

    if (auto* nc = findParentComponentOfClass<NodeComponent>())
        nc->repaint();
}

void editor_base::SlotFollower::sourceHasChanged (norvo::ComplexDataUIBase*, norvo::ComplexDataUIBase* newSource)
{
    // The slot may bind on another thread and let go of the object there before the rebuild
    // runs on the message thread: the call counts it meanwhile (the slot holds it during this).
    juce::MessageManager::callAsync ([safe = juce::WeakReference<editor_base> (&owner), data = norvo::ComplexDataUIBase::Ptr (newSource)] {
        if (auto* e = safe.get())
        {
            // rebuildEditor reads currentData, so it has to be set first. With a null source the
            // rebuild does nothing and the last component stays visible.
            e->currentData = data;
            e->rebuildEditor();
        }
    });
}

void editor_base::showProperties (norvo::SimpleRingBuffer* rb, juce::Component* target)
{
    if (rb == nullptr || target == nullptr)
        return;

    auto* viewport = target->findParentComponentOfClass<norvo::ZoomableViewport>();
    const auto& maker = propertyEditorMaker();

    if (viewport == nullptr || ! maker)
        return;

    auto properties = rb->getPropertyObject();

    if (properties == nullptr)
        return;

    // The maker gets a copy of the values, so editing it changes nothing in the buffer until the
    // apply function runs. The object is counted and is released with the last var that refers to
    // it.
    auto* object = new juce::DynamicObject();

    for (const auto& id : properties->getPropertyList())
        object->setProperty (id, properties->getListedProperty (id));

    // Property objects that keep no list of their own still have a size to edit.
    for (const auto& id : { norvo::RingBufferKeys::BufferLength, norvo::RingBufferKeys::NumChannels })
        if (! object->hasProperty (id))
            object->setProperty (id, properties->getProperty (id));

    auto* editor = maker (juce::var (object), [properties] (const juce::var& value) {
        // An edited value that is not a JSON object is ignored; otherwise its properties are
        // written one after another in their order.
        if (auto* o = value.getDynamicObject())
            for (const auto& nv : o->getProperties())
                properties->setProperty (nv.name, nv.value);
    });

    if (editor == nullptr)
        return;

    editor->setSize (500, 400);
    viewport->showFloatingComponent (editor, viewport->getLocalArea (target, target->getLocalBounds()));
}

void editor_base::showInBigPopup()
{
    auto* viewport = findParentComponentOfClass<norvo::ZoomableViewport>();

    if (viewport == nullptr || getObject() == nullptr)
        return;

    // createTwin passes on the slot pointer, so the check above must come first. The twin sizes
    // itself as it is built and is then enlarged, for instance from 512 × 130 to 1024 × 260.
    // release gives up ownership as the viewport receives it.
    auto twin = createTwin();
    twin->setSize (getWidth() * 2, getHeight() * 2);
    viewport->showFloatingComponent (twin.release(), viewport->getLocalArea (this, getLocalBounds()));
}
} // namespace patchgraph::data::ui::pimpl
