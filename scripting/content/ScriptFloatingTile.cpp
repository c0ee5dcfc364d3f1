/*
 * Gathers a tile's type, font, colours and JSON settings into one description object, from which
 * its panel is built. A property change is written into the description under descriptionLock and
 * only then passed to the base class, so whoever reacts to it finds the new content.
 * setContentData instead swaps in a checked copy of a whole description and then sets the type
 * property to announce it. Readers get a clone, never the object that later changes write to.
 */
#include "scripting/content/ScriptFloatingTile.h"

#include "engine/core/util/CheckedClone.h"
#include "base/CheckedJson.h"
#include "scripting/content/ComponentMethods.h"
#include "scripting/api/WholeWalk.h"

namespace norvo::ScriptingApi
{
using namespace ComponentMethods;

Content::ScriptFloatingTile::ScriptFloatingTile (Content& owner, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, componentName, x, y)
{
    namespace K = ContentKeys;
    priorityProperties.add (K::ContentType);

    setDefaultProperty (K::itemColour3, 0);
    setDefaultProperty (K::width, 200);
    setDefaultProperty (K::height, 100);
    setDefaultProperty (K::saveInPreset, false);
    setDefaultProperty (K::updateAfterInit, true);
    setDefaultProperty (K::ContentType, "Empty");
    setDefaultProperty (K::Font, "Default");
    setDefaultProperty (K::FontSize, 14.0);
    setDefaultProperty (K::Data, "{\n}");

    // Inside a constructor a virtual call goes to this class's own version, so the tile's list is
    // the one added here.
    deactivateDefaultProperties();

    addMethod (*this, "setContentData", [] (ScriptFloatingTile& t, const Args& a) { t.setContentData (arg (a, 0)); return juce::var(); });

    initConnectionsFromTree();
}

Content::ScriptFloatingTile::~ScriptFloatingTile() = default;

const juce::StringArray& Content::ScriptFloatingTile::getPanelTypeNames()
{
    static const juce::StringArray names { "Empty", "PresetBrowser", "AboutPagePanel", "Keyboard", "PerformanceLabel", "MidiOverlayPanel",
                                           "ActivityLed", "CustomSettings", "MidiSources", "MidiChannelList", "TooltipPanel", "MidiLearnPanel",
                                           "FrontendMacroPanel", "Plotter", "AudioAnalyser", "Waveform", "FilterDisplay", "DraggableFilterPanel",
                                           "WavetableWaterfall", "MPEPanel", "AHDSRGraph", "MarkdownPanel", "MatrixPeakMeter" };
    return names;
}

const juce::Array<juce::Identifier>& Content::ScriptFloatingTile::getDeactivatedPropertyIds()
{
    namespace K = ContentKeys;
    static const juce::Array<juce::Identifier> ids { K::saveInPreset, K::macroControl, K::isPluginParameter, K::min, K::max,
                                                     K::defaultValue, K::pluginParameterName, K::text, K::tooltip, K::useUndoManager,
                                                     K::processorId, K::parameterId, K::isMetaParameter, K::linkedTo, K::automationID };
    return ids;
}

void Content::ScriptFloatingTile::deactivateDefaultProperties()
{
    // Adds to what the list already holds and skips duplicates, so running it more than once does
    // no harm.
    for (const auto& id : getDeactivatedPropertyIds())
        deactivatedProperties.addIfNotAlreadyThere (id);
}

juce::StringArray Content::ScriptFloatingTile::getOptionsFor (const juce::Identifier& id) const
{
    if (id == ContentKeys::ContentType)
        return getPanelTypeNames();

    if (id == ContentKeys::Font)
    {
        auto fonts = withCustomFontNames ({ "Default", "Oxygen", "Source Code Pro" });
        fonts.addArray (juce::Font::findAllTypefaceNames());
        return fonts;
    }

    return ScriptComponent::getOptionsFor (id);
}

juce::DynamicObject& Content::ScriptFloatingTile::getDescriptionObject()
{
    // setContentData can leave a value that is no object, such as a number. It is dropped here,
    // because only an object can take properties. The returned reference is good only while the
    // caller holds the lock, as setContentData may swap the object out.
    if (contentData.getDynamicObject() == nullptr)
        contentData = juce::var (new juce::DynamicObject());

    return *contentData.getDynamicObject();
}

void Content::ScriptFloatingTile::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue)
{
    namespace K = ContentKeys;
    const bool isColour = id == K::bgColour || id == K::textColour || id == K::itemColour || id == K::itemColour2 || id == K::itemColour3;

    if (id == K::Data)
    {
        // Parsed outside the lock; a text that is no JSON object changes nothing.
        juce::var parsed;
        juce::String error;

        if (parseCheckedJson (newValue.toString(), parsed, error) == JsonFailure::none)
        {
            if (auto* settings = parsed.getDynamicObject())
            {
                const std::lock_guard<std::mutex> sl (descriptionLock);
                auto& description = getDescriptionObject();

                // Merged key by key, not replaced: a description with a Type that receives {"a":
                // 1} keeps its Type and gains a. A key missing from the new text stays as it was.
                for (const auto& p : settings->getProperties())
                    description.setProperty (p.name, p.value);
            }
        }
    }
    else if (id == K::ContentType || id == K::Font || id == K::FontSize || isColour)
    {
        const std::lock_guard<std::mutex> sl (descriptionLock);
        auto& description = getDescriptionObject();

        if (id == K::ContentType)
        {
            description.setProperty (K::Type, newValue.toString());
        }
        else if (isColour)
        {
            auto colours = description.getProperty (K::ColourData);

            if (colours.getDynamicObject() == nullptr)
            {
                // The description and this local var refer to the same object, so the colour set
                // below lands in the description although the object was stored first.
                colours = juce::var (new juce::DynamicObject());
                description.setProperty (K::ColourData, colours);
            }

            // The first item colour is stored under the key itemColour1, while the other colours
            // keep their property names.
            colours.getDynamicObject()->setProperty (id == K::itemColour ? K::itemColour1 : id, newValue);
        }
        else
        {
            description.setProperty (id, newValue);
        }
    }

    // Called with the lock released. A std::mutex can't be taken twice by one thread, so a
    // listener that called getContentData during the change would otherwise block for good.
    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue);
}

void Content::ScriptFloatingTile::setContentData (const juce::var& description)
{
    // A copy: the script keeps its object and may change it while a view reads the description;
    // the dialog's values, which another thread writes, are read in a copy taken in their order.
    juce::var copy;

    if (const auto r = cloneChecked (forWholeWalk (description), copy, "the layout"); r.failed())
    {
        if (auto* c = getContent())
            c->reportScriptError (getName().toString() + ": " + r.getErrorMessage());

        return;
    }

    // Both are read before the swap, since copy holds the old description afterwards.
    const bool isObject = copy.getDynamicObject() != nullptr;
    const auto type = copy.getProperty (ContentKeys::Type, {});

    {
        const std::lock_guard<std::mutex> sl (descriptionLock);
        // Only the swap is done under the lock. The old description is released when copy goes out
        // of scope, after the lock is free.
        std::swap (contentData, copy);
    }

    if (isObject)
    {
        // Through an empty type the same type is a change too, so the view builds the panel again.
        setScriptObjectProperty (ContentKeys::ContentType, juce::String(), juce::dontSendNotification);
        // Only this second step notifies, so the passing empty type is not announced.
        setScriptObjectProperty (ContentKeys::ContentType, type, juce::sendNotification);
    }
}

juce::var Content::ScriptFloatingTile::getContentData() const
{
    // Only checked copies and checked JSON objects go into the description, so it is a tree no
    // deeper than a JSON text may nest and copies in one pass.
    const std::lock_guard<std::mutex> sl (descriptionLock);
    // Cloned under the lock because property changes edit the object in place; a shared reference
    // would change in the reader's hands.
    return contentData.clone();
}
} // namespace norvo::ScriptingApi
