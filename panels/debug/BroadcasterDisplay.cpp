/*
 * Draws a broadcaster's targets as rows and its values as an editable text, and carries what the
 * user types or toggles back to it. A timer tick drives the display: it looks the object up again,
 * sends reads that had to wait, then copies the targets while their lists cannot change and either
 * refreshes the rows or builds them anew. A typed text goes from the label to the reader's thread,
 * back to the message thread, into the pending reads and on to the broadcaster. The object lock is
 * tried and not waited for; reads that miss it stay queued for a later tick.
 */
#include "panels/debug/BroadcasterDisplay.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/ScriptLockedRead.h"
#include "engine/resources/ResourceHost.h"
#include "norvoscript/DebugInformation.h"
#include "scripting/api/ScriptBroadcaster_Items.h"
#include "panels/FloatingTile.h"
#include "panels/debug/BroadcasterMap.h"
#include "panels/debug/DebugViewSupport.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace norvo::ScriptingObjects
{
namespace
{
const juce::Colour lit (0xff90ffb1);

juce::Font codeFont()
{
    return juce::Font (CompiledTypefaces::getCodeRegular()).withHeight (14.0f);
}

void setIcon (juce::ShapeButton& b, PathFactory& f, const char* name, bool toggles)
{
    b.setShape (f.createPath (name), false, true, false);
    b.setClickingTogglesState (toggles);

    if (toggles)
        b.setOnColours (lit, lit.brighter(), lit.darker());
}

// The icons are plain shapes in a unit square, so that they scale with their button.
juce::Path ring (float thickness)
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);
    p.addEllipse (thickness, thickness, 1.0f - 2.0f * thickness, 1.0f - 2.0f * thickness);
    // With even-odd filling the inner ellipse cuts a hole into the outer one: a thickness of 0.1
    // leaves a hole 0.8 wide. Non-zero winding would fill the whole disc.
    p.setUsingNonZeroWinding (false);
    return p;
}
} // namespace

// A typed text may run for long, so it is read on a thread of its own, texts typed meanwhile
// after it in turn. The thread holds only the shared state; its results reach the display on
// the message thread, where the display goes, and only while it is there. The display joins
// the thread before it goes: a read ends at its own bound, so the wait is bounded too.
struct ScriptBroadcaster::Display::TextReader
{
    // Shared by the reader, its thread and the queued callbacks, so that whichever ends last frees
    // it. The lock guards texts, running and stopping. While running is true, the thread will look
    // at texts once more before it ends.
    struct State
    {
        std::mutex lock;
        std::condition_variable ended;
        std::deque<juce::String> texts;
        bool running = false;
        bool stopping = false;
        // Message thread only.
        Display* display = nullptr;
    };

    explicit TextReader (Display& d) : state (std::make_shared<State>()) { state->display = &d; }

    ~TextReader()
    {
        // Callbacks already queued hold the state and find no display from here on, so their
        // values are dropped.
        state->display = nullptr;
        std::unique_lock<std::mutex> sl (state->lock);
        state->stopping = true;
        state->texts.clear();

        // The thread clears running under the lock just before it returns, so a true result means
        // that the join below is short. When no read is under way, this returns at once.
        if (state->ended.wait_for (sl, std::chrono::milliseconds (maxReaderWaitMs), [this] { return ! state->running; }))
        {
            sl.unlock();

            if (thread.joinable())
                thread.join();

            return;
        }

        sl.unlock();
        juce::Logger::writeToLog ("broadcaster display: a typed value still reads after " + juce::String (maxReaderWaitMs)
                                  + " ms; it is left to end alone and its values go nowhere");
        // A std::thread destroyed while joinable ends the program, so a thread that is not joined
        // must be detached. It has its own share of the state and uses nothing of the reader.
        thread.detach();
    }

    // Message thread.
    void read (const juce::String& text)
    {
        {
            const std::lock_guard<std::mutex> sl (state->lock);
            // The text is queued and running is tested under one lock. If running is true, the
            // thread has yet to find the queue empty, so it will take this text; with two separate
            // locks the text could be left with no thread to read it.
            state->texts.push_back (text);

            if (state->running)
                return;

            state->running = true;
        }

        // The last thread said it ended under the lock, so it is at its end or past it.
        if (thread.joinable())
            thread.join();

        // Assigning to a std::thread that is still joinable would end the program, which is why
        // the old one is joined first. The thread gets its own shared pointer, as readAll() is
        // static and knows no reader.
        thread = std::thread (readAll, state);
    }

    static void readAll (std::shared_ptr<State> s)
    {
        for (;;)
        {
            juce::String text;

            {
                const std::lock_guard<std::mutex> sl (s->lock);

                if (s->texts.empty() || s->stopping)
                {
                    // Ending is decided under the same lock that read() queues under, so no text
                    // can slip in between the empty queue and running turning false.
                    s->running = false;
                    s->ended.notify_all();
                    return;
                }

                text = s->texts.front();
                s->texts.pop_front();
            }

            juce::var values;
            const auto r = readValuesFromText (text, values);

            // The display pointer is looked at when the callback runs and not here, where the
            // display could go at any moment.
            juce::MessageManager::callAsync ([s, r, values] {
                if (auto* d = s->display)
                    d->sendRead (r, values);
            });
        }
    }

    std::shared_ptr<State> state;
    std::thread thread;
};

ScriptBroadcaster::Display::Display (ScriptBroadcaster& b)
    : ComponentForDebugInformation (&b, DebugViewSupport::getHolder (&b)),
      SimpleTimer (DebugViewSupport::getUpdater (&b)),
      shown (&b),
      resetButton ("reset", juce::Colours::white.withAlpha (0.5f), juce::Colours::white.withAlpha (0.7f), juce::Colours::white),
      breakpointButton ("breakpoint", juce::Colours::white.withAlpha (0.5f), juce::Colours::white.withAlpha (0.7f), juce::Colours::white),
      mapButton ("map", juce::Colours::white.withAlpha (0.5f), juce::Colours::white.withAlpha (0.7f), juce::Colours::white)
{
    setName (b.getDebugName() + ": " + getExpression());

    setIcon (resetButton, *this, "reset", false);
    resetButton.setTooltip ("Reset to initial value");
    // The handlers ask for the broadcaster at each click, since a recompile may have replaced or
    // removed the one given here.
    resetButton.onClick = [this] {
        if (auto* br = getBroadcaster())
            br->reset();
    };

    setIcon (breakpointButton, *this, "breakpoint", true);
    breakpointButton.setTooltip ("Set a breakpoint when a message is sent");
    breakpointButton.setToggleState (b.hasBreakpoint(), juce::dontSendNotification);
    breakpointButton.onClick = [this] {
        if (auto* br = getBroadcaster())
            br->setBreakpoint (breakpointButton.getToggleState());
    };

    setIcon (mapButton, *this, "map", false);
    mapButton.setTooltip ("Show the map of sources and targets");
    mapButton.onClick = [this] {
        auto* br = getBroadcaster();
        auto* tile = findParentComponentOfClass<FloatingTile>();

        if (br != nullptr && tile != nullptr)
            tile->showComponentAsPopup (new BroadcasterMap (*br), &mapButton, { mapButton.getWidth() / 2, mapButton.getHeight() });
    };

    valueLabel.setEditable (true, true);
    valueLabel.setFont (codeFont());
    valueLabel.setColour (juce::Label::backgroundColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x59));
    valueLabel.setColour (juce::Label::outlineWhenEditingColourId, lit);
    valueLabel.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    valueLabel.setColour (juce::TextEditor::outlineColourId, juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    valueLabel.setColour (juce::TextEditor::highlightColourId, lit);
    valueLabel.setColour (juce::TextEditor::focusedOutlineColourId, lit);
    // Set without notification, so that the broadcaster's own values are not taken for typed ones
    // and sent back.
    valueLabel.setText (b.getValueText(), juce::dontSendNotification);
    valueLabel.addListener (this);

    addAndMakeVisible (resetButton);
    addAndMakeVisible (breakpointButton);
    addAndMakeVisible (mapButton);
    addAndMakeVisible (valueLabel);

    // Starting from the present count keeps messages sent before the display opened from flashing
    // the header.
    lastCounter = b.getMessageCounter();
    rebuildRows (&b);
    DebugViewSupport::addToRepaintUpdater (&b, *this);
}

ScriptBroadcaster::Display::~Display()
{
    valueLabel.removeListener (this);
    reader.reset();
}

juce::Path ScriptBroadcaster::Display::createPath (const juce::String& name)
{
    juce::Path p;

    if (name == "breakpoint")
        p.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);
    else if (name == "reset")
    {
        p.addCentredArc (0.5f, 0.5f, 0.4f, 0.4f, 0.0f, 0.5f, juce::MathConstants<float>::twoPi - 0.3f, true);
        // The stroke's outline replaces the arc in p, so the arrow head is added after it, else it
        // would be stroked as well.
        juce::PathStrokeType (0.12f).createStrokedPath (p, p);
        p.addTriangle (0.5f, 0.0f, 0.8f, 0.1f, 0.5f, 0.25f);
    }
    else if (name == "enable")
    {
        juce::Path arc;
        arc.addCentredArc (0.5f, 0.55f, 0.4f, 0.4f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
        arc.startNewSubPath (0.5f, 0.0f);
        arc.lineTo (0.5f, 0.5f);
        juce::PathStrokeType (0.12f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (p, arc);
    }
    else if (name == "map")
    {
        p.addEllipse (0.0f, 0.0f, 0.3f, 0.3f);
        p.addEllipse (0.7f, 0.35f, 0.3f, 0.3f);
        p.addEllipse (0.0f, 0.7f, 0.3f, 0.3f);
        p.addRectangle (0.25f, 0.12f, 0.5f, 0.08f);
        p.addRectangle (0.25f, 0.8f, 0.5f, 0.08f);
    }
    else if (name == "workspace")
    {
        p.addRectangle (0.0f, 0.1f, 1.0f, 0.15f);
        p.addRectangle (0.0f, 0.4f, 0.7f, 0.15f);
        p.addRectangle (0.0f, 0.7f, 0.85f, 0.15f);
    }
    else if (name == "delay")
    {
        p = ring (0.1f);
        p.addRectangle (0.45f, 0.15f, 0.1f, 0.4f);
        p.addRectangle (0.45f, 0.45f, 0.3f, 0.1f);
    }

    return p;
}

void ScriptBroadcaster::Display::rebuildRows (ScriptBroadcaster* b)
{
    rows.clear();
    sourceType = {};

    if (b != nullptr)
    {
        // The script may remove a target on its thread: the rows are made while the lists
        // cannot change, and the texts worked out after, from the copies.
        std::vector<Row::Copy> copies;

        // Rows and copies are filled in one pass, so the same index means the same target in both.
        b->forEachTarget ([this, &copies] (TargetBase& t) {
            rows.add (new Row (t, *this));
            copies.emplace_back (t);
        });

        for (int i = 0; i < rows.size(); ++i)
        {
            rows[i]->show (copies[(size_t) i]);
            addAndMakeVisible (rows[i]);
        }

        const auto sources = b->getSources();

        if (! sources.isEmpty())
            if (auto* first = sources.getFirst().get())
                sourceType = first->getItemType().toString();
    }

    // setSize() calls resized() only when the size changes. With as many targets as before the
    // height stays the same, and the new rows would get no bounds without the call below.
    setSize (width, getPreferredHeight());
    resized();
}

bool ScriptBroadcaster::Display::refreshRows (ScriptBroadcaster& b)
{
    std::vector<std::pair<const TargetBase*, Row::Copy>> copies;
    b.forEachTarget ([&copies] (TargetBase& t) { copies.emplace_back (&t, Row::Copy (t)); });

    // Count, addresses and order are compared first, and no row is touched until all match; on
    // false the caller builds the rows anew.
    if (copies.size() != (size_t) rows.size())
        return false;

    for (int i = 0; i < rows.size(); ++i)
        if (rows[i]->getTarget() != copies[(size_t) i].first)
            return false;

    for (int i = 0; i < rows.size(); ++i)
        rows[i]->show (copies[(size_t) i].second);

    return true;
}

void ScriptBroadcaster::Display::timerCallback()
{
    refreshObject();
    sendPendingReads();

    {
        // A failed try and a broadcaster that has gone both leave b null, and the lock tells them
        // apart: when it was not taken, the rows stay as they are.
        const juce::ScopedTryReadLock sl (getObjectLock());
        auto* b = sl.isLocked() ? dynamic_cast<ScriptBroadcaster*> (getObject()) : nullptr;

        // a broadcaster that has gone leaves its rows, which then show their targets dangling
        if (sl.isLocked() && b == nullptr)
            for (auto* r : rows)
                r->showGone();

        if (b != nullptr)
        {
            if (b != getBroadcaster() || ! refreshRows (*b))
            {
                // Set before the rows are built, as Row::show() asks getBroadcaster() for the
                // processor whose script lock it needs.
                shown = b;
                rebuildRows (b);
            }

            if (! valueLabel.isBeingEdited())
                valueLabel.setText (b->getValueText(), juce::dontSendNotification);

            const auto counter = b->getMessageCounter();
            // A new message sets the flash to 1; each tick without one takes a fifth off: 1, 0.8,
            // 0.64, about 0.11 after ten.
            flash = counter == lastCounter ? flash * 0.8f : 1.0f;
            lastCounter = counter;
        }
    }

    repaint();
}

void ScriptBroadcaster::Display::labelTextChanged (juce::Label*)
{
    if (getBroadcaster() == nullptr)
        return;

    if (reader == nullptr)
        reader = std::make_unique<TextReader> (*this);

    reader->read (valueLabel.getText());
}

void ScriptBroadcaster::Display::sendRead (const juce::Result& read, const juce::var& values)
{
    // Queued first and sent from the queue, so a result that comes while older ones wait does not
    // overtake them.
    pendingReads.add ({ read, values });
    sendPendingReads();
}

void ScriptBroadcaster::Display::sendPendingReads()
{
    if (pendingReads.isEmpty())
        return;

    // A recompile holds the lock while it replaces the object: the reads wait for the next tick.
    const juce::ScopedTryReadLock sl (getObjectLock());
    auto* b = sl.isLocked() ? dynamic_cast<ScriptBroadcaster*> (getObject()) : nullptr;

    // With the lock held and no broadcaster there, nothing is left to send to, so the reads are
    // dropped rather than kept for later.
    if (sl.isLocked() && b == nullptr)
        pendingReads.clear();

    if (b == nullptr)
        return;

    for (const auto& [read, values] : pendingReads)
    {
        const auto r = read.wasOk() ? b->sendValuesReadFromText (values) : read;

        if (r.failed())
        {
            auto* p = b->getOwningProcessor();

            if (auto* host = dynamic_cast<ResourceHost*> (p != nullptr ? p->getMainController() : nullptr))
                host->showMessageWindow ("Error at evaluating input", r.getErrorMessage(), 3);
        }
    }

    pendingReads.clear();
}

void ScriptBroadcaster::Display::resized()
{
    // For three targets the height is 28 * 3 + 60 = 144: 28 for the header, 84 for the rows, a gap
    // of 5 and 27 for the values. Of the width of 400 the caption gets 95, a gap 5 and the text
    // 300.
    auto area = getLocalBounds();
    auto header = area.removeFromTop (rowHeight);
    const auto buttonSize = rowHeight - 8;
    resetButton.setBounds (header.getX() + 4, header.getY() + 4, buttonSize, buttonSize);
    breakpointButton.setBounds (header.getX() + 32, header.getY() + 4, buttonSize, buttonSize);
    mapButton.setBounds (header.getRight() - 4 - buttonSize, header.getY() + 4, buttonSize, buttonSize);

    for (auto* r : rows)
        r->setBounds (area.removeFromTop (rowHeight));

    area.removeFromTop (5);
    valueArea = area.removeFromLeft (juce::jmin (95, area.getWidth()));
    area.removeFromLeft (5);
    valueLabel.setBounds (area);
}

void ScriptBroadcaster::Display::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (flash * 0.3f));
    g.fillRect (getLocalBounds().removeFromTop (rowHeight));

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.setFont (juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f));
    g.drawText ("Current Value: ", valueArea, juce::Justification::right, true);

    if (sourceType.isNotEmpty())
        g.drawText ("Source: " + sourceType, getLocalBounds().removeFromTop (rowHeight), juce::Justification::centred, true);
}

ScriptBroadcaster::Display::Row::Copy::Copy (const TargetBase& t) : object (t.obj), metadataId (t.metadata.id)
{
    if (auto* d = dynamic_cast<const DelayedItem*> (&t))
        pendingCall = d->hasPendingCall();
}

ScriptBroadcaster::Display::Row::Row (TargetBase& t, Display& d)
    : display (d),
      workspaceButton ("workspace", juce::Colours::white.withAlpha (0.5f), juce::Colours::white.withAlpha (0.7f), juce::Colours::white),
      enableButton ("enable", juce::Colours::white.withAlpha (0.3f), juce::Colours::white.withAlpha (0.5f), juce::Colours::white.withAlpha (0.7f)),
      target (&t)
{
    setIcon (workspaceButton, d, "workspace", false);
    setIcon (enableButton, d, "enable", true);

    // paint() takes an empty icon as the sign of a target that is not delayed.
    if (dynamic_cast<DelayedItem*> (&t) != nullptr)
        delayIcon = d.createPath ("delay");

    enableButton.setToggleState (t.enabled.load(), juce::dontSendNotification);
    enableButton.onClick = [this] {
        const juce::ScopedTryReadLock sl (display.getObjectLock());
        auto* b = sl.isLocked() ? dynamic_cast<ScriptBroadcaster*> (display.getObject()) : nullptr;

        if (b == nullptr)
            return;

        // The target may have gone since the row was made, so its address is looked for among the
        // present targets, and nothing is written unless it is found.
        b->forEachTarget ([this] (TargetBase& tb) {
            if (&tb == target)
                tb.enabled.store (enableButton.getToggleState());
        });
    };

    addAndMakeVisible (workspaceButton);
    addAndMakeVisible (enableButton);
}

void ScriptBroadcaster::Display::Row::resized()
{
    enableButton.setBounds (3, 3, 22, getHeight() - 6);
    workspaceButton.setBounds (getWidth() - 25, 3, 22, getHeight() - 6);
}

void ScriptBroadcaster::Display::Row::showGone()
{
    targetText = "Dangling";
    pendingCall = false;
    repaint();
}

// Outside the lists' lock: the copy holds the object, and a script's object may take long to
// write out.
void ScriptBroadcaster::Display::Row::show (const Copy& c)
{
    // Taken over first, so that the icon is up to date even when the script lock is not free and
    // the old text stays.
    pendingCall = c.pendingCall;
    repaint();

    const auto& o = c.object;
    juce::String object;

    // Strings show as they are, debugable objects by their debug value, arrays and plain objects
    // as JSON. Any other value leaves the text empty, and the metadata's id then takes its place
    // if it is valid.
    if (o.isString())
        object = o.toString();
    else if (auto* d = dynamic_cast<DebugableObjectBase*> (o.getObject()))
        object = d->getDebugValue();
    else if (o.isArray() || o.getDynamicObject() != nullptr)
    {
        // The script writes its object on its own thread: the copy is taken under the script
        // lock, and while a script holds it the row keeps its text until the next refresh.
        auto* b = display.getBroadcaster();
        auto* owner = b != nullptr ? b->getOwningProcessor() : nullptr;
        juce::var copy;

        if (! readUnderScriptLock (owner != nullptr ? owner->getMainController() : nullptr, [&] { copy = createDisplayCopy (o); }))
            return;

        // Written out after the script lock has been given back, and on one line, as a row has
        // room for one.
        object = juce::JSON::toString (copy, true, 15); // a script's object may hold itself
    }

    // A listener called on nothing (a number, undefined) is named by its metadata.
    targetText = object.isEmpty() && c.metadataId.isValid() ? c.metadataId.toString() : object;
}

void ScriptBroadcaster::Display::Row::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().reduced (2.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (box, 3.0f, 1.0f);

    auto area = getLocalBounds();
    area.removeFromLeft (28);

    if (! delayIcon.isEmpty())
    {
        // In a row 28 high the icon gets a box of 28 by 28, less 6 on each side: 16 by 16. The
        // text then starts at 28 + 28 + 10 + 10 = 76, and at 38 in a row without the icon.
        const auto iconArea = area.removeFromLeft (juce::jmin (28, area.getWidth())).reduced (6).toFloat();
        g.setColour (pendingCall ? lit : juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        g.fillPath (delayIcon, delayIcon.getTransformToScaleToFit (iconArea, true));
        area.removeFromLeft (10);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
    g.setFont (codeFont());
    g.drawText (targetText, area.withTrimmedLeft (10).withTrimmedRight (10), juce::Justification::centredLeft, true);
}
} // namespace norvo::ScriptingObjects
