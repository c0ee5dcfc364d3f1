/*
 * Keeps a sampler id and a list of sample names that travel to and from the layout object, and
 * shows columns handed to it side by side. Only the id is stored, so the sampler is looked up
 * again through the main controller's synth chain whenever it is held. The caller keeps the
 * returned job alive while using the module that samplerOf() casts from it. Adding a column or
 * resizing the panel lays out every column again.
 */
#include "panels/SampleMapBrowser.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/sampler/ModulatorSampler.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "panels/FloatingTile.h"
#include "engine/core/processors/HeldModules.h"
#include "panels/PanelIds.h"

namespace norvo
{
SampleMapBrowser::SampleMapBrowser (FloatingTile* parent) : FloatingTileContent (parent)
{
    // Without a parent tile or an enclosing script view, scriptProcessor stays null.
    if (auto* view = parent != nullptr ? parent->findParentComponentOfClass<ScriptContentComponent>() : nullptr)
        scriptProcessor = view->getModule();

    setDefaultPanelColour (ColourHolder::bgColour, juce::Colours::black.withAlpha ((juce::uint8) 0xf7));
    setDefaultPanelColour (ColourHolder::itemColour2, juce::Colour (0xff90ffb1));
}

SampleMapBrowser::~SampleMapBrowser()
{
    // Deletes the columns while the panel they are children of is still whole.
    columns.clear();
}

Processor* SampleMapBrowser::getScriptProcessor() const
{
    // The script's builder may delete the module on its own thread.
    return ModuleJobGate::peek (scriptProcessor);
}

juce::Identifier SampleMapBrowser::getPanelTypeId() const
{
    return PanelIds::SampleMapBrowser;
}

juce::var SampleMapBrowser::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    juce::Array<juce::var> names;

    for (const auto& s : sampleList)
        names.add (s);

    storePropertyInObject (object, SamplerId, samplerId);
    storePropertyInObject (object, SampleList, names);
    return object;
}

void SampleMapBrowser::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    samplerId = getPropertyWithDefault (object, SamplerId).toString();
    sampleList.clear();

    // The local var keeps the array alive, as getArray() only points into it.
    const auto listValue = getPropertyWithDefault (object, SampleList);

    if (const auto* names = listValue.getArray())
        for (const auto& n : *names)
            sampleList.add (n.toString());
}

juce::var SampleMapBrowser::getDefaultProperty (int index) const
{
    switch (index)
    {
        case SamplerId: return juce::String();
        case SampleList: return juce::Array<juce::var>();
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::Identifier SampleMapBrowser::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case SamplerId: return PanelIds::SamplerId;
        case SampleList: return PanelIds::SampleList;
        default: return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

ModuleJobGate::ScopedJob SampleMapBrowser::holdSampler() const
{
    auto* mc = getMainController();
    return holdModuleWithId (mc != nullptr ? mc->getMainSynthChain() : nullptr, samplerId);
}

ModulatorSampler* SampleMapBrowser::samplerOf (const ModuleJobGate::ScopedJob& job)
{
    return dynamic_cast<ModulatorSampler*> (job.getModule());
}

// Takes ownership of the column; a null one is ignored and leaves the layout as it is.
void SampleMapBrowser::addColumn (std::unique_ptr<juce::Component> column)
{
    if (column == nullptr)
        return;

    addAndMakeVisible (*column);
    columns.add (column.release());
    resized();
}

void SampleMapBrowser::resized()
{
    // Without columns the division below would be by zero.
    if (columns.isEmpty())
        return;

    // Whole pixels only: a width of 400 with three columns gives slots of 133, so columns 127 wide
    // start at 3, 136 and 269, and the spare pixel stays at the right.
    const auto a = getWidth() / columns.size();

    for (int i = 0; i < columns.size(); ++i)
        columns[i]->setBounds (3 + i * a, 3, juce::jmax (a - 6, 0), juce::jmax (getHeight() - 6, 0));
}
} // namespace norvo
