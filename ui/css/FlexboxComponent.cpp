/*
 * Lays out and paints a tree of components from their style sheets. readCSS goes down through the
 * child containers, stores the sheets and reports changes; setCSS then lays out once through
 * rebuildLayout, and resized places the children, whose own resized carries the layout further
 * down. paint uses the sheet stored by the last readCSS. Heights measured during a layout pass are
 * shared, so code that changes a text, a sheet, the children or their visibility must call
 * LayoutPass::invalidate before the next layout.
 */
#include "ui/css/FlexboxComponent.h"

#include "ui/css/ComponentPropertyIds.h"

#include "ui/css/StylePainter.h"

namespace norvo::simple_css
{
FlexboxComponent::SimpleTextDisplay::SimpleTextDisplay (ElementType type) : elementType (type)
{
    setCustomType (*this, Selector (type).name);
}

void FlexboxComponent::SimpleTextDisplay::setText (const juce::String& newText)
{
    if (text == newText)
        return;

    text = newText;
    // Heights already measured in this pass belong to the old text and must go before the root
    // lays out again.
    LayoutPass::invalidate();

    // The text's size may move its neighbours.
    if (auto* root = dynamic_cast<juce::Component*> (CSSRootComponent::find (getParentComponent())))
        root->resized();

    repaint();
}

void FlexboxComponent::SimpleTextDisplay::paint (juce::Graphics& g)
{
    auto* root = CSSRootComponent::find (getParentComponent());

    if (root == nullptr)
        return;

    if (auto sheet = root->css.getForComponent (this))
    {
        StylePainter painter (*root, this);
        root->stateWatcher.checkChanges (this, -1, sheet, 0);
        painter.useFixedState = true;
        painter.drawBackground (g, sheet, PseudoElementType::None, getLocalBounds().toFloat());
        // The text keeps 2 pixels free on either side: a width of 100 leaves 2 to 98. Below 4
        // pixels the width is held at 0 instead of turning negative.
        const auto area = juce::Rectangle<float> (2.0f, 0.0f, (float) juce::jmax (0, getWidth() - 4), (float) getHeight());
        painter.drawText (g, text, sheet, PseudoElementType::None, sheet->getJustification ({}, juce::Justification::left),
                          area, false);
    }
}

FlexboxComponent::FlexboxComponent (const Selector& s) : selector (s)
{
    setOpaque (false);
    // paint reads the pseudo-class state, so the mouse entering or leaving has to cause a repaint
    // for it to show.
    setRepaintsOnMouseActivity (true);

    if (s.type == SelectorType::Class)
        getProperties().set (ComponentPropertyIds::classes, s.name);
    else if (s.type == SelectorType::ID)
        getProperties().set (ComponentPropertyIds::id, s.name);
    else if (s.type == SelectorType::Type)
        setCustomType (*this, s.name);
}

// Deleting a child takes it out of this component, which calls childrenChanged. Doing it here
// ensures that childStyles still exists at that point.
FlexboxComponent::~FlexboxComponent()
{
    textElements.clear (true);
    spacers.clear (true);
}

// A root is kept once found. While there is none, each call searches again, so asking before the
// component is attached does no lasting harm.
CSSRootComponent* FlexboxComponent::getRoot()
{
    if (cssRoot == nullptr)
        cssRoot = CSSRootComponent::find (this);

    return cssRoot;
}

StyleSheet::Ptr FlexboxComponent::getChildSheet (juce::Component* child)
{
    return childSheets[child];
}

void FlexboxComponent::paint (juce::Graphics& g)
{
    if (styleSheet == nullptr)
        return;

    auto* root = getRoot();

    if (root == nullptr)
        return;

    StylePainter painter (*root, this);
    root->stateWatcher.checkChanges (this, -1, styleSheet, getPseudoClassState (this));
    painter.applyMargin = applyMargin;
    painter.drawBackground (g, styleSheet, PseudoElementType::None, getLocalBounds().toFloat());
}

void FlexboxComponent::setBaseStyle (const juce::String& css)
{
    simple_css::setBaseStyle (*this, css);
}

void FlexboxComponent::setCSS (StyleSheet::Collection& css)
{
    if (readCSS (css))
        rebuildLayout();

    repaint();
}

bool FlexboxComponent::readCSS (StyleSheet::Collection& css)
{
    auto ownSheet = css.getForComponent (this);
    // The new sheets are gathered apart from childSheets, so that the two maps can be compared
    // before the old one is replaced.
    std::map<juce::Component*, StyleSheet::Ptr> sheets;
    std::vector<FlexboxContainer*> changedContainers;

    // A pending layout counts only where there is an area to lay out.
    bool changed = (needsRelayout && ! getLocalBounds().isEmpty()) || ownSheet != styleSheet || &css != readFrom
                   || css.getGeneration() != readAtGeneration;

    for (auto* child : getChildren())
    {
        if (auto s = css.getForComponent (child))
        {
            sheets[child] = s;
            child->setMouseCursor (s->getMouseCursor());
        }

        // This call must not depend on changed: it also stores the child's new sheets, and
        // skipping it would leave that child with the old ones.
        if (auto* container = dynamic_cast<FlexboxContainer*> (child); container != nullptr && container->readCSS (css))
            changedContainers.push_back (container);
    }

    changed = changed || ! changedContainers.empty() || sheets != childSheets;

    if (changed)
        LayoutPass::invalidate();

    styleSheet = ownSheet;
    childSheets = std::move (sheets);
    readFrom = &css;
    readAtGeneration = css.getGeneration();
    // Runs after childSheets is replaced, since it reads it, and before the loop below, which
    // tests the visibility it sets.
    applyChildVisibility();

    for (auto* container : changedContainers)
        if (auto* c = dynamic_cast<juce::Component*> (container); c != nullptr && ! c->isVisible())
            container->rebuildLayout();

    return changed;
}

void FlexboxComponent::childrenChanged()
{
    LayoutPass::invalidate();
    // The entries are keyed by child pointers. A new child may get the address of a deleted one
    // and would inherit its entry.
    childStyles.clear();
}

// Only records the override; the child is shown or hidden when applyChildVisibility next runs. A
// default ChildVisibility has forceVisible set, so it shows a child whose sheet says "none".
void FlexboxComponent::setChildVisibility (juce::Component& child, const ChildVisibility& v)
{
    childVisibility[&child] = v;
    needsRelayout = true;
    LayoutPass::invalidate();
}

void FlexboxComponent::addFlexItem (juce::Component& child)
{
    addAndMakeVisible (child);

    // Without a root above, the child's sheet waits for a later readCSS. No layout is started
    // here.
    if (auto* root = CSSRootComponent::find (this))
    {
        childSheets[&child] = root->css.getForComponent (&child);

        // A container added after the sheets were set reads them as the tree's containers
        // did, so that its own children are laid out however late they come.
        if (auto* container = dynamic_cast<FlexboxContainer*> (&child))
            container->readCSS (root->css);
    }
}

void FlexboxComponent::applyChildVisibility()
{
    LayoutPass::invalidate();

    for (auto* child : getChildren())
    {
        auto sheet = getChildSheet (child);

        // A child without a sheet keeps the visibility its owner gave it.
        if (sheet == nullptr)
            continue;

        bool shown = sheet->getPropertyValueString ({ "display" }) != "none";

        if (auto it = childVisibility.find (child); it != childVisibility.end())
            shown = (shown || it->second.forceVisible) && ! it->second.forceHidden;

        child->setVisible (shown);
    }
}

void FlexboxComponent::rebuildLayout()
{
    applyChildVisibility();

    // The false result keeps the walk going through the whole tree, this container included.
    forEachFlexboxContainer (this, [] (FlexboxContainer* c) {
        if (auto* component = dynamic_cast<juce::Component*> (c); component != nullptr && component->isVisible())
            c->needsRelayout = true;

        return false;
    });

    // Without a size or a sheet the marks simply stay set, and a later resized acts on them.
    if (getWidth() > 0 && getHeight() > 0 && styleSheet != nullptr)
        resized();
}

void FlexboxComponent::resized()
{
    const LayoutPass pass;

    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    if (wrapsSingleChild)
    {
        if (auto* child = getChildComponent (0))
            child->setBounds (getLocalBounds());

        return;
    }

    auto layout = createFlexLayout();
    std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> unchanged;

    // The bounds must be noted before the placing below overwrites them.
    if (needsRelayout)
        for (auto* child : getChildren())
            if (child->isVisible() && dynamic_cast<FlexboxContainer*> (child) != nullptr)
                unchanged.push_back ({ child, child->getBounds() });

    layout.place (layout.area);

    for (auto& [child, bounds] : layout.positionedChildren)
    {
        child->toFront (false);
        child->setBounds (bounds);
    }

    // setBounds calls resized only when the size changes. A container that was 100 by 40 and still
    // is would keep its old inner layout, so it is called directly; one with a new size has
    // already laid itself out.
    for (auto& [child, before] : unchanged)
        if (child->getWidth() == before.getWidth() && child->getHeight() == before.getHeight())
            child->resized();

    needsRelayout = false;
}

juce::Component& FlexboxComponent::addSpacer()
{
    auto* spacer = spacers.add (new juce::Component());
    spacer->getProperties().set (ComponentPropertyIds::classes, "spacer");
    // The style comes before the add because addFlexItem looks up the sheet at once.
    simple_css::setBaseStyle (*spacer, "flex-grow: 1;");
    addFlexItem (*spacer);
    return *spacer;
}

FlexboxComponent::SimpleTextDisplay& FlexboxComponent::addTextElement (const juce::StringArray& selectors,
                                                                       const juce::String& text)
{
    auto* display = textElements.add (new SimpleTextDisplay (textElementType));
    addFlexItem (*display);
    simple_css::setBaseStyle (*display, "background: rgba(0, 0, 0, 0)");

    if (! selectors.isEmpty())
        writeSelectorsToComponent (*display, selectors);

    // The text comes last because setText may lay out the root, which should already find the
    // element's style and selectors in place.
    display->setText (text);
    return *display;
}

void setBaseStyle (juce::Component& c, const juce::String& css)
{
    // Presence counts, not content: even an empty style text keeps the base style out.
    if (c.getProperties().contains (ComponentPropertyIds::style))
        return;

    c.getProperties().set (ComponentPropertyIds::style, css);

    if (auto* root = CSSRootComponent::find (&c))
        root->css.clearCache (&c);
}

bool forEachFlexboxContainer (juce::Component* c, const std::function<bool (FlexboxContainer*)>& f)
{
    if (c == nullptr)
        return false;

    if (auto* container = dynamic_cast<FlexboxContainer*> (c); container != nullptr && f (container))
        return true;

    // The walk also passes through plain components, whereas readCSS goes only from container to
    // child container. f must not add, remove or reorder children, as this loop runs over the live
    // list.
    for (auto* child : c->getChildren())
        if (forEachFlexboxContainer (child, f))
            return true;

    return false;
}
} // namespace norvo::simple_css
