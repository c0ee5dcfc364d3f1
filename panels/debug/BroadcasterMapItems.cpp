/*
 * Implements the small bodies that show a component, a value, an array or a module parameter and
 * light up when it changes. The live ones follow one pattern: a timer tick compares the current
 * state with the one last shown, sets a level to 1 on a change, lets it fade over later ticks and
 * repaints only while something moves. Property values and live arrays are read under the script
 * lock and a busy lock leaves the old values on show, while modules are reached through a job that
 * holds them during the read. The create functions return null for a value that does not fit, so
 * the caller can leave the body out.
 */
#include "panels/debug/BroadcasterMapItems.h"

#include "base/SaturatingCast.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/ScriptLockedRead.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/data/ComplexDataFactory.h"
#include "engine/data/DataObjectsRead.h"
#include "engine/data/EditorRegistry.h"
#include "patchgraph/core/ExternalData.h"
#include "norvoscript/DebugInformation.h"
#include "norvoscript/DebugableObjectBase.h"
#include "panels/FloatingTile.h"
#include "engine/core/processors/HeldModules.h"
#include "scripting/content/ScriptingApiContent.h"
#include "panels/JSONEditor.h"

#include <optional>

namespace norvo
{
namespace
{
juce::Font titleFont()
{
    return juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f);
}

juce::Font codeFont()
{
    return juce::Font (CompiledTypefaces::getCodeRegular()).withHeight (14.0f);
}

juce::Colour white (juce::uint8 alpha)
{
    return juce::Colours::white.withAlpha (alpha);
}

// Walks from component to content to controller to updater and gives null as soon as a link is
// missing. It runs in base class initialisers, before any body could check its component itself.
PooledUIUpdater* updaterOf (ScriptingApi::Content::ScriptComponent* c)
{
    auto* content = c != nullptr ? c->getContent() : nullptr;
    auto* mc = content != nullptr ? content->getMainController() : nullptr;
    return mc != nullptr ? mc->getGlobalUIUpdater() : nullptr;
}

// Colours come as numbers (0xAARRGGBB) or as texts of such numbers.
juce::Colour colourOf (const juce::var& v)
{
    if (v.isString())
    {
        // Parsed as 64 bits because an opaque colour is too large for a signed 32-bit number:
        // "0xFF00FF00" and "4278255360" both end as 0xFF00FF00. The cast keeps the low 32 bits, so
        // "-1" becomes 0xFFFFFFFF.
        const auto t = v.toString().trim();
        return juce::Colour ((juce::uint32) (t.startsWithIgnoreCase ("0x") ? t.getHexValue64() : t.getLargeIntValue()));
    }

    return juce::Colour (saturatingColour (v));
}

// The fade of a lit body: one step down, not below 0. Whether it moved.
bool fade (float& level)
{
    const auto next = juce::jmax (0.0f, level - MapItemWithScriptComponentConnection::fadePerTick);
    // False once the level rests at 0, which is what lets an idle body stop repainting.
    const auto changed = next != level;
    level = next;
    return changed;
}
} // namespace

//==============================================================================
MapItemWithScriptComponentConnection::MapItemWithScriptComponentConnection (ScriptingApi::Content::ScriptComponent* c, int width, int height)
    : SimpleTimer (updaterOf (c)), preferredWidth (width), preferredHeight (height), component (c)
{
    // The default for bodies that draw themselves; ComponentPropertyMapItem sets a direction of
    // its own afterwards, as it has rows.
    direction = none;
    stretch = true;
    setSize (width, height);
}

MapItemWithScriptComponentConnection::~MapItemWithScriptComponentConnection() = default;

juce::String MapItemWithScriptComponentConnection::getComponentText() const
{
    auto* c = getComponent();
    return c != nullptr ? c->getScriptObjectProperty ("text").toString() : juce::String();
}

//==============================================================================
SimpleVarBody::SimpleVarBody (const juce::var& v, const MainController* instance) : value (v), text (textOf (v)), scriptInstance (instance)
{
    stretch = true;
    setSize (128, 32);
}

// Script objects with a debug value show that value; anything else, including a value that holds
// no object, shows the var's own text.
juce::String SimpleVarBody::textOf (const juce::var& v)
{
    if (auto* d = dynamic_cast<DebugableObjectBase*> (v.getObject()))
        return d->getDebugValue();

    return v.toString();
}

void SimpleVarBody::paint (juce::Graphics& g)
{
    g.setFont (titleFont());
    g.setColour (white (0x80));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

void SimpleVarBody::mouseDown (const juce::MouseEvent&)
{
    // Only arrays and plain dynamic objects have contents to open; a click on a number, a text or
    // another kind of script object does nothing.
    if (! (value.isArray() || value.getDynamicObject() != nullptr))
        return;

    const auto copy = getViewerCopy();

    // A void copy or a body outside a floating tile opens no popup, so a click may have no visible
    // effect.
    if (auto* tile = findParentComponentOfClass<FloatingTile>(); tile != nullptr && ! copy.isVoid())
    {
        auto viewer = std::make_unique<JSONEditor> (copy);
        viewer->setName ("JSON Viewer");
        viewer->setSize (600, 400);
        // release() gives the viewer away, so the unique_ptr no longer deletes it. The point is
        // the middle of the lower edge: 64, 32 for a body of 128 x 32.
        tile->showComponentAsPopup (viewer.release(), this, { getWidth() / 2, getHeight() });
    }
}

juce::var SimpleVarBody::getViewerCopy()
{
    return viewerCopy.read (scriptInstance, [this] { return createDisplayCopy (value); });
}

//==============================================================================
LiveUpdateVarBody::LiveUpdateVarBody (PooledUIUpdater* u, const juce::Identifier& l, Getter g)
    : SimpleVarBody ({}), SimpleTimer (u), label (l), getter (std::move (g)), displayMode (getDisplayModeFor (l))
{
    text = {};
    // No value has been read yet, so this size covers the label alone; the first tick that brings
    // a longer text widens the body.
    setSize (getPreferredWidth(), getPreferredHeight());
}

// The colour test takes any id containing the word in either case, such as "itemColour", while the
// switch names must match exactly: "visible" gets a circle, "Visible" is shown as text.
LiveUpdateVarBody::DisplayMode LiveUpdateVarBody::getDisplayModeFor (const juce::Identifier& id)
{
    const auto s = id.toString();

    if (s.containsIgnoreCase ("colour"))
        return ColourDot;

    if (s == "visible" || s == "enabled" || s == "on")
        return Check;

    return Text;
}

// Only the Text mode puts the value in the label, for example "width: 120"; the other modes show
// it in the circle, so their label, and with it the preferred width, stays the same.
juce::String LiveUpdateVarBody::getLabelText() const
{
    auto s = label.isValid() ? label.toString() + ": " : juce::String();
    return displayMode == Text ? s + text : s;
}

int LiveUpdateVarBody::getPreferredWidth() const
{
    return juce::roundToInt (codeFont().getStringWidthFloat (getLabelText())) + 35;
}

void LiveUpdateVarBody::timerCallback()
{
    bool needsRepaint = false;
    juce::var current;

    // A getter that returns false could not read the value. Taking the old value instead makes the
    // comparison below see no change, where the void left in current would be shown as a new
    // value. A body without a getter does compare with void.
    if (getter != nullptr && ! getter (current))
        current = value;

    // The type counts too, so a change from 1 to 1.0 or from 1 to "1" lights the body up.
    if (! current.equalsWithSameType (value))
    {
        flash = 1.0f;
        needsRepaint = true;
        value = current;

        // The text carries the state for paint: the circle is filled when it equals "true". For a
        // colour it is just a marker, as paint takes the colour from value.
        if (displayMode == Check)
            text = (bool) value ? "true" : "";
        else if (displayMode == ColourDot)
            text = "colour";
        else
            text = textOf (value);

        // The width only grows. A shorter text keeps the room it has, which spares the whole map a
        // new layout each time a number loses a digit.
        if (getPreferredWidth() > getWidth())
        {
            // the body grew: the outermost body lays its children out again
            juce::Component* top = this;

            // Goes on to the last match instead of stopping at the first. In the map the path
            // leads from the row through its property item and the column to the map's content,
            // and growth has to reach that level to move the neighbouring columns.
            for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
                if (dynamic_cast<ComponentWithPreferredSize*> (p) != nullptr)
                    top = p;

            // Cannot be null: top is either this body or a parent that passed the same cast in the
            // loop.
            auto* body = dynamic_cast<ComponentWithPreferredSize*> (top);
            const auto w = body->getPreferredWidth();
            const auto h = body->getPreferredHeight();

            // setSize with an unchanged size does not call resized, so the layout is started by
            // hand when the growth fits into the size the outermost body already has.
            if (top->getWidth() == w && top->getHeight() == h)
                top->resized();
            else
                top->setSize (w, h);
        }
    }

    // fade must stand first: with the operands swapped, a needed repaint would short-circuit it
    // and the level would not fall in that tick. A new flash therefore drops by one step in the
    // tick that sets it.
    needsRepaint = fade (flash) || needsRepaint;

    if (needsRepaint)
        repaint();
}

void LiveUpdateVarBody::paint (juce::Graphics& g)
{
    // Runs from 0.5 when idle to 1.0 right after a change, so an idle row is dimmed but readable.
    const auto a = juce::jlimit (0.0f, 1.0f, 0.5f + 0.5f * flash);
    const auto r = getLocalBounds().toFloat().reduced (6.0f, 8.0f);

    g.setColour (juce::Colours::black.withAlpha (0.7f * a));
    g.fillRoundedRectangle (r, r.getHeight() / 2.0f);

    const auto c = juce::Colours::white.withAlpha (a);
    g.setColour (c);
    g.setFont (codeFont());
    g.drawText (getLabelText(), juce::Rectangle<float> (r.getX() + 18.0f, r.getY() + 12.0f, r.getWidth() - 24.0f, r.getHeight() - 8.0f),
                juce::Justification::left, true);

    if (displayMode == Text)
        return;

    // The shorter side gives the diameter, which keeps the circle round and inside the right end
    // of the bar.
    const auto m = juce::jmin (r.getWidth(), r.getHeight());
    const auto circle = juce::Rectangle<float> (r.getRight() - m, r.getY(), m, m).reduced (1.0f);
    g.drawEllipse (circle, 1.0f);

    if (displayMode == Check)
    {
        if (text == "true")
            g.fillEllipse (circle.reduced (2.0f));
    }
    else
    {
        g.setColour (colourOf (value));
        g.fillEllipse (circle.reduced (1.0f));
    }
}

//==============================================================================
ComponentPropertyMapItem::ComponentPropertyMapItem (ScriptingApi::Content::ScriptComponent* c, const juce::StringArray& propertyIds)
    : MapItemWithScriptComponentConnection (c, 180, 24)
{
    direction = vertical;
    topMargin = marginTop;
    bottomMargin = leftMargin = rightMargin = margin;

    for (const auto& id : propertyIds)
    {
        const juce::Identifier property (id);
        // The getter keeps a Ptr of its own to the component, so it does not depend on this item's
        // reference when the row ticks.
        auto* row = rows.add (new LiveUpdateVarBody (updaterOf (c), property, [held = ScriptingApi::Content::ScriptComponent::Ptr (c), property] (juce::var& v) {
            auto* sc = held.get();

            // Returning true with a void reports a successful read of nothing, unlike the false of
            // a busy lock, which would keep the old value on show.
            if (sc == nullptr)
            {
                v = juce::var();
                return true;
            }

            // The script sets properties under its lock: a busy lock skips this tick.
            auto* content = sc->getContent();
            // The result goes straight back to the row's tick: false means the lambda did not run
            // and v was not filled.
            return readUnderScriptLock (content != nullptr ? content->getMainController() : nullptr,
                                        [&] { v = sc->getScriptObjectProperty (property); });
        }));

        addChildWithPreferredSize (*this, row);
    }

    // The size given to the base was set before there were rows; this one takes them and the
    // margins into account.
    setSize (getPreferredWidth(), getPreferredHeight());
}

void ComponentPropertyMapItem::resized()
{
    layoutChildren (*this);
}

void ComponentPropertyMapItem::paint (juce::Graphics& g)
{
    // Without a component only the title is left out; the rows are children and paint themselves.
    if (auto* c = getComponent())
    {
        g.setFont (titleFont());
        g.setColour (white (0xb2));
        g.drawText (c->getName().toString(), getLocalBounds().removeFromTop (juce::jmin (getHeight(), 28)), juce::Justification::centred, true);
    }
}

//==============================================================================
ComponentValueDisplay::ComponentValueDisplay (ScriptingApi::Content::ScriptComponent* c) : MapItemWithScriptComponentConnection (c, 170, 52) {}

float ComponentValueDisplay::getMeterFillWidth (float v)
{
    // A value of 0 or less still shows the smallest bar and one of 1 or more fills the meter. The
    // jmin is outermost, so the bar cannot leave the frame whatever the value is.
    return juce::jmin (meterInnerWidth, juce::jmax (meterMinimumWidth, meterInnerWidth * v));
}

juce::Rectangle<float> ComponentValueDisplay::getMeterArea() const
{
    // At the default 170 x 52 the inner area is 154 x 36 from 8, 8. The strip of 50 starts at x =
    // 112, and the meter of 45 x 14 is centred in it at 114.5, 19. paint cuts the same 50 pixels
    // off the text area, so the two numbers must change together.
    const auto inner = getLocalBounds().toFloat().reduced (8.0f);
    const auto m = juce::jmin (inner.getWidth(), 50.0f);
    const auto left = inner.getRight() - m;
    return { left + (m - 45.0f) / 2.0f, 8.0f + (inner.getHeight() - 14.0f) / 2.0f, 45.0f, 14.0f };
}

juce::Rectangle<float> ComponentValueDisplay::getMeterFillArea() const
{
    const auto meter = getMeterArea();
    // Leaves 3 pixels free around the bar: 3 + 8 + 3 is the meter's height of 14.
    return { meter.getX() + 3.0f, meter.getY() + 3.0f, getMeterFillWidth (lastValue), 8.0f };
}

void ComponentValueDisplay::timerCallback()
{
    auto* c = getComponent();
    // A missing component counts as 0, so the meter drops to its smallest bar and flashes once if
    // it showed another value.
    const auto v = c != nullptr ? c->getValueAsFloat() : 0.0f;
    bool needsRepaint = false;

    if (v != lastValue)
    {
        lastValue = v;
        flash = 1.0f;
        needsRepaint = true;
    }

    // As in the property rows, fade is called first so that the level falls in a tick with a new
    // value as well.
    if (fade (flash) || needsRepaint)
        repaint();
}

void ComponentValueDisplay::paint (juce::Graphics& g)
{
    auto* c = getComponent();

    if (c == nullptr)
        return;

    const auto inner = getLocalBounds().reduced (8);
    auto left = inner.withTrimmedRight (juce::jmin (inner.getWidth(), 50));

    g.setFont (titleFont());
    g.setColour (white (0xcc));
    // removeFromTop also shrinks left, so the object name below gets the remaining lower half;
    // drawing the two texts in the other order would swap their places.
    g.drawText (getComponentText(), left.removeFromTop (left.getHeight() / 2), juce::Justification::left, true);

    g.setFont (codeFont());
    g.setColour (white (0x4c));
    g.drawText (c->getObjectName().toString(), left, juce::Justification::left, true);

    g.setColour (juce::Colours::white.withAlpha (0.2f + 0.8f * flash));
    g.drawRoundedRectangle (getMeterArea(), 7.0f, 1.0f);
    g.fillRoundedRectangle (getMeterFillArea(), 4.0f);
}

//==============================================================================
RadioButtonItem::RadioButtonItem (ScriptingApi::Content::ScriptComponent* c)
    : MapItemWithScriptComponentConnection (c, 100, 28), text (getComponentText())
{
}

// Follows the on state only. The text is read once, at construction, so a later change of the
// component's text does not reach this body.
void RadioButtonItem::timerCallback()
{
    auto* c = getComponent();
    const auto nowOn = c != nullptr && (bool) c->getValue();

    if (nowOn != on)
    {
        on = nowOn;
        repaint();
    }
}

void RadioButtonItem::paint (juce::Graphics& g)
{
    g.setColour (white (on ? 0xcc : 0x66));
    // The circle is centred in a square at the left: at 100 x 28 the square is 28 wide, the circle
    // of 8 sits at 10, 10 and the text starts at 28.
    const auto s = juce::jmin (getWidth(), getHeight());
    const auto circle = juce::Rectangle<float> ((float) (s - 8) / 2.0f, (float) (getHeight() - 8) / 2.0f, 8.0f, 8.0f);
    g.drawEllipse (circle, 1.0f);

    if (on)
        g.fillEllipse (circle.reduced (2.0f));

    g.setFont (titleFont());
    g.drawText (text, getLocalBounds().withTrimmedLeft (s), juce::Justification::left, true);
}

//==============================================================================
RefreshBlinkComponent::RefreshBlinkComponent (ScriptingApi::Content::ScriptComponent* c, const juce::String& name, RefreshTime* t)
    : MapItemWithScriptComponentConnection (c, juce::roundToInt (codeFont().getStringWidthFloat (name)) + 50, 32),
      modeName (name),
      time (t),
      lastSeen (t != nullptr ? t->lastRefreshTime.load() : 0)
{
}

// Expects exactly three elements in a fixed order: the component, the refresh time object, the
// name to draw. A wrong count or a missing component gives null, while a second element of another
// type is accepted and gives a body that does not blink.
std::unique_ptr<RefreshBlinkComponent> RefreshBlinkComponent::create (const juce::var& v)
{
    auto* a = v.getArray();

    if (a == nullptr || a->size() != 3)
        return nullptr;

    auto* c = dynamic_cast<ScriptingApi::Content::ScriptComponent*> (a->getReference (0).getObject());

    if (c == nullptr)
        return nullptr;

    return std::make_unique<RefreshBlinkComponent> (c, a->getReference (2).toString(), dynamic_cast<RefreshTime*> (a->getReference (1).getObject()));
}

void RefreshBlinkComponent::timerCallback()
{
    // Without a time object this equals lastSeen, so only the fade can run. lastSeen starts at the
    // time found at construction, so a refresh from before the map was opened does not blink.
    const auto now = time != nullptr ? time->lastRefreshTime.load() : lastSeen;

    // Several refreshes between two ticks give one blink. The fade is in the other branch, so the
    // highlight is painted at full strength for one tick before it falls.
    if (now != lastSeen)
    {
        lastSeen = now;
        highlight = 1.0f;
        repaint();
    }
    else if (fade (highlight))
    {
        repaint();
    }
}

void RefreshBlinkComponent::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat().reduced (10.0f);
    // Takes the circle's square out of area, so the name drawn later starts to the right of it: at
    // a height of 32 the reduced area is 12 high and the circle 12 wide.
    const auto circle = area.removeFromLeft (juce::jmin (area.getWidth(), area.getHeight()));

    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.drawEllipse (circle, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (highlight));
    g.fillEllipse (circle.reduced (3.0f));

    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.setFont (codeFont());
    g.drawText (modeName, area.withTrimmedLeft (5.0f), juce::Justification::centredLeft, false);
}

//==============================================================================
PrimitiveArrayDisplay::PrimitiveArrayDisplay (MainController* m, PooledUIUpdater* pooledUpdater, const juce::var& liveArray)
    : SimpleVarBody (liveArray, m), SimpleTimer (pooledUpdater), mc (m)
{
    const auto font = codeFont();
    float widest = 0.0f;

    // With a busy lock the list stays empty, the size comes from the name and margins alone, and
    // the values arrive with a later tick.
    if (copyLiveArray (shownValues))
        for (const auto& v : shownValues)
            widest = juce::jmax (widest, font.getStringWidthFloat (textOf (v)));

    // The 16 matches the 8 pixels that paint leaves free above and below the lines. The 80 added
    // to the width makes room for the side margins and for the index text, which is not measured.
    preferredHeight = juce::roundToInt ((float) shownValues.size() * font.getHeight()) + 16;
    preferredWidth = juce::roundToInt (widest + font.getStringWidthFloat (name)) + 80;
    setSize (preferredWidth, preferredHeight);
}

bool PrimitiveArrayDisplay::canShow (const juce::var& v)
{
    auto* a = v.getArray();

    if (a == nullptr)
        return false;

    // One nested array or object rules out the whole value. An empty array passes, as there is
    // nothing in it to refuse.
    for (const auto& e : *a)
        if (e.isObject() || e.isArray())
            return false;

    return true;
}

// The script thread may reallocate the array while it holds the script lock: without the lock
// there is no copy this time.
bool PrimitiveArrayDisplay::copyLiveArray (juce::Array<juce::var>& copy) const
{
    // Set inside the lambda, so it stays false both when the lock was busy and when value holds no
    // array. An empty live array still counts as copied, which the caller could not tell from the
    // copy's size.
    bool copied = false;

    readUnderScriptLock (mc, [&] {
        if (auto* live = value.getArray())
        {
            copy = *live;
            copied = true;
        }
    });

    return copied;
}

void PrimitiveArrayDisplay::timerCallback()
{
    juce::Array<juce::var> live;

    // The values on show stay as they are until a later tick gets the lock.
    if (! copyLiveArray (live))
        return;

    bool changed = false;

    for (int i = 0; i < live.size(); ++i)
    {
        const auto& v = live.getReference (i);

        // Entries past the known end are appended, the others replaced only if they differ: with
        // 1, 2 on show and 1, 5, 7 live, index 1 is set to 5 and 7 is added.
        if (i >= shownValues.size())
        {
            shownValues.add (v);
            changed = true;
        }
        else if (! shownValues.getReference (i).equalsWithSameType (v))
        {
            shownValues.set (i, v);
            changed = true;
        }
    }

    if (changed)
        repaint();
}

void PrimitiveArrayDisplay::paint (juce::Graphics& g)
{
    juce::AttributedString lines;
    const auto font = codeFont();

    // Draws from shownValues and not from the live array, so painting needs no script lock.
    for (int i = 0; i < shownValues.size(); ++i)
    {
        lines.append (name + "[" + juce::String (i) + "] = ", font, white (0x66));
        lines.append (textOf (shownValues.getReference (i)) + "\n", font, white (0xcc));
    }

    lines.draw (g, getLocalBounds().reduced (8).toFloat());
}

//==============================================================================
std::unique_ptr<ComponentWithPreferredSize> createComplexDataEditorBody (MainController* mc, const juce::var& v)
{
    using Wrapper = PrefferedSizeWrapper<ComplexDataUIBase::EditorBase, 200, 100>;

    if (! v.isObject())
        return nullptr;

    // Held while the editor is made: a script's builder may delete the module on its thread.
    const auto job = holdModuleWithId (mc != nullptr ? mc->getMainSynthChain() : nullptr, v.getProperty ("processorId", {}).toString());
    auto* module = job.getModule();

    // Covers two cases: no module with this id was found, since the cast of null gives null, or
    // the module holds no external data.
    if (dynamic_cast<ProcessorWithExternalData*> (module) == nullptr)
        return nullptr;

    const auto index = saturatingInt (v.getProperty ("index", {}));
    // Only the part before the first dot counts, so "Table.x" is matched as "Table"; a name
    // without a dot is used whole.
    const auto typeName = v.getProperty ("type", {}).toString().upToFirstOccurrenceOf (".", false, false);

    // filters and display buffers have no editor of their own here
    const ComplexDataType withEditors[] = { ComplexDataType::Table, ComplexDataType::SliderPack, ComplexDataType::AudioFile };
    std::unique_ptr<ComplexDataUIBase::EditorBase> editor;

    // Compares with the names ExternalData itself gives the types, so no texts are repeated here.
    // shown holds the data object while its editor is created.
    for (auto t : withEditors)
        if (typeName == plexo::ExternalData::typeName ((plexo::ExternalData::DataType) (int) t, false))
            if (const auto shown = DataObjectsRead (*module).holdObject (t, index))
                editor = EditorRegistry::createEditor (shown.get());

    return std::make_unique<Wrapper> (std::move (editor));
}

std::unique_ptr<ModuleConnectionViewer> ModuleConnectionViewer::create (MainController* mc, const juce::var& v)
{
    // The job stays alive until the function returns, so p can be used for every row made below.
    const auto job = holdModuleWithId (mc != nullptr ? mc->getMainSynthChain() : nullptr, v.getProperty ("processorId", {}).toString());
    auto* p = job.getModule();
    const auto ids = v.getProperty ("parameterIds", {});

    // A missing module or a list that is no array gives no viewer at all. A parameter name the
    // module does not know is just skipped, so a viewer may have fewer rows than ids, or none.
    if (p == nullptr || ! ids.isArray())
        return nullptr;

    auto viewer = std::make_unique<ModuleConnectionViewer>();

    // an index given as a number is looked up as a name, like the source's text of it
    for (const auto& id : *ids.getArray())
        if (const auto index = p->getParameterIndexForIdentifier (juce::Identifier (id.toString())); index != -1)
            viewer->addChildWithPreferredSize (*viewer, viewer->rows.add (new ParameterConnection (*p, index)));

    viewer->setSize (viewer->getPreferredWidth(), viewer->getPreferredHeight());
    return viewer;
}

ModuleConnectionViewer::ModuleConnectionViewer()
{
    direction = vertical;
    stretch = true;
    topMargin = marginTop;
}

void ModuleConnectionViewer::resized()
{
    layoutChildren (*this);
}

ModuleConnectionViewer::ParameterConnection::ParameterConnection (Processor& p, int attributeIndex)
    : SimpleTimer (p.getMainController() != nullptr ? p.getMainController()->getGlobalUIUpdater() : nullptr),
      index (attributeIndex),
      processor (&p)
{
}

juce::String ModuleConnectionViewer::ParameterConnection::getText() const
{
    // Looked up through the gate: a module a script's builder deletes on its thread reads as
    // gone, and one found stays whole while it is read.
    const ModuleJobGate::ScopedJob job (processor);
    // Valid only while job exists, hence the text is put together here and returned as a string of
    // its own, such as "Synth1.Gain: -6.0" with one decimal place.
    auto* p = job.getModule();

    if (p == nullptr)
        return {};

    return p->getId() + "." + p->getIdentifierForParameterIndex (index).toString() + ": " + juce::String (p->getAttribute (index), 1);
}

int ModuleConnectionViewer::ParameterConnection::getPreferredWidth() const
{
    // Measures the text as it is now, so the result depends on the current value; for a module
    // that is gone the text is empty and the width is 30.
    return juce::roundToInt (codeFont().getStringWidthFloat (getText())) + 30;
}

void ModuleConnectionViewer::ParameterConnection::timerCallback()
{
    // Declared in the if so that the job lasts for the whole block. When the module is gone the
    // value is left alone and only the highlight fades.
    if (const ModuleJobGate::ScopedJob job (processor); auto* p = job.getModule())
    {
        const auto v = p->getAttribute (index);

        // a NaN never equals itself, so it counts as a change
        if (v != lastValue)
        {
            lastValue = v;
            highlight = 1.0f;
        }
    }

    if (fade (highlight))
        repaint();
}

void ModuleConnectionViewer::ParameterConnection::paint (juce::Graphics& g)
{
    g.setFont (codeFont());
    g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, 0.3f + 0.7f * highlight)));
    // getText reads the parameter again, so what is drawn is the value at the time of painting,
    // not lastValue, which serves only to detect a change.
    g.drawText (getText(), getLocalBounds().reduced (9), juce::Justification::left, true);
}
} // namespace norvo
