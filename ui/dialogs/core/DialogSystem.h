#pragma once

#include "ui/css/FlexboxViewport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace norvo::multipage
{
class DialogBase;

/** The values, page position, bound functions and assets that the dialogs built for one script
    component share; it outlives every rebuild of the dialogs on screen. The script side calls
    it from its own thread, the dialogs from the message thread; an implementation guards what
    both reach. */
class StateBase : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<StateBase>;
    using BoundFunction = std::function<juce::var (const juce::var::NativeFunctionArgs&)>;

    ~StateBase() override = default;

    /** Stops and detaches as stopAndDetach() does, then takes the description's "GlobalState"
        (a copy, or a new empty object) and "Assets". */
    virtual void reset (const juce::var& description) = 0;

    /** Stops the jobs, tells every dialog shown on the state that it goes away, forgets the
        dialogs and the bound functions. */
    virtual void stopAndDetach() = 0;

    /** The values the dialogs collect: one object, shared, not a copy. */
    virtual juce::var getGlobalState() const = 0;
    virtual void setGlobalState (const juce::var& newState) = 0;

    virtual int getCurrentPageIndex() const = 0;
    virtual void setCurrentPageIndex (int newIndex) = 0;

    /** What a dialog calls for the text "{BIND::" + name + "}"; a later binding of the name
        replaces an earlier one. */
    virtual void bindFunction (const juce::String& name, BoundFunction f) = 0;

    /** The dialogs shown on the state, the first one being the one script methods address.
        Message thread. */
    virtual juce::Array<juce::Component::SafePointer<DialogBase>> getDialogs() const = 0;

    /** The description of the first dialog shown on the state, or undefined. Any thread. */
    virtual juce::var getShownDescription() const = 0;

    /** The text of the asset with the id, when the state has one. */
    virtual bool getAssetText (const juce::String& assetId, juce::String& text) const = 0;

    /** The folder assets that name a file are read against; a state that reads no files keeps
        none. */
    virtual void setRootDirectory (const juce::File&) {}

    /** What a write of the values runs inside: the script side that hands them to a script
        keeps the write from meeting its engine's walks of what the script holds. */
    using ValueWriteScope = std::function<void (const std::function<void()>& write)>;

    /** Set once, as the state is made and before another thread reaches it. */
    void setValueWriteScope (ValueWriteScope scope) { valueWriteScope = std::move (scope); }

    /** Runs a write into the values a script may hold (the global state's object and what it
        holds, a modal page's object) inside the scope, or at once without one. Every writer
        outside the script's own runs goes through it, the runs of the state's own scripts too,
        which may call the script's bound functions and write through it again. Any thread but
        the audio thread. */
    void writeValues (const std::function<void()>& write) const;

    /** Sets the property of the object through writeValues; the value it replaces goes after the
        write, outside the scope. */
    void writeValue (const juce::var& object, const juce::Identifier& key, const juce::var& value) const;

    /** Set once, as the state is made and before another thread reaches it: what a reset's read
        of the values and its replacement of them run inside, so they fall between the writes
        the dialogs make on the message thread. What runs there reaches no view, calls nothing
        and lets go of no value, so the scope may let it run while that thread waits. */
    void setValueOrderScope (ValueWriteScope scope) { valueOrderScope = std::move (scope); }

    /** Runs f inside that scope, or at once without one. */
    void orderValues (const std::function<void()>& f) const;

private:
    ValueWriteScope valueWriteScope, valueOrderScope;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StateBase)
};

/** A multi-page dialog on screen, built from a description object with "Properties",
    "LayoutData", "StyleData" and "Children": a style-sheet root with a header, a content area
    (scrolling with useViewport) and a footer. Message thread throughout. */
class DialogBase : public simple_css::HeaderContentFooter
{
public:
    explicit DialogBase (bool useViewport) : HeaderContentFooter (useViewport) {}

    /** A page shown on its own as a modal popup: its description, the object it stores its
        values in (the global state when undefined), and the check that runs when the user
        confirms it, with that object. */
    struct ModalPage
    {
        juce::var description;
        juce::var stateObject;
        std::function<juce::Result (const juce::var& stateObject)> check;
    };

    ~DialogBase() override = default;

    /** The description the dialog was built from. */
    virtual juce::var getDescription() const = 0;

    /** "StyleSheet" and "Style" of the description's "LayoutData". */
    virtual juce::String getStyleSheetName() const = 0;
    virtual juce::String getStyle() const = 0;

    /** "DialogWidth" by "DialogHeight" of the description's "LayoutData". */
    virtual juce::Rectangle<int> getDialogBounds() const = 0;

    virtual void setStyleSheetCollection (const simple_css::StyleSheet::Collection& collection) = 0;

    /** Called once the dialog finishes (after its last page) or is cancelled. It is posted and
        may run after the dialog went, so it holds what it needs, weakly. */
    virtual void setFinishFunction (std::function<void()> f) = 0;

    /** Called with the page's index each time a page is shown. */
    virtual void setPageLoadFunction (std::function<void (int pageIndex)> f) = 0;

    /** One page forward (checking the page it leaves) or back; past the last page it finishes. */
    virtual void navigate (bool forward) = 0;

    /** Builds and shows the state's current page; false when no page was made for it. */
    virtual bool refreshCurrentPage() = 0;

    /** Shows the page over the dialog; false when no page type has the description's "Type". */
    virtual bool showModalPage (const ModalPage& page) = 0;

    /** A property of an element on screen changed: the element's description (the one this
        dialog was built from) and the property's id. The dialog updates what shows it. */
    virtual void elementChanged (const juce::var& element, const juce::Identifier& propertyId) = 0;

    /** The value of an element changed in the state: the element's description. */
    virtual void elementValueChanged (const juce::var& element) = 0;
};

/** What the script components of multi-page dialogs need of the dialog subsystem: states,
    dialogs built from a description, the page types and property ids, and the data files that
    hold a finished description. The subsystem installs one; without it the components keep
    their descriptions and show nothing. */
class DialogSystem
{
public:
    virtual ~DialogSystem() = default;

    virtual StateBase::Ptr createState() = 0;
    virtual std::unique_ptr<DialogBase> createDialog (const juce::var& description, StateBase& state) = 0;

    /** The names of the page types, and of the properties a description may use. */
    virtual juce::StringArray getPageTypes() const = 0;
    virtual juce::StringArray getPropertyIds() const = 0;

    /** The description a data file holds; the base reads a description chunk at the file's
        start (see DescriptionChunk). The description is set only when the result is ok. */
    virtual juce::Result readDataFile (const juce::File& file, juce::var& description) const;

    /** Writes the first dialog shown on the state as a data file, as exportDescription()
        writes its description. Fails when no dialog is shown. Message thread: the product's
        system reads the dialog itself. */
    virtual juce::Result exportState (StateBase& state, juce::OutputStream& out) const;

    /** Writes a data file of the description with the state's assets; the base writes the
        description as one description chunk. Any thread: no dialog is read. */
    virtual juce::Result exportDescription (const juce::var& description, StateBase& state, juce::OutputStream& out) const;

    /** Any thread; null when none is installed. */
    static std::shared_ptr<DialogSystem> get();
    static void install (std::shared_ptr<DialogSystem> system);
};

/** The part of a data file that holds a dialog's description: the marker 9124 (32-bit little
    endian), the byte count of what follows (64-bit little endian), then one zstd frame without
    dictionary of the description's UTF-8 JSON text. */
struct DescriptionChunk
{
    static constexpr int marker = 9124;

    /** What a whole data file writes before its chunk; a chunk may follow it or stand alone. */
    static constexpr int fileHeader[] = { 9133, 1, 0, 0, 9134 };

    /** Reads a chunk from the stream's position, after the file header when one comes first.
        A wrong marker, a count beyond what the stream
        holds (checked before anything is allocated), a frame that does not expand, text that is
        no JSON or a description without "Properties", "LayoutData" and "StyleData" objects
        fail, and leave the description alone. */
    static juce::Result read (juce::InputStream& in, juce::var& description);

    static juce::Result write (const juce::var& description, juce::OutputStream& out);

    /** Fails for a description without "Properties", "LayoutData" and "StyleData" objects,
        which no data file may hold. */
    static juce::Result checkParts (const juce::var& description);
};
} // namespace norvo::multipage
