/*
 * Turns the index of a panel into an overlay component for the connected MIDI player. getEntries()
 * is the one table behind the names, the index check and the creation, so a position means the
 * same overlay in all three. createContentComponent() looks up the id, has the factory build the
 * overlay and then hands it the panel's font and colours. The drop overlay also gets a
 * PoolItemSource, which resolves dragged pool entries, and a scripted drawing when a script look
 * exists.
 */
#include "panels/midi/MidiOverlayPanel.h"

#include "engine/core/controller/MainController.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/PoolHelpers.h"
#include "engine/resources/ResourceHost.h"
#include "engine/resources/SharedPoolBase.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "panels/PanelIds.h"
#include "panels/midi/MidiLooper.h"
#include "panels/midi/SimpleCCViewer.h"
#include "panels/midi/SimpleMidiViewer.h"
#include "ui/toolkit/panels/MidiFileDragAndDropper.h"
#include "ui/toolkit/panels/PanelColourIds.h"

namespace norvo
{
namespace
{
// The MIDI-file pools of the instance, for entries dragged from the pool tables.
class PoolItemSource : public MidiFileDragAndDropper::ItemSource
{
public:
    // The cast gives null for a null controller and for one that is not a ResourceHost; the
    // methods that use the host check for that.
    explicit PoolItemSource (MainController* mc) : host (dynamic_cast<ResourceHost*> (mc)) {}

    bool isMidiItem (const juce::var& description) override
    {
        const PoolHelpers::Reference ref (description);

        if (ref.mode == PoolHelpers::Reference::Invalid || ref.type != FileHandlerBase::MidiFiles)
            return false;

        // Only an absolute path is checked on disk here. Any other valid MIDI reference is
        // accepted by its type, and loadItem() finds out whether the pool can deliver it.
        return ref.mode != PoolHelpers::Reference::AbsoluteFile || ref.file.existsAsFile();
    }

    // Writes the two output arguments only after every check has passed, so a failed load leaves
    // the caller's values as they were.
    juce::Result loadItem (const juce::var& description, juce::MidiFile& result, juce::String& reference) override
    {
        const PoolHelpers::Reference ref (description);
        const auto fail = [&ref] { return juce::Result::fail ("The MIDI file " + ref.reference.quoted() + " is not in the pool"); };

        if (host == nullptr || ! isMidiItem (description))
            return fail();

        auto* handler = getFileHandlerForReference (*host, ref.reference);
        auto* pools = handler != nullptr ? handler->getPoolCollection() : nullptr;

        if (pools == nullptr)
            return fail();

        const auto entry = pools->getMidiFilePool().loadFromReference (ref, PoolHelpers::FindOrLoadWeak);
        auto* data = entry ? entry.getData() : nullptr;

        // A pool file without tracks counts as a failure too, as it holds nothing to play.
        if (data == nullptr || data->getData().getNumTracks() == 0)
            return fail();

        // Copied while the pool entry is still in scope, because the data pointer was obtained
        // from it.
        result = data->getData();
        reference = ref.reference;
        return juce::Result::ok();
    }

    // Returns an empty File when there is no host or no project handler.
    juce::File getMidiFolder() override
    {
        auto* handler = host != nullptr ? host->getProjectFileHandler() : nullptr;
        return handler != nullptr ? handler->getSubDirectory (FileHandlerBase::MidiFiles) : juce::File();
    }

private:
    // Not owned, so the controller has to outlive this source.
    ResourceHost* host;
};

template <class OverlayType>
MidiPlayerBaseType* make (MidiPlayer* p)
{
    return OverlayType::create (p);
}

// Returns a raw pointer that the caller must take over; MidiOverlayFactory::create() wraps it at
// once. Without a player the source has no host, and each pool item then fails to load.
MidiPlayerBaseType* makeDropper (MidiPlayer* p)
{
    auto* d = new MidiFileDragAndDropper (p);
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    d->setItemSource (std::make_unique<PoolItemSource> (mc));

    // The script's look draws the dropper when it defines "drawMidiDropper".
    if (mc != nullptr && mc->getScriptLookAndFeel() != nullptr)
        d->setDrawing (std::make_unique<ScriptingObjects::Laf> (mc));

    return d;
}
} // namespace

const juce::Array<MidiOverlayFactory::Entry>& MidiOverlayFactory::getEntries()
{
    // Built once, on the first call. The panel's index refers to this order, so a new overlay
    // belongs at the end: inserting one earlier would make existing indexes open a different
    // overlay.
    static const juce::Array<Entry> entries = [] {
        juce::Array<Entry> e;
        e.add ({ "Drag 'n Drop", makeDropper });
        e.add ({ "Midi Viewer", make<SimpleMidiViewer> });
        e.add ({ "Looper", make<MidiLooper> });
        e.add ({ "CC Viewer", make<SimpleCCViewer> });
        return e;
    }();
    return entries;
}

juce::StringArray MidiOverlayFactory::getIds()
{
    juce::StringArray ids;

    for (const auto& e : getEntries())
        ids.add (e.id.toString());

    return ids;
}

std::unique_ptr<MidiPlayerBaseType> MidiOverlayFactory::create (const juce::String& id, MidiPlayer* player)
{
    for (const auto& e : getEntries())
        if (e.id.toString() == id)
            return std::unique_ptr<MidiPlayerBaseType> (e.create (player));

    return nullptr;
}

MidiOverlayPanel::MidiOverlayPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
{
    // createContentComponent() passes these on, so they replace the defaults an overlay sets in
    // its own constructor.
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0x25000000));
    setDefaultPanelColour (ColourHolder::textColour, juce::Colour (0xFFFFFFFF));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xFF888888));
    setDefaultPanelColour (ColourHolder::itemColour2, juce::Colour (0xFF444444));
    setDefaultPanelColour (ColourHolder::itemColour3, juce::Colour (0xFFFFFFFF));
}

juce::Identifier MidiOverlayPanel::getPanelTypeId() const
{
    return PanelIds::MidiOverlayPanel;
}

juce::Identifier MidiOverlayPanel::getProcessorTypeId() const
{
    return MidiTypeIds::MidiPlayer;
}

MidiPlayerBaseType* MidiOverlayPanel::getOverlay() const
{
    // The content is held as a Component, so this casts across to the other base of the overlay.
    // It gives null while the panel has no content.
    return dynamic_cast<MidiPlayerBaseType*> (getContentComponent());
}

int MidiOverlayPanel::getHeightHint() const
{
    auto* o = getOverlay();
    return o != nullptr ? o->getPreferredHeight() : 0;
}

juce::StringArray MidiOverlayPanel::fillModuleList()
{
    return getIdsOfModules<MidiPlayer>();
}

std::unique_ptr<juce::Component> MidiOverlayPanel::createContentComponent (int index)
{
    auto* player = dynamic_cast<MidiPlayer*> (getConnectedProcessor());
    const auto ids = MidiOverlayFactory::getIds();

    // An index of -1 and one past the end both leave the panel empty; with four entries, 3 is the
    // last that gives an overlay.
    if (player == nullptr || ! juce::isPositiveAndBelow (index, ids.size()))
        return nullptr;

    auto overlay = MidiOverlayFactory::create (ids[index], player);
    // Points to the same object as the overlay pointer, through its other base. The unique_ptr
    // still owns it, so the early return below deletes it.
    auto* c = dynamic_cast<juce::Component*> (overlay.get());

    if (c == nullptr)
        return nullptr;

    overlay->setFont (getFont());
    c->setColour (PanelColourIds::bgColour, getStyleColour (ColourHolder::bgColour));
    c->setColour (PanelColourIds::itemColour1, getStyleColour (ColourHolder::itemColour1));
    c->setColour (PanelColourIds::itemColour2, getStyleColour (ColourHolder::itemColour2));
    c->setColour (PanelColourIds::textColour, getStyleColour (ColourHolder::textColour));
    c->setColour (PanelColourIds::itemColour3, getStyleColour (ColourHolder::itemColour3));

    // Ownership moves from one base pointer to the other. Without the release, both unique_ptrs
    // would delete the same object.
    overlay.release();
    return std::unique_ptr<juce::Component> (c);
}
} // namespace norvo
