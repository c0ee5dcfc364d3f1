#pragma once

#include "ui/css/FlexboxViewport.h"
#include "ui/dialogs/core/Dialog.h"
#include "ui/docs/markdown/MarkdownRenderer.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"

#include <functional>

namespace norvo::multipage
{
/** The base of every dialog element: pages, containers, texts, inputs, actions and constants.
    It takes its selectors and inline style from its description ("ID", "Class", "Style"), binds
    the value named by its "ID" in its state object, carries an optional help button ("Help"),
    writes its "Value" into the state once when it starts and runs the custom check, the bound
    callback or the script code when its value changes. Message thread. */
class Dialog::PageBase : public simple_css::FlexboxComponent
{
public:
    /** Opens the element's help. */
    class HelpButton : public NorvoShapeButton
    {
    public:
        HelpButton (const juce::String& helpText, PathFactory& factory);
    };

    /** A box with a text and a close button just below one element. */
    class ModalHelp : public simple_css::FlexboxComponent
    {
    public:
        ModalHelp (const juce::String& text, PageBase& page);
        ~ModalHelp() override;

        /** The help text as markdown, measured and drawn by the renderer. */
        class TextDisplay : public juce::Component
        {
        public:
            explicit TextDisplay (const juce::String& text);

            void paint (juce::Graphics& g) override;
            int getHeightForWidth (int width);

            MarkdownRenderer text;
        };

        TextDisplay display;
        NorvoShapeButton closeButton;
    };

    PageBase (Dialog& dialog, int width, const juce::var& infoObject);
    ~PageBase() override;

    /** Builds what the description says, once the page is placed. */
    virtual void postInit() {}

    virtual juce::Array<std::pair<juce::Identifier, juce::var>> getDefaultPropertyValues() const { return {}; }
    virtual void setStateObject (const juce::var& newStateObject) { stateObject = newStateObject; }
    virtual void clearInitValue() { initValue = juce::var(); }

    /** True while a job started on submit has not completed. */
    virtual bool hasPendingSubmitTask() const { return false; }

    virtual juce::Result checkGlobalState (juce::var globalState) = 0;

    /** The dialog's mode changed; repaints. */
    virtual void modeChanged (bool) { repaint(); }

    /** The dialog showed a page; repaints the whole element. */
    virtual void refresh (bool) { repaint(); }

    /** "Items" as a list of texts: an array's elements or a text's lines, unquoted and trimmed,
        empty ones left out. */
    static juce::StringArray getItemsAsStringArray (const PageBase& page);

    /** Moves the element's id and classes onto the widget that shows it, and makes the element
        a neutral "div" around it. Only the first call counts. */
    void handOverSelectors (juce::Component& widget);

    /** The custom check, then the element's own. A failure marks the element. */
    juce::Result check (const juce::var& values);

    /** Re-applies "Class" and "Style" when they changed, or always with forceUpdate. */
    void updateStyleSheetInfo (bool forceUpdate);

    /** The start-up most page types run from postInit: repaint on mode changes (outside a
        modal popup), styles, and the "Value" written into the state once. */
    void init();

    /** init, and whether the page is still there after it: a listener of the log line of its
        first value may rebuild the page. */
    [[nodiscard]] bool initAndStay();

    /** Runs f (a start-up step of a base) and tells whether the page is still there after it. */
    [[nodiscard]] bool runAndStay (const std::function<void()>& f);

    /** Writes the value under the element's id in its state object as one undo step; values of
        the global state are logged ("state.ID = value", typed text masked). Tells whether the
        page is still there after it: a listener of the log line may take it away. */
    bool writeState (const juce::var& newValue);

    /** The value under the element's id in its state object, void without one. */
    juce::var getValueFromStateObject() const;

    /** After a value change: the custom check and the owner's notification, then the bound
        callback ("{BIND::name}") or the element's script code and listeners. */
    void callOnValueChange (const juce::String& eventType, juce::var element = {});

    /** Shows, replaces or (for an open help or an empty text) closes the help below the
        element; only one is open under a window. */
    void setModalHelp (const juce::String& text);

    /** The component's "inline-style", replacing any earlier one. */
    static void writeInlineStyle (juce::Component* c, const juce::String& css);

    /** Adds or removes one class on the element (its wrapped child in wrapper mode). */
    void setClass (const juce::String& classSelector, bool add);

    bool hasModalHelp() const noexcept { return modalHelp != nullptr; }
    ModalHelp* getModalHelp() const noexcept { return modalHelp.get(); }
    HelpButton* getHelpButton() const noexcept { return helpButton.get(); }

    /** The widget that took the element's selectors, once handed over. */
    juce::Component::SafePointer<juce::Component> selectorTarget;
    bool selectorsHandedOver = false;

    /** Element pages that take typed text set it: their values are logged by length only. */
    bool masksLoggedValues = false;

    juce::Array<std::pair<juce::String, juce::var>> eventListeners;
    juce::Identifier id;
    Dialog& rootDialog;
    juce::var initValue;
    PageInfo::CustomCheck customCheckFunction;
    juce::var stateObject;
    juce::var infoObject;

protected:
    State* getStateForPage() const;

private:
    std::unique_ptr<HelpButton> helpButton;
    std::unique_ptr<ModalHelp> modalHelp;
    int lastStyleHash = 0, lastClassHash = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PageBase)
};

/** A page shown on its own over a dimmed dialog, in a box with OK and Cancel. */
class Dialog::ModalPopup : public simple_css::FlexboxComponent
{
public:
    ModalPopup (Dialog& dialog, PageInfo::Ptr info, std::function<juce::Result (const juce::var&)> onConfirm = {});
    ~ModalPopup() override;

    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** Checks the page; on success runs the confirm function and dismisses. A popup put away
        answers nothing. */
    void confirm();

    /** Clears the dialog's error mark, fades out and hides; the dialog keeps it. */
    void dismiss();

    Dialog& rootDialog;
    std::unique_ptr<PageBase> pageContent;
    PageInfo::Ptr pageInfo;
    juce::TextButton okButton { "OK" }, cancelButton { "Cancel" };

    /** What had the keyboard when the popup came, given it back when the popup goes. */
    juce::Component::SafePointer<juce::Component> focusBefore;

private:
    simple_css::FlexboxComponent box { simple_css::Selector (simple_css::SelectorType::Class, "modal-popup") };

    // A page taller than the box scrolls inside it, above the buttons.
    simple_css::FlexboxViewport contentViewport { simple_css::Selector (simple_css::SelectorType::Class, "modal-content") };
    simple_css::FlexboxComponent buttonRow { simple_css::Selector (simple_css::SelectorType::Class, "modal-bottom") };
    std::function<juce::Result (const juce::var&)> confirmFunction;
};

/** Marks one run of an element's work for as long as it lasts. The work may build or call the
    same element, or another one, again, which runs it inside itself: past a depth that no sound
    work reaches, the run is refused before the stack runs out. All runs of one thread count
    together, whichever elements they belong to. */
class NestedRun
{
public:
    explicit NestedRun (const juce::var& description);
    ~NestedRun();

    bool isRefused() const noexcept { return refused; }

private:
    const juce::DynamicObject* description;
    bool refused = false;

    JUCE_DECLARE_NON_COPYABLE (NestedRun)
};
} // namespace norvo::multipage
