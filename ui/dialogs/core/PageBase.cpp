/*
 * Carries a dialog page from its description to its value, its checks and its error display. The
 * constructor only remembers the initial value; init(), which needs the page to be in its parent
 * already, registers the listeners and writes that value to the state. Writes go through
 * writeState() as undo steps, while callOnValueChange() passes a change on to the host, a bound
 * function or script code. ModalPopup shows a further page above the dialog and checks it before
 * it confirms. Calls out of a page can delete it, so the methods keep a SafePointer and test it
 * before they touch members again.
 */
#include "ui/dialogs/core/PageBase.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/css/ComponentPropertyIds.h"
#include "ui/dialogs/core/DialogDescription.h"
#include "ui/dialogs/core/Element.h"
#include "ui/toolkit/VisitComponents.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace norvo::multipage
{
namespace D = DialogKeys;
namespace P = simple_css::ComponentPropertyIds;

namespace
{
// A free function because the result goes to the base class, before the page's own members exist.
// A description with the ID "name" is matched by #name rules, one without an ID by the rules for
// div.
simple_css::Selector selectorFor (const juce::var& infoObject)
{
    const auto idText = infoObject.getProperty (D::ID, {}).toString();

    if (idText.isNotEmpty())
        return { simple_css::SelectorType::ID, idText };

    return { simple_css::SelectorType::Type, "div" };
}

// The help popup starts this many pixels above the page's lower edge, so the two overlap slightly.
constexpr int helpGap = 6;
constexpr int minHelpWidth = 500;
} // namespace

//==============================================================================
Dialog::PageBase::HelpButton::HelpButton (const juce::String& helpText, PathFactory& factory) : NorvoShapeButton ("help", nullptr, factory)
{
    // The page is looked up at the click, not at construction, when the button has no parent yet.
    // setModalHelp() toggles, so a second click closes the help.
    onClick = [this, helpText] {
        if (auto* page = findParentComponentOfClass<PageBase>())
            page->setModalHelp (helpText);
    };
}

//==============================================================================
Dialog::PageBase::PageBase (Dialog& dialog, int, const juce::var& description)
    : FlexboxComponent (selectorFor (description)), rootDialog (dialog), infoObject (description)
{
    // Counts the living pages of the dialog; the destructor takes this page off again.
    ++rootDialog.numElements;

    if (auto* s = dialog.getState())
        stateObject = s->getGlobalState();

    updateStyleSheetInfo (false);

    if (const auto help = description.getProperty (D::Help, {}).toString(); help.isNotEmpty())
    {
        helpButton = std::make_unique<HelpButton> (help, dialog);
        addFlexItem (*helpButton);
        simple_css::writeSelectorsToComponent (*helpButton, { ".help-button" });
        simple_css::setBaseStyle (*helpButton, "order: 1000; height: 24px; width: 32px;");
        helpButton->setWantsKeyboardFocus (false);
    }

    // Asks for the property itself, not for its content: a "Value" of "" is an initial value and
    // gets written, while a missing one leaves the state as it is. The write waits for init().
    if (auto* o = description.getDynamicObject(); o != nullptr && o->hasProperty (D::Value))
        initValue = o->getProperty (D::Value);

    // An Identifier must not be made from an empty text. Without an ID the identifier stays
    // invalid, and the page neither reads nor writes the state.
    if (const auto idText = description.getProperty (D::ID, {}).toString(); idText.isNotEmpty())
        id = juce::Identifier (idText);
}

Dialog::PageBase::~PageBase()
{
    --rootDialog.numElements;
    modalHelp.reset();
    helpButton.reset();
    // Weak references to the page give null from here on, before the base classes are taken down.
    masterReference.clear();
}

juce::var Dialog::PageBase::getValueFromStateObject() const
{
    if (! id.isValid())
        return {};

    return stateObject.getProperty (id, {});
}

// A page inside a side tab host uses that host's main state if it has one, and the dialog's
// otherwise. callOnValueChange() runs its scripts there, whereas writeState() logs to the dialog's
// state.
State* Dialog::PageBase::getStateForPage() const
{
    if (auto* host = findParentComponentOfClass<ComponentWithSideTab>())
        if (auto* s = host->getMainState())
            return s;

    return rootDialog.getState();
}

//==============================================================================
juce::Result Dialog::PageBase::check (const juce::var& values)
{
    // An action checked here may run a script that removes this page.
    const juce::Component::SafePointer<PageBase> self (this);

    // The custom check comes first, and its failure ends the check before checkGlobalState() runs.
    if (customCheckFunction)
    {
        if (auto r = customCheckFunction (this, copyVarTree (values)); r.failed())
        {
            if (self != nullptr)
                rootDialog.setCurrentErrorPage (this);

            return r;
        }
    }

    // The custom check passed but removed the page, so there is nothing left to check.
    if (self == nullptr)
        return juce::Result::ok();

    auto r = checkGlobalState (copyVarTree (values));

    // An error page that is already set stays, because checkGlobalState() may have marked a more
    // exact place than this page.
    if (r.failed() && self != nullptr && rootDialog.getCurrentErrorPage() == nullptr)
        rootDialog.setCurrentErrorPage (this);

    return r;
}

// Writes "Class" and "Style" from the description to the component that carries the page's
// selectors. The hash of each text tells whether it changed since the last call; forceUpdate
// writes both regardless.
void Dialog::PageBase::updateStyleSheetInfo (bool forceUpdate)
{
    juce::Component* target = this;

    if (selectorsHandedOver)
    {
        target = selectorTarget.getComponent();

        if (target == nullptr)
            return;
    }
    else if (wrapsSingleChild)
    {
        // The child may not exist yet, as during construction. The hashes are then left alone, so
        // a later call, such as the one in init(), still writes the texts.
        target = getNumChildComponents() > 0 ? getChildComponent (0) : nullptr;

        if (target == nullptr)
            return;
    }

    // Has to be read before the hashes are updated below. The first styling of a page does not set
    // the sheet for the whole dialog again.
    const bool firstCall = lastClassHash == 0 && lastStyleHash == 0;
    bool applied = false;

    const auto classText = infoObject.getProperty (D::Class, {}).toString();

    if (const auto hash = classText.hashCode(); hash != lastClassHash || forceUpdate)
    {
        lastClassHash = hash;
        juce::StringArray selectors;

        for (auto token : juce::StringArray::fromTokens (classText, " ", ""))
        {
            token = token.trim();

            if (token.isEmpty())
                continue;

            // Names count with or without the dot: "big .red" becomes ".big" and ".red".
            selectors.add (token.startsWithChar ('.') ? token : "." + token);
        }

        simple_css::writeSelectorsToComponent (*target, selectors);
        applied = true;
    }

    const auto styleText = infoObject.getProperty (D::Style, {}).toString();

    if (const auto hash = styleText.hashCode(); hash != lastStyleHash || forceUpdate)
    {
        lastStyleHash = hash;
        writeInlineStyle (target, styleText);
        applied = true;
    }

    if (firstCall || ! applied)
        return;

    // Rules can reach the children through this page's classes, so their cached styles have to go
    // together with its own.
    visitComponentsRecursively (this, [] (juce::Component* c) {
        if (auto* root = simple_css::CSSRootComponent::find (c))
            root->css.clearCache (c);

        return false;
    });

    // While updates are suspended the caches are cleared all the same, but the sheet is not set
    // for the whole dialog here.
    if (rootDialog.suspendStyleUpdates)
        return;

    rootDialog.css.setAnimator (&rootDialog.animator);
    rootDialog.content->setCSS (rootDialog.css);
}

// The style cached for the component was worked out without the new text, so it has to be cleared
// for the change to show.
void Dialog::PageBase::writeInlineStyle (juce::Component* c, const juce::String& cssText)
{
    if (c == nullptr)
        return;

    c->getProperties().set (P::inlineStyle, cssText);

    if (auto* root = simple_css::CSSRootComponent::find (c))
        root->css.clearCache (c);
}

// Adds or removes one class on the component that carries the selectors, chosen as in
// updateStyleSheetInfo(). The description is not changed.
void Dialog::PageBase::setClass (const juce::String& classSelector, bool add)
{
    juce::Component* target = this;

    if (selectorsHandedOver)
        target = selectorTarget.getComponent();
    else if (wrapsSingleChild)
        target = getNumChildComponents() > 0 ? getChildComponent (0) : nullptr;

    if (target == nullptr)
        return;

    const auto name = classSelector.trimCharactersAtStart (".");
    juce::StringArray classes;

    // The property holds either an array of names or one text with spaces between them; both
    // become a list here.
    if (const auto& current = target->getProperties()[P::classes]; current.isArray())
    {
        for (const auto& c : *current.getArray())
            classes.add (c.toString());
    }
    else
    {
        classes.addTokens (current.toString(), " ", "");
        classes.removeEmptyStrings();
    }

    if (add)
        classes.addIfNotAlreadyThere (name);
    else
        classes.removeString (name);

    simple_css::writeClassSelectors (*target, classes, false);

    auto* root = simple_css::CSSRootComponent::find (this);

    if (root == nullptr)
        return;

    // The layout is rebuilt only when the class leads to a different sheet.
    if (auto newSheet = root->css.getForComponent (this); newSheet != styleSheet)
    {
        styleSheet = newSheet;
        setCSS (root->css);

        // A new size of this page can move everything around it, so each flex container from here
        // up to the top lays itself out again.
        for (auto* c = static_cast<juce::Component*> (this); c != nullptr; c = c->getParentComponent())
            if (auto* container = dynamic_cast<simple_css::FlexboxContainer*> (c))
                container->rebuildLayout();
    }
}

// Moves the page's ID and classes to the widget inside it, once; further calls do nothing. From
// then on updateStyleSheetInfo() and setClass() work on the widget, and do nothing once it is
// deleted. A page with ID "name" and class "big" gives the widget "#name" and ".big" and becomes a
// plain div around it.
void Dialog::PageBase::handOverSelectors (juce::Component& widget)
{
    if (selectorsHandedOver)
        return;

    selectorsHandedOver = true;
    selectorTarget = &widget;

    juce::StringArray selectors;

    if (const auto idText = getProperties()[P::id].toString().trimCharactersAtStart ("#"); idText.isNotEmpty())
        selectors.add ("#" + idText);

    if (const auto& classes = getProperties()[P::classes]; auto* list = classes.getArray())
    {
        for (const auto& c : *list)
            selectors.add ("." + c.toString().trimCharactersAtStart ("."));
    }
    else
    {
        for (const auto& c : juce::StringArray::fromTokens (classes.toString(), " ", ""))
            if (c.isNotEmpty())
                selectors.add ("." + c.trimCharactersAtStart ("."));
    }

    // The selectors were collected above, before they are removed here. If both components kept
    // them, a border rule would apply to the page and to the widget.
    simple_css::setCustomType (*this, "div");
    simple_css::writeSelectorsToComponent (widget, selectors);
    getProperties().remove (P::id);
    simple_css::writeSelectorsToComponent (*this, {});
    writeInlineStyle (this, "display: flex; gap: 0px; width: auto; height: auto;");
}

// Reads "Items" as an array or as a text with one item per line, without the quotes around an
// item.
juce::StringArray Dialog::PageBase::getItemsAsStringArray (const PageBase& page)
{
    // Either quote opens; the closing one may be of either kind.
    const auto unquote = [] (const juce::String& s) {
        if (! s.startsWithChar ('"') && ! s.startsWithChar ('\''))
            return s;

        auto rest = s.substring (1);

        if (rest.endsWithChar ('"') || rest.endsWithChar ('\''))
            rest = rest.dropLastCharacters (1);

        return rest;
    };

    const auto items = page.infoObject.getProperty (D::Items, {});
    juce::StringArray result;

    if (auto* list = items.getArray())
    {
        // Quotes go before the spaces here, but after them in the text form. An item of " a "
        // within quotes becomes "a" from an array and keeps its spaces from a text.
        for (const auto& v : *list)
            result.add (unquote (v.toString()).trim());
    }
    else
    {
        for (const auto& line : juce::StringArray::fromLines (items.toString()))
            result.add (unquote (line.trim()));
    }

    // Runs backwards so that a removal does not shift the entries still to be visited. Empty lines
    // therefore do not count in an item's index.
    for (int i = result.size(); --i >= 0;)
        if (result[i].trim().isEmpty())
            result.remove (i);

    return result;
}

//==============================================================================
void Dialog::PageBase::init()
{
    // Pages inside a modal popup do not follow the dialog's mode and page changes.
    if (findParentComponentOfClass<ModalPopup>() == nullptr)
    {
        rootDialog.modeBroadcaster.addListener (*this, [] (PageBase& p, bool mode) { p.modeChanged (mode); });
        rootDialog.pageBroadcaster.addListener (
            *this, [] (PageBase& p, int) { p.refresh (false); }, false);
    }

    updateStyleSheetInfo (false);

    // Taken out first: the write's log line may take this page away.
    if (! initValue.isVoid() && ! initValue.isUndefined())
        writeState (std::exchange (initValue, juce::var()));
}

bool Dialog::PageBase::initAndStay()
{
    return runAndStay ([this] { init(); });
}

// Gives false when the function deleted the page; the caller must then return without touching it.
// Only the local pointer is read after the call.
bool Dialog::PageBase::runAndStay (const std::function<void()>& f)
{
    const juce::Component::SafePointer<PageBase> self (this);
    f();
    return self != nullptr;
}

// The result says whether the page still exists, not whether something was written: a page without
// an ID and an unchanged value give true as well.
bool Dialog::PageBase::writeState (const juce::var& newValue)
{
    if (! id.isValid() || ! stateObject.isObject())
        return true;

    const auto oldValue = stateObject.getProperty (id, {});

    // A number and its text are the same value, so a colour or a choice read back as text is not
    // written again; but a bool equals every number and text that reads as true or false.
    if (oldValue == newValue && oldValue.isVoid() == newValue.isVoid() && oldValue.isBool() == newValue.isBool())
        return true;

    // A listener of the log line may rebuild the page: the write goes on from copies, and reaches
    // the state even when the dialog went too.
    const juce::Component::SafePointer<PageBase> self (this);
    const juce::WeakReference<Dialog> dialog (&rootDialog);
    const auto target = stateObject;
    const auto key = id;
    const auto value = newValue;
    const State::Ptr s (rootDialog.getState());

    // Only writes to the dialog's own global state are logged. A page that writes to a separate
    // state object, as a popup's page can, leaves no line.
    if (s != nullptr && s->getGlobalState().getDynamicObject() == target.getDynamicObject())
    {
        // Typed text may be a password: only its length goes to the log.
        const auto valueText = masksLoggedValues ? "<" + juce::String (value.toString().length()) + " characters>"
                                                 : juce::JSON::toString (copyVarTree (value), true, 15);
        s->logMessage (ValueChange, "state." + key.toString() + " = " + valueText);
    }

    auto action = std::make_unique<UndoableVarAction> (target, key, value, s.get());

    if (dialog == nullptr)
    {
        // The undo manager went with the dialog, so the action runs directly and is deleted on
        // return.
        action->perform();
        return self != nullptr;
    }

    // Every write is an undo step of its own.
    dialog->undoManager.beginNewTransaction();
    // The undo manager takes ownership of the action, hence the release().
    dialog->undoManager.perform (action.release());
    return self != nullptr;
}

// Passes a change on in a fixed order: the host's callback, then either a bound function, which
// ends it, or the script code followed by the listeners for this event type.
void Dialog::PageBase::callOnValueChange (const juce::String& eventType, juce::var element)
{
    // A script, or the host's callback, may change the listeners or delete this page with its
    // parent's children.
    const juce::Component::SafePointer<PageBase> self (this);

    if (rootDialog.valueChangeCallback)
    {
        // With a host callback the custom check runs at each change instead of waiting for
        // check(). The host is called whether it passes or fails.
        if (customCheckFunction)
        {
            const auto r = customCheckFunction (this, getValueFromStateObject());

            if (self == nullptr)
                return;

            if (r.failed())
            {
                setModalHelp (r.getErrorMessage());
                rootDialog.setCurrentErrorPage (this);
            }
            else
            {
                rootDialog.setCurrentErrorPage (nullptr);
            }
        }

        rootDialog.valueChangeCallback();

        if (self == nullptr)
            return;
    }

    auto* s = getStateForPage();

    if (s == nullptr)
        return;

    const auto code = infoObject.getProperty (D::Code, {}).toString();

    if (code.startsWith ("{BIND::"))
    {
        // "{BIND::onPick}" gives "onPick", which is called with the page's ID and its current
        // value.
        const auto name = code.fromFirstOccurrenceOf ("{BIND::", false, false).upToFirstOccurrenceOf ("}", false, false);
        const juce::var args[] = { id.toString(), getValueFromStateObject() };
        s->callEventCallback (name, juce::var::NativeFunctionArgs (s->getGlobalState(), args, 2));
        return;
    }

    if (code.isEmpty() && eventListeners.isEmpty())
        return;

    // A caller may hand in its own element; otherwise one is made from the description, and the
    // local variable keeps it alive while the scripts run.
    if (! element.isObject())
        element = juce::var (new Element (*s, infoObject));

    auto& engine = s->getScriptEngine();
    engine.registerNativeObject ("this", element.getDynamicObject());

    // A copy, since a script may add or remove listeners while the loop below runs.
    const auto listeners = eventListeners;
    auto result = juce::Result::ok();

    // The code is a script of any number of statements, not one expression.
    if (code.trim().isNotEmpty())
        result = s->runScript (code);

    for (const auto& [eventName, function] : listeners)
    {
        // The first failure, in the code or in a listener, stops those that follow.
        if (result.failed() || self == nullptr)
            break;

        if (eventName != eventType)
            continue;

        const juce::var::NativeFunctionArgs args (element, nullptr, 0);
        s->callScriptFunction (element.getDynamicObject(), function, args, &result);
    }

    // Done after a failure too, so that "this" does not stay bound to the element for scripts that
    // run later.
    engine.registerNativeObject ("this", nullptr);

    if (result.failed() && self != nullptr)
    {
        rootDialog.setCurrentErrorPage (this);
        setModalHelp (result.getErrorMessage());
    }
}

//==============================================================================
void Dialog::PageBase::setModalHelp (const juce::String& text)
{
    // An open help is closed by any call, whatever the text, and no new one is shown. The close
    // button relies on this.
    if (modalHelp != nullptr)
    {
        modalHelp.reset();
        return;
    }

    auto* root = getTopLevelComponent();

    // Closes the help of the other pages, so the window shows one at a time. This happens before
    // the test for an empty text, which therefore closes them as well.
    callRecursive (root, [] (PageBase* p) {
        p->modalHelp.reset();
        return false;
    });

    if (text.isEmpty())
        return;

    modalHelp = std::make_unique<ModalHelp> (text, *this);
    // The popup belongs to the top-level component, so the page's bounds do not clip it. Its
    // position has to be converted to that component's coordinates below.
    root->addChildComponent (*modalHelp);

    juce::Desktop::getInstance().getAnimator().fadeIn (modalHelp.get(), 200);
    modalHelp->toFront (false);

    const auto area = root->getLocalArea (this, getLocalBounds());
    const int w = juce::jmax (modalHelp->getWidth(), minHelpWidth);
    // Centred under the page: with x = 100, a width of 300 and the bottom at 200, a popup 500 wide
    // starts at x = 0 and y = 194.
    juce::Rectangle<int> bounds (area.getX() + (area.getWidth() - w) / 2, area.getBottom() - helpGap, w, modalHelp->getHeight());

    // The size is limited first, so that the position then has room. In a window 1000 wide, a
    // popup of 500 that would start at x = 600 moves to 500.
    bounds.setSize (juce::jmin (bounds.getWidth(), root->getWidth()), juce::jmin (bounds.getHeight(), root->getHeight()));
    bounds.setPosition (juce::jlimit (0, juce::jmax (0, root->getWidth() - bounds.getWidth()), bounds.getX()),
                        juce::jlimit (0, juce::jmax (0, root->getHeight() - bounds.getHeight()), bounds.getY()));

    modalHelp->setBounds (bounds);
}

//==============================================================================
Dialog::PageBase::ModalHelp::TextDisplay::TextDisplay (const juce::String& t) : text (t)
{
    text.parse();
}

void Dialog::PageBase::ModalHelp::TextDisplay::paint (juce::Graphics& g)
{
    text.draw (g, getLocalBounds().toFloat());
}

// Rounds up and adds a pixel, so the last line is not cut off: 41.3 gives 43.
int Dialog::PageBase::ModalHelp::TextDisplay::getHeightForWidth (int width)
{
    return (int) std::ceil (text.getHeightForWidth ((float) width)) + 1;
}

Dialog::PageBase::ModalHelp::ModalHelp (const juce::String& text, PageBase& page)
    : FlexboxComponent ({ simple_css::SelectorType::Class, "help-popup" }), display (text), closeButton ("close", nullptr, page.rootDialog)
{
    juce::Component::SafePointer<PageBase> safePage (&page);
    closeButton.onClick = [safePage] {
        if (auto* p = safePage.getComponent())
            p->setModalHelp ({});
    };

    simple_css::writeSelectorsToComponent (display, { ".help-text" });
    simple_css::setBaseStyle (display, "width: 100%;");
    simple_css::writeSelectorsToComponent (closeButton, { ".help-close" });

    // The font has to be set before the height is measured below, as the line breaks depend on it.
    auto style = display.text.getStyleData();
    const auto [font, colour] = Dialog::getDefaultFont (page);
    style.normalFont = font;
    style.textColour = colour;
    display.text.setStyleData (style);

    addFlexItem (display);
    addFlexItem (closeButton);

    if (auto* root = simple_css::CSSRootComponent::find (&page))
        setCSS (root->css);

    // At least 400 wide: a page of 200 gives 380 + 20, one of 600 gives 620. The height of 10 is
    // only provisional. The text is measured at this width first, then the whole popup, which
    // never gets lower than its text.
    const int width = juce::jmax (page.getWidth(), 380) + 20;
    setSize (width, 10);
    display.setSize (width, display.getHeightForWidth (width));
    const auto needed = (int) std::ceil (getAutoHeightForWidth ((float) width));
    setSize (width, juce::jmax (needed, display.getHeight()));
}

Dialog::PageBase::ModalHelp::~ModalHelp() = default;

//==============================================================================
Dialog::ModalPopup::ModalPopup (Dialog& dialog, PageInfo::Ptr info, std::function<juce::Result (const juce::var&)> onConfirm)
    : FlexboxComponent ({ simple_css::SelectorType::Class, "modal-bg" }), rootDialog (dialog), pageInfo (info), confirmFunction (std::move (onConfirm))
{
    simple_css::setBaseStyle (*this, "position: absolute; background: rgba(128,128,128, 0.8);");

    simple_css::writeSelectorsToComponent (okButton, { "#modal-ok", ".modal-button" });
    simple_css::writeSelectorsToComponent (cancelButton, { "#modal-cancel", ".modal-button" });

    okButton.onClick = [this] { confirm(); };
    cancelButton.onClick = [this] { dismiss(); };

    simple_css::setBaseStyle (box, "background: #161616;display:flex;width: 100%;flex-direction: column;margin: 120px 90px;padding: 20px;");
    simple_css::setBaseStyle (contentViewport, "display: flex;flex-direction: row;width: 100%;flex-grow: 1;");
    simple_css::setBaseStyle (buttonRow, "width: 100%;height: auto;");

    addFlexItem (box);
    box.addFlexItem (contentViewport);
    // A press on the box around the page, outside its children, dismisses it too.
    box.addMouseListener (this, false);

    // Leaves 80 pixels of the dialog's width free, so a dialog of 600 gives a page of 520. A type
    // without a creator gives no page; confirm() then does nothing, but the popup can still be
    // dismissed.
    if (pageInfo != nullptr)
        pageContent = pageInfo->create (dialog, juce::jmax (1, dialog.getWidth() - 80));

    if (pageContent != nullptr)
        contentViewport.addFlexItem (*pageContent);

    box.addFlexItem (buttonRow);
    buttonRow.addFlexItem (okButton);
    buttonRow.addSpacer();
    buttonRow.addFlexItem (cancelButton);
    setWantsKeyboardFocus (true);
}

Dialog::ModalPopup::~ModalPopup()
{
    box.removeMouseListener (this);
    pageContent.reset();
}

void Dialog::ModalPopup::resized()
{
    FlexboxComponent::resized();
}

void Dialog::ModalPopup::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the page or the buttons have another event component and do not close the popup.
    if (e.eventComponent == this || e.eventComponent == &box)
        dismiss();
}

bool Dialog::ModalPopup::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        dismiss();
        return true;
    }

    if (key == juce::KeyPress::returnKey)
    {
        // triggerClick() posts the click instead of running it, so it can arrive when the popup is
        // already hidden; confirm() tests for that.
        okButton.triggerClick();
        return true;
    }

    return false;
}

void Dialog::ModalPopup::confirm()
{
    // A click posted before the popup went (Return pressed twice) answers nothing again.
    if (pageContent == nullptr || ! isVisible())
        return;

    auto* s = rootDialog.getState();
    // Checks the page's own state object if it has one and does not use the global state, and the
    // dialog's global state otherwise. The confirm function gets the same values.
    const auto values = pageInfo != nullptr && ! pageInfo->useGlobalState && pageInfo->stateObject.getDynamicObject() != nullptr
                            ? pageInfo->stateObject
                            : (s != nullptr ? s->getGlobalState() : juce::var());

    // The page's check may finish the dialog, and the host take it away with this popup.
    const juce::Component::SafePointer<ModalPopup> self (this);

    if (auto r = pageContent->check (values); r.failed())
    {
        if (self == nullptr)
            return;

        if (auto* errorPage = rootDialog.getCurrentErrorPage())
            errorPage->setModalHelp (r.getErrorMessage());

        return;
    }

    if (self == nullptr)
        return;

    // A failing confirm function keeps the popup open, so the user can change the input and try
    // again.
    if (confirmFunction)
        if (confirmFunction (values).failed() || self == nullptr)
            return;

    dismiss();
}

// Hides the popup but does not delete it; its page and state stay until the owner lets it go.
void Dialog::ModalPopup::dismiss()
{
    rootDialog.setCurrentErrorPage (nullptr);
    // Has to be asked before the popup is hidden, because a hidden component loses the keyboard.
    const bool hadKeyboard = hasKeyboardFocus (true);

    if (isShowing())
        juce::Desktop::getInstance().getAnimator().fadeOut (this, 100);

    setVisible (false);

    // A popup that no longer has the keyboard leaves it where the user took it.
    if (auto* before = focusBefore.getComponent(); hadKeyboard && before != nullptr && before->isShowing())
        before->grabKeyboardFocus();
}

//==============================================================================
namespace
{
constexpr size_t maxNestedRuns = 16;

// The list belongs to one thread, so runs on different threads neither count against each other
// nor need a lock.
std::vector<const juce::DynamicObject*>& runningDescriptions()
{
    thread_local std::vector<const juce::DynamicObject*> running;
    return running;
}
} // namespace

// Counts a run for as long as this object lives. With 16 runs open on the thread the 17th is
// refused. A description that is not an object is neither counted nor refused.
NestedRun::NestedRun (const juce::var& d) : description (d.getDynamicObject())
{
    if (description == nullptr)
        return;

    // Different elements that start each other nest as deep as one that starts itself.
    auto& running = runningDescriptions();
    refused = running.size() >= maxNestedRuns;

    if (! refused)
        running.push_back (description);
}

NestedRun::~NestedRun()
{
    // A refused run added nothing to the list, so it must not take out the entry of another one.
    if (description == nullptr || refused)
        return;

    auto& running = runningDescriptions();
    // Searches from the end, so the innermost run of a repeated description goes first. base()
    // points one past the element found: in A, B, A the search finds index 2, base() is 3, and
    // minus 1 leads back to 2.
    running.erase (std::find (running.rbegin(), running.rend(), description).base() - 1);
}
} // namespace norvo::multipage
