/*
 * Builds a multi-page dialog from a JSON description and runs what surrounds its pages: buttons,
 * keys, style sheets, icons and modal popups. The constructor turns each child description into a
 * PageInfo through the factory; PageInfo::create() later makes the element from it, also for
 * popups. Style sheets are resolved against the state's assets, then handed to the containers and
 * the look and feel. Pages, checks and host callbacks may delete the dialog while one of its
 * methods runs, so finishCancelled(), keyPressed() and showModalPopup() test a weak or safe
 * pointer after such calls.
 */
#include "ui/dialogs/core/Dialog.h"

#include <utility>

#include "base/SaturatingCast.h"
#include "base/StoredPathData.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/css/StylePainter.h"
#include "ui/dialogs/core/DialogDescription.h"
#include "ui/dialogs/core/Factory.h"
#include "ui/dialogs/core/PageBase.h"
#include "ui/dialogs/elements/Container.h"
#include "ui/dialogs/elements/TextPages.h"
#include "ui/toolkit/VisitComponents.h"

namespace norvo::multipage
{
namespace D = DialogKeys;

namespace
{
// Read apart from layoutData, because the base class needs the answer before any member of Dialog
// exists. A missing layout or property means a viewport.
bool readUseViewport (const juce::var& description)
{
    const auto layout = description.getProperty (D::LayoutData, {});
    return layout.isObject() ? (bool) layout.getProperty (D::UseViewport, true) : true;
}

// Simple outlines for the built-in icons, in a 100 x 100 box.
juce::Path createBuiltInIcon (const juce::String& name)
{
    juce::Path p;
    p.setUsingNonZeroWinding (true);

    if (name == "stop")
    {
        p.addRectangle (20.0f, 20.0f, 60.0f, 60.0f);
    }
    else if (name == "retry")
    {
        juce::Path arc;
        // Angles are radians, clockwise from the top: 0.5 to 5.5 covers about 286 of 360 degrees.
        // The triangle below is the arrowhead at the arc's start, near x 67, y 19.
        arc.addCentredArc (50.0f, 50.0f, 35.0f, 35.0f, 0.0f, 0.5f, 5.5f, true);
        // createStrokedPath() clears the path it writes to, so the arrowhead has to be added after
        // it.
        juce::PathStrokeType (10.0f).createStrokedPath (p, arc);
        p.addTriangle (60.0f, 0.0f, 85.0f, 25.0f, 55.0f, 35.0f);
    }
    else if (name == "close")
    {
        juce::Path cross;
        cross.startNewSubPath (20.0f, 20.0f);
        cross.lineTo (80.0f, 80.0f);
        cross.startNewSubPath (80.0f, 20.0f);
        cross.lineTo (20.0f, 80.0f);
        juce::PathStrokeType (12.0f).createStrokedPath (p, cross);
    }
    else if (name == "help")
    {
        p.addEllipse (0.0f, 0.0f, 100.0f, 100.0f);
        juce::Path mark;
        mark.addCentredArc (50.0f, 38.0f, 15.0f, 15.0f, 0.0f, -1.6f, 2.4f, true);
        mark.lineTo (50.0f, 62.0f);
        juce::Path stroked;
        juce::PathStrokeType (9.0f).createStrokedPath (stroked, mark);
        stroked.addEllipse (44.0f, 70.0f, 12.0f, 12.0f);
        p.addPath (stroked);
        // Even-odd filling leaves out what lies inside both outlines, so the question mark shows
        // as a hole in the disc.
        p.setUsingNonZeroWinding (false);
    }
    else if (name == "add")
    {
        p.addRectangle (42.0f, 10.0f, 16.0f, 80.0f);
        p.addRectangle (10.0f, 42.0f, 80.0f, 16.0f);
    }
    else if (name == "edit")
    {
        p.startNewSubPath (70.0f, 10.0f);
        p.lineTo (90.0f, 30.0f);
        p.lineTo (35.0f, 85.0f);
        p.lineTo (10.0f, 90.0f);
        p.lineTo (15.0f, 65.0f);
        p.closeSubPath();
    }

    return p;
}
} // namespace

//==============================================================================
/** Keyboard focus moves forward only, in the order of a walk through the dialog. */
class Dialog::TabTraverser : public juce::ComponentTraverser
{
public:
    explicit TabTraverser (Dialog& d) : dialog (d) {}

    juce::Component* getDefaultComponent (juce::Component*) override { return &dialog; }

    // Finds the first component after current, in walk order, that takes part. The flag is set
    // after the test, so current is never its own successor. Past the last one the answer is null:
    // the search does not wrap round.
    juce::Component* getNextComponent (juce::Component* current) override
    {
        juce::Component* next = nullptr;
        bool passed = false;

        visitComponentsRecursively (&dialog, [&] (juce::Component* c) {
            if (passed && takesPart (c))
            {
                next = c;
                return true;
            }

            passed = passed || c == current;
            return false;
        });

        return next;
    }

    juce::Component* getPreviousComponent (juce::Component*) override { return nullptr; }

    std::vector<juce::Component*> getAllComponents (juce::Component* parent) override
    {
        std::vector<juce::Component*> list;

        visitComponentsRecursively (parent, [&] (juce::Component* c) {
            if (takesPart (c))
                list.push_back (c);

            return false;
        });

        return list;
    }

private:
    // Only the component's own switch counts: a disabled container does not remove its
    // children. JUCE reports the parents' state too, so a component whose parent is disabled
    // counts as enabled.
    static bool takesPart (juce::Component* c)
    {
        if (! c->getWantsKeyboardFocus())
            return false;

        auto* parent = c->getParentComponent();
        return c->isEnabled() || (parent != nullptr && ! parent->isEnabled());
    }

    Dialog& dialog;
};

/** Fonts, imported sheets and images of the dialog's style sheets, from the state's assets. */
class Dialog::DialogDataProvider : public simple_css::StyleSheet::Collection::DataProvider
{
public:
    explicit DialogDataProvider (Dialog& d) : dialog (d) {}

    juce::Image loadImage (const juce::String& url) override
    {
        auto* s = dialog.getState();
        return s != nullptr ? s->loadImage (url) : juce::Image();
    }

    std::optional<juce::Font> loadFont (const juce::String&, const juce::String& url) override
    {
        if (auto* s = dialog.getState())
            return s->loadFont (url);

        return std::nullopt;
    }

    juce::String importStyleSheet (const juce::String& url) override
    {
        auto* s = dialog.getState();

        // An empty url or "None" means no import and leaves no log entry; a name without an asset
        // does, through importFailed().
        if (s == nullptr || url.isEmpty() || url == "None")
            return {};

        // A source that names no asset stays empty: its text is no style sheet.
        if (juce::String text; s->findTextAsset (url, text, true))
            return text;

        importFailed (url, "no style sheet asset of this name");
        return {};
    }

    void importFailed (const juce::String& url, const juce::String& message) override
    {
        if (auto* s = dialog.getState())
            s->logMessage (ActionEvent, "Error at importing " + url + ": " + message);
    }

private:
    Dialog& dialog;
};

//==============================================================================
std::unique_ptr<Dialog::PageBase> Dialog::PageInfo::create (Dialog& dialog, int width) const
{
    if (! pageCreator)
        return nullptr;

    if (dialog.numElements >= maxElementsPerPage)
    {
        // Logged once while elementBoundReported stays set; the flag is set only when there is a
        // state to take the message.
        if (auto* s = dialog.getState(); s != nullptr && ! std::exchange (dialog.elementBoundReported, true))
            s->logMessage (ProgressMessage, "ERROR: The page would hold more than " + juce::String (maxElementsPerPage) + " elements: the rest are left out");

        return nullptr;
    }

    std::unique_ptr<PageBase> page (pageCreator (dialog, width, data));

    if (page == nullptr)
        return nullptr;

    // A page on the global values needs no object of its own; one with useGlobalState off works on
    // stateObject, if that is an object.
    if (! useGlobalState && stateObject.getDynamicObject() != nullptr)
        page->setStateObject (stateObject);

    if (! page->customCheckFunction)
        page->customCheckFunction = customCheck;

    // Child infos added by hand, as cancel() does, reach the container here.
    if (auto* container = dynamic_cast<factory::Container*> (page.get()))
        for (auto* child : childItems)
            container->addChildInfo (child);

    return page;
}

namespace
{
// Does the factory's work when code makes a page of a known type: the type name goes into the
// data, and the creator returns a raw pointer that create() takes over.
template <typename PageType>
Dialog::PageInfo::Ptr makeInfo (const char* typeName)
{
    Dialog::PageInfo::Ptr info (new Dialog::PageInfo());
    auto* o = new juce::DynamicObject();
    o->setProperty (D::Type, typeName);
    info->data = juce::var (o);
    info->pageCreator = [] (Dialog& d, int width, const juce::var& v) -> Dialog::PageBase* { return new PageType (d, width, v); };
    return info;
}
} // namespace

template <>
Dialog::PageInfo::Ptr Dialog::PageInfo::createInfo<factory::List>()
{
    auto info = makeInfo<factory::List> ("List");
    (*info)[D::Text] = "Title";
    (*info)[D::Foldable] = false;
    (*info)[D::Folded] = false;
    return info;
}

template <>
Dialog::PageInfo::Ptr Dialog::PageInfo::createInfo<factory::MarkdownText>()
{
    return makeInfo<factory::MarkdownText> ("MarkdownText");
}

// Gives a reference to assign through, making an empty property first when there is none. It
// points into the property set, so it must be used before another property is added. Data that is
// no object yields a shared dummy, emptied at each such call so that an earlier write doesn't
// show.
juce::var& Dialog::PageInfo::operator[] (const juce::Identifier& key)
{
    static juce::var nothing;

    if (auto* o = data.getDynamicObject())
    {
        if (! o->hasProperty (key))
            o->setProperty (key, {});

        return *o->getProperties().getVarPointer (key);
    }

    nothing = juce::var();
    return nothing;
}

//==============================================================================
Dialog::Dialog (const juce::var& d, State& s, bool suppressFinishCallback)
    : DialogBase (readUseViewport (d)), description (d), suppressFinish (suppressFinishCallback), state (&s)
{
    s.attachDialog (*this);

    const auto style = d.getProperty (D::StyleData, {});

    // Font names that start with "${" are font assets.
    if (style.isObject())
        styleData.fromDynamicObject (style, [&s] (const juce::String& name) { return s.loadFont (name); });

    styleData.fontSize = juce::jlimit (1.0f, 1000.0f, styleData.fontSize);

    if (const auto layout = d.getProperty (D::LayoutData, {}); layout.isObject())
    {
        auto& l = layoutData;
        l.styleSheet = layout.getProperty (D::StyleSheet, l.styleSheet).toString();
        l.style = layout.getProperty (D::Style, l.style).toString();
        l.useViewport = (bool) layout.getProperty (D::UseViewport, l.useViewport);
        l.confirmClose = (bool) layout.getProperty (D::ConfirmClose, l.confirmClose);
        l.closeMessage = layout.getProperty (D::CloseMessage, l.closeMessage).toString();
        // Sizes outside 1 to 8192 are pulled in: 20000 becomes 8192 and -5 becomes 1. A missing
        // entry falls back to the default in layoutData.
        l.dialogWidth = juce::jlimit (1, 8192, saturatingInt (layout.getProperty ("DialogWidth", l.dialogWidth)));
        l.dialogHeight = juce::jlimit (1, 8192, saturatingInt (layout.getProperty ("DialogHeight", l.dialogHeight)));
    }

    properties = d.getProperty (D::Properties, {});

    if (! properties.isObject())
        properties = createDefaultProperties();

    headerImage = s.loadImage (properties.getProperty (D::Image, {}).toString());

    const auto title = properties.getProperty (D::Header, {}).toString();
    const auto subtitle = properties.getProperty (D::Subtitle, {}).toString();

    pageList = d.getProperty (D::Children, {});

    if (! pageList.isArray())
    {
        auto* page = new juce::DynamicObject();
        page->setProperty (D::Type, "List");
        pageList = juce::Array<juce::var> { juce::var (page) };
    }

    const Factory factory;
    const auto globalValues = s.getGlobalState();

    // A description the factory turns down adds no page, so an index into pages can differ from
    // the one into pageList. The pages added work on the state's own values.
    for (const auto& page : *pageList.getArray())
    {
        if (auto info = factory.create (page))
        {
            info->stateObject = globalValues;
            info->useGlobalState = true;
            pages.add (info);
        }
    }

    header.addTextElement ({ "#title" }, title);
    header.addTextElement ({ "#subtitle" }, subtitle);
    header.addFlexItem (totalProgressBar);
    simple_css::writeSelectorsToComponent (totalProgressBar, { "#total-progress" });
    totalProgressBar.setOpaque (true);

    footer.addFlexItem (cancelButton);
    footer.addSpacer();
    footer.addFlexItem (prevButton);
    footer.addFlexItem (nextButton);
    simple_css::writeSelectorsToComponent (cancelButton, { "#cancel", ".nav-button" });
    simple_css::writeSelectorsToComponent (nextButton, { "#next", ".nav-button" });
    simple_css::writeSelectorsToComponent (prevButton, { "#prev", ".nav-button" });

    // The cast gives null when the content is no viewport; the destructor takes the listener off
    // again under the same test.
    if (auto* viewport = dynamic_cast<simple_css::FlexboxViewport*> (content.get()))
    {
        fader.addScrollBar (&viewport->viewport.getVerticalScrollBar());
        viewport->viewport.getVerticalScrollBar().addListener (this);
    }

    setWantsKeyboardFocus (true);
    setSize (layoutData.dialogWidth, layoutData.dialogHeight);

    nextButton.onClick = [this] { navigate (true); };
    prevButton.onClick = [this] { navigate (false); };
    cancelButton.onClick = [this] { cancel(); };
}

// The order matters. The callback goes first, so nothing done here can call it; the popup and the
// page go while the members their elements refer to still exist; the look and feel is taken off
// before it is deleted. Clearing masterReference makes the weak pointers in pending asynchronous
// calls null.
Dialog::~Dialog()
{
    finishCallback = nullptr;

    if (auto* s = state.get())
        s->detachDialog (*this);

    if (auto* viewport = dynamic_cast<simple_css::FlexboxViewport*> (content.get()))
        viewport->viewport.getVerticalScrollBar().removeListener (this);

    popup.reset();
    currentPage.reset();
    setLookAndFeel (nullptr);
    ownedLookAndFeel.reset();
    masterReference.clear();
}

// Ends the dialog at once, or asks first with a popup that shows closeMessage. The answer comes
// back through customCheck: when the popup's text page is checked, finishCancelled() runs.
void Dialog::cancel()
{
    if (! layoutData.confirmClose)
    {
        finishCancelled();
        return;
    }

    auto list = PageInfo::createInfo<factory::List>();
    auto text = PageInfo::createInfo<factory::MarkdownText>();
    (*text)[D::Text] = layoutData.closeMessage;

    text->customCheck = [safe = juce::WeakReference<Dialog> (this)] (PageBase*, const juce::var&) {
        if (auto* d = safe.get())
            d->finishCancelled();

        return juce::Result::ok();
    };

    list->childItems.add (text);
    showModalPopup (list);
}

// Calls the state's "onFinish" with false and the values, then posts finishCallback, so the host
// can delete the dialog with none of its methods on the stack.
void Dialog::finishCancelled()
{
    // The host's "onFinish" may take the dialog away.
    const juce::WeakReference<Dialog> self (this);

    if (auto* s = state.get())
    {
        const juce::var args[] = { false, s->getGlobalState() };
        s->callEventCallback ("onFinish", juce::var::NativeFunctionArgs (juce::var(), args, 2));
    }

    if (self == nullptr)
        return;

    // A host that takes the dialog away meanwhile has finished with it already.
    if (finishCallback)
        juce::MessageManager::callAsync ([weak = juce::WeakReference<Dialog> (this)] {
            // The callback is copied before the call, as the host may delete the dialog, and with
            // it the member, while it runs.
            if (auto* d = weak.get())
                if (auto f = d->finishCallback)
                    f();
        });
}

void Dialog::onStateDestroy()
{
    // Moved out before the call: it runs at most once, and deleting the dialog inside it doesn't
    // destroy the running function.
    auto f = std::move (finishCallback);
    finishCallback = nullptr;

    if (f)
        f();
}

//==============================================================================
std::unique_ptr<juce::ComponentTraverser> Dialog::createKeyboardFocusTraverser()
{
    return std::make_unique<TabTraverser> (*this);
}

void Dialog::paint (juce::Graphics& g)
{
    if (auto sheet = css.getForSelector (nullptr, simple_css::Selector (simple_css::ElementType::Body)))
    {
        simple_css::StylePainter painter (*this, this);
        painter.drawBackground (g, sheet, simple_css::PseudoElementType::None, getLocalBounds().toFloat());
        return;
    }

    // Without a body rule in the style sheets the whole area turns opaque red.
    g.fillAll (juce::Colour (0xFFFF0000));
}

// Return goes to a visible popup, otherwise it presses the next button. Escape only puts a popup
// away and does not cancel the dialog. F5 checks the current page, then asks the host to refresh.
// True means the key was used up here.
bool Dialog::keyPressed (const juce::KeyPress& key)
{
    // A popup put away stays owned until the next one, and answers no key.
    const bool popupShown = popup != nullptr && popup->isVisible();

    if (key == juce::KeyPress::returnKey)
    {
        if (popupShown)
            return popup->keyPressed (key);

        if (nextButton.isEnabled() && nextButton.isVisible())
        {
            nextButton.triggerClick();
            return true;
        }

        return false;
    }

    if (key == juce::KeyPress::escapeKey)
    {
        if (! popupShown)
            return false;

        popup->dismiss();
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::F5Key)
    {
        // The check may run work that takes the dialog away.
        const juce::Component::SafePointer<Dialog> self (this);

        // The result is dropped: a failed check doesn't keep the host from refreshing.
        if (auto* s = state.get(); s != nullptr && currentPage != nullptr)
            currentPage->check (s->getGlobalState());

        if (self == nullptr)
            return true;

        if (auto* host = findParentComponentOfClass<ComponentWithSideTab>())
            host->refreshDialog();

        return true;
    }

    return false;
}

void Dialog::resized()
{
    body.setBounds (getLocalBounds());
    body.resized();
    body.repaint();

    if (popup != nullptr)
        popup->setBounds (getLocalBounds());
}

// A custom icon wins over a built-in one of the same name. "stop" and "retry" return before the
// other names are entered in registeredIds, so they are not entered here; an unknown name gives an
// empty path.
juce::Path Dialog::createPath (const juce::String& name)
{
    if (const auto custom = customIcons.getProperty (name, {}).toString(); custom.isNotEmpty())
    {
        // Data that is no sound path draws nothing.
        juce::Path p;
        loadCheckedPathText (p, custom);
        return p;
    }

    if (name == "stop" || name == "retry")
        return createBuiltInIcon (name);

    for (const auto* offered : { "close", "help", "add", "edit" })
        registeredIds.addIfNotAlreadyThere (offered);

    if (name == "close" || name == "help" || name == "add" || name == "edit")
        return createBuiltInIcon (name);

    juce::Path p;
    p.setUsingNonZeroWinding (true);
    return p;
}

std::unique_ptr<simple_css::StyleSheet::Collection::DataProvider> Dialog::createDataProvider()
{
    return std::make_unique<DialogDataProvider> (*this);
}

// The search starts at the parent of c; a component outside any dialog gets the default font in
// white.
std::pair<juce::Font, juce::Colour> Dialog::getDefaultFont (const juce::Component& c)
{
    if (auto* d = c.findParentComponentOfClass<Dialog>())
        return { d->styleData.normalFont.withHeight (d->styleData.fontSize), d->styleData.textColour };

    return { juce::Font(), juce::Colour (0xFFFFFFFF) };
}

//==============================================================================
void Dialog::setStyleSheetCollection (const simple_css::StyleSheet::Collection& newCss)
{
    const auto& newSheets = newCss.getSheets();
    const auto newFirst = newSheets.isEmpty() ? nullptr : newSheets.getFirst();

    // The same collection again (both empty counts as the same) is installed once.
    if (newFirst != firstSheet)
    {
        // A failed import is logged, and a listener of the log may install another collection
        // meanwhile: that later one stays, and this one is resolved apart from it.
        const auto install = ++numStyleSheetInstalls;
        auto resolved = newCss;
        // Set before the resolving, so a log listener that installs the same collection again from
        // inside takes the short way and doesn't recurse.
        firstSheet = newFirst;
        resolveStyleSheets (resolved);

        // Say this call is install 3 and a listener's is 4: back here 3 differs from 4, and the
        // sheets of install 4 stay.
        if (install != numStyleSheetInstalls)
            return;

        css = resolved;

        // The markdown style as CSS variables: var(--Font), var(--FontSize), var(--textColour)...
        if (const auto variables = styleData.toDynamicObject (true); auto* o = variables.getDynamicObject())
            for (const auto& p : o->getProperties())
                css.setPropertyVariable (p.name, p.value);

        // Taken off before the next line destroys the old one: JUCE asserts when a look and feel
        // dies in use.
        setLookAndFeel (nullptr);
        ownedLookAndFeel = std::make_unique<simple_css::StyleSheetLookAndFeel> (*this);
        setLookAndFeel (ownedLookAndFeel.get());
        styleSheetChanged();
    }

    applyStyleSheets();
}

void Dialog::applyStyleSheets()
{
    css.setAnimator (&animator);

    simple_css::forEachFlexboxContainer (&body, [this] (simple_css::FlexboxContainer* c) {
        c->setCSS (css);
        return false;
    });

    // New rules can change sizes, so the layout runs after the containers have them.
    resized();
    repaint();
}

void Dialog::resolveStyleSheets (simple_css::StyleSheet::Collection& collection)
{
    if (auto provider = createDataProvider())
        collection.resolveAtRules (*provider);
}

//==============================================================================
bool Dialog::showModalPage (const ModalPage& page)
{
    const Factory factory;
    auto info = factory.create (page.description);

    if (info == nullptr || ! info->pageCreator)
        return false;

    // An array is no object of values: such a page works on the global ones.
    info->useGlobalState = page.stateObject.getDynamicObject() == nullptr;
    info->stateObject = page.stateObject;

    if (page.check)
    {
        auto check = page.check;
        info->customCheck = [check] (PageBase*, const juce::var& values) { return check (values); };
    }

    return showModalPopup (info);
}

// Builds the popup aside, puts it in place of the old one, starts its page and moves the focus in.
// An info that yields no page leaves the old popup alone. False also comes back when the page's
// start replaced the popup or deleted the dialog.
bool Dialog::showModalPopup (PageInfo::Ptr info)
{
    if (info == nullptr)
        return false;

    auto newPopup = std::make_unique<ModalPopup> (*this, info);

    if (newPopup->pageContent == nullptr)
        return false;

    // The keyboard goes back where it was before the first of the popups that replace each other.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Asked while the old popup still exists. If popup B replaces A, which was opened from a text
    // field, B inherits the field from A instead of remembering a component that dies with A.
    const bool inOldPopup = popup != nullptr && focused != nullptr && (focused == popup.get() || popup->isParentOf (focused));
    newPopup->focusBefore = inOldPopup ? popup->focusBefore.getComponent() : focused;

    popup = std::move (newPopup);
    addAndMakeVisible (*popup);
    popup->setBounds (getLocalBounds());
    simple_css::forEachFlexboxContainer (popup.get(), [this] (simple_css::FlexboxContainer* c) {
        c->setCSS (css);
        return false;
    });
    // The page starts against the popup's own values when it has them.
    State::Ptr s (state.get());
    const bool ownValues = s != nullptr && ! info->useGlobalState && info->stateObject.getDynamicObject() != nullptr;
    // The popup's values are swapped in just for postInit(); these are kept to be put back after
    // it.
    const auto previousValues = ownValues ? s->getGlobalState() : juce::var();

    if (ownValues)
        s->setGlobalState (info->stateObject);

    // A script the page runs as it starts may reach the host, which may replace the popup or
    // take this dialog away.
    const juce::Component::SafePointer<Dialog> self (this);
    const juce::Component::SafePointer<ModalPopup> shown (popup.get());
    // From here until self is tested only locals are used, since this object may be gone.
    shown->pageContent->postInit();

    // Values that a reset replaced meanwhile stay.
    if (ownValues && s->getGlobalState().getDynamicObject() == info->stateObject.getDynamicObject())
        s->setGlobalState (previousValues);

    if (self == nullptr || shown == nullptr)
        return false;

    shown->resized();

    // Keys go to the component with the focus: behind the popup, Return would press what was
    // pressed last, Cancel again.
    if (shown->isShowing() && ! shown->hasKeyboardFocus (true))
        shown->grabKeyboardFocus();

    return true;
}

void Dialog::elementChanged (const juce::var& element, const juce::Identifier&)
{
    // isObject() matters: the search compares object pointers, and an element that is no object
    // would match a page whose infoObject is none either, null against null.
    if (auto* page = findPageBaseForInfoObject (element); page != nullptr && element.isObject())
    {
        page->updateStyleSheetInfo (false);

        // Built again, its actions run, and may take the page or the dialog away.
        if (page->runAndStay ([page] { page->postInit(); }))
            page->repaint();
    }
}

void Dialog::elementValueChanged (const juce::var& element)
{
    if (auto* page = findPageBaseForInfoObject (element); page != nullptr && element.isObject())
        if (page->runAndStay ([page] { page->postInit(); }))
            page->repaint();
}

// Compares by identity, not content: two elements with equal properties remain distinct, and a
// copy of a description finds nothing. Returning true from the callback ends the walk.
Dialog::PageBase* Dialog::findPageBaseForInfoObject (const juce::var& infoObject) const
{
    PageBase* found = nullptr;

    callRecursive (const_cast<Dialog*> (this), [&] (PageBase* p) {
        const bool same = p->infoObject.getDynamicObject() == infoObject.getDynamicObject();

        if (same)
            found = p;

        return same;
    });

    return found;
}

// The first match in walk order wins when IDs repeat, and an empty pageId finds the first element
// without an ID.
Dialog::PageBase* Dialog::findPageBaseForID (const juce::String& pageId) const
{
    PageBase* found = nullptr;

    callRecursive (const_cast<Dialog*> (this), [&] (PageBase* p) {
        if (p->id.toString() != pageId)
            return false;

        found = p;
        return true;
    });

    return found;
}

// Passes over components that are no page elements and goes on with the walk; true from f stops
// it.
bool callRecursive (juce::Component* root, const std::function<bool (Dialog::PageBase*)>& f)
{
    return visitComponentsRecursively (root, [&f] (juce::Component* c) {
        auto* page = dynamic_cast<Dialog::PageBase*> (c);
        return page != nullptr && f (page);
    });
}
//==============================================================================
void Dialog::addPlaceholderCreator (const juce::Identifier& contentType, PlaceholderCreator creator)
{
    // One creator per content type: a second registration replaces the first.
    for (auto& [type, existing] : placeholderCreators)
    {
        if (type == contentType)
        {
            existing = std::move (creator);
            return;
        }
    }

    placeholderCreators.emplace_back (contentType, std::move (creator));
}
} // namespace norvo::multipage
