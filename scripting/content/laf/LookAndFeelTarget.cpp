/*
 * Builds the look-and-feel a widget gets from its script component, hangs it on the widget, and
 * stores the script object on the component. setLocalLookAndFeel writes the reference under the
 * write side of the pool's render lock; createWidgetLookAndFeel and getLocalStyleSheetCode read it
 * under the read side. LookAndFeelTarget owns the result and must take it off the widget before
 * deleting it. Script references are released only after a lock scope has ended, because dropping
 * the last one takes the write side.
 */
#include "scripting/content/laf/LookAndFeelTarget.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/updates/ComplexDataUIBase.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/content/laf/CSSLaf.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "ui/toolkit/VisitComponents.h"

#include <optional>

namespace norvo
{
namespace ScriptingObjects
{
namespace
{
const juce::Identifier manualPseudoState ("manualPseudoState");

ScriptedLookAndFeel* lookAndFeelObjectOf (const juce::var& v)
{
    return dynamic_cast<ScriptedLookAndFeel*> (v.getObject());
}

SpinReadWriteLock* renderLockOf (const ScriptingApi::Content::ScriptComponent& c)
{
    // Each link may be missing: no content, no controller, or a scripting thread that is not a
    // JavascriptThreadPool. The result is then null and the callers carry on without a lock.
    auto* content = c.getContent();
    auto* mc = content != nullptr ? content->getMainController() : nullptr;
    auto* pool = mc != nullptr ? dynamic_cast<JavascriptThreadPool*> (mc->getScriptingThread()) : nullptr;
    return pool != nullptr ? &pool->getLookAndFeelRenderLock() : nullptr;
}
} // namespace

std::unique_ptr<juce::LookAndFeel> createWidgetLookAndFeel (ScriptingApi::Content::ScriptComponent& c, juce::Component* widget,
                                                            simple_css::CSSRootComponent* root)
{
    auto* lock = renderLockOf (c);

    // Held past the locks: a last reference takes the write side itself.
    juce::var object;

    {
        // Widgets are built after the script that sets the references ran, so this rarely waits.
        std::optional<SpinReadWriteLock::ReadScope> rl;

        if (lock != nullptr)
            rl.emplace (*lock);

        object = c.getLocalLookAndFeel();
        auto* o = lookAndFeelObjectOf (object);

        if (o == nullptr)
            return nullptr;

        // Without a sheet neither widget nor root matters, so this comes before their null check
        // and the defaulted arguments are enough.
        if (o->getStyleSheetCode().isEmpty())
            return std::make_unique<LocalLaf> (*o);

        if (widget == nullptr || root == nullptr)
            return nullptr;
    }

    // Outside the look-and-feel lock: this takes the script lock, whose holders may wait for the
    // write side.
    c.prepareForStyleSheetLook();

    // The read side is taken a second time because the first scope ended before the script lock
    // was needed; the sheet can change in that gap, so its text is tested again below.
    std::optional<SpinReadWriteLock::ReadScope> rl;

    if (lock != nullptr)
        rl.emplace (*lock);

    // The sheet may have been cleared meanwhile.
    auto* o = lookAndFeelObjectOf (object);

    // o can't be null here: the same cast succeeded above and the local var still holds that
    // object.
    if (o->getStyleSheetCode().isEmpty())
        return std::make_unique<LocalLaf> (*o);

    return std::make_unique<CSSLaf> (*o, *root, widget, c.getPropertyTree(), c.getStyleSheetProperties());
}

juce::String getLocalStyleSheetCode (const ScriptingApi::Content::ScriptComponent& c)
{
    auto* lock = renderLockOf (c);

    // Held past the lock: a last reference takes the write side itself.
    juce::var object;
    // Copied while the read side is held, so the caller can use the text without any lock.
    juce::String code;

    {
        std::optional<SpinReadWriteLock::ReadScope> rl;

        if (lock != nullptr)
            rl.emplace (*lock);

        object = c.getLocalLookAndFeel();

        if (auto* o = lookAndFeelObjectOf (object))
            code = o->getStyleSheetCode();
    }

    return code;
}

LookAndFeelTarget::~LookAndFeelTarget() = default;

simple_css::CSSRootComponent* LookAndFeelTarget::getStyleRootForLookAndFeel() const
{
    return simple_css::CSSRootComponent::find (getWidgetForLookAndFeel());
}

void LookAndFeelTarget::updateWidgetLookAndFeel()
{
    // The wrapper may ask before its widget exists or without a script component; nothing changes
    // then.
    auto* widget = getWidgetForLookAndFeel();
    auto* sc = getScriptComponentForLookAndFeel();

    if (widget == nullptr || sc == nullptr)
        return;

    if (passesLookAndFeelToChildren())
    {
        // Made once and kept: later calls apply the same look again, for instance to children
        // added since, until releaseWidgetLookAndFeel() clears it.
        if (ownedLookAndFeel == nullptr)
            ownedLookAndFeel = createWidgetLookAndFeel (*sc, widget, getStyleRootForLookAndFeel());

        auto* content = sc->getContent();
        auto* mc = content != nullptr ? content->getMainController() : nullptr;
        // The own look wins over the global one. Either may be missing, and the cast below turns a
        // null pointer or an unscripted look away, so the children then keep what they have.
        auto* chosen = ownedLookAndFeel != nullptr ? ownedLookAndFeel.get() : (mc != nullptr ? mc->getGlobalLookAndFeel() : nullptr);

        if (dynamic_cast<LafBase*> (chosen) != nullptr)
            applyToWidgetAndChildren (*chosen);

        return;
    }

    auto next = createWidgetLookAndFeel (*sc, widget, getStyleRootForLookAndFeel());

    if (next == nullptr)
    {
        releaseWidgetLookAndFeel();
        return;
    }

    // The widget lets go of the old look before it goes.
    widget->setLookAndFeel (next.get());
    // After the swap next holds the previous look, which is deleted when this function returns, by
    // which time the widget already points to the new one.
    std::swap (ownedLookAndFeel, next);

    if (const int state = sc->getPseudoState(); state != 0)
        widget->getProperties().set (manualPseudoState, state);
}

void LookAndFeelTarget::releaseWidgetLookAndFeel()
{
    if (ownedLookAndFeel == nullptr)
        return;

    if (auto* widget = getWidgetForLookAndFeel())
    {
        // A widget that meanwhile uses some other look keeps it; only the one about to be deleted
        // is taken off.
        if (&widget->getLookAndFeel() == ownedLookAndFeel.get())
            widget->setLookAndFeel (nullptr);

        if (passesLookAndFeelToChildren())
            for (auto* child : widget->getChildren())
                child->setLookAndFeel (nullptr);
    }

    ownedLookAndFeel.reset();
}

void LookAndFeelTarget::applyToWidgetAndChildren (juce::LookAndFeel& laf)
{
    // The visit covers the widget and what lies below it. Editors of complex data get the look
    // through their own setter as well as through setLookAndFeel.
    visitComponentsRecursively (getWidgetForLookAndFeel(), [&laf] (juce::Component* c) {
        c->setLookAndFeel (&laf);

        if (auto* editor = dynamic_cast<ComplexDataUIBase::EditorBase*> (c))
            editor->setEditorLookAndFeel (&laf, false);

        return false;
    });
}
} // namespace ScriptingObjects

//==============================================================================
void ScriptingApi::Content::ScriptComponent::setLocalLookAndFeel (const juce::var& object)
{
    // A running draw function already holds the read side on this thread (see
    // Laf::drawWithScript), so taking the write side here would wait for itself.
    if (ScriptingObjects::ScriptedLookAndFeel::ScopedFunctionCall::isActiveOnThisThread())
    {
        if (auto* c = getContent())
            c->reportScriptError (getName().toString() + ": setLocalLookAndFeel can't be called from a look-and-feel function");

        return;
    }

    auto* lock = ScriptingObjects::renderLockOf (*this);
    auto* o = ScriptingObjects::lookAndFeelObjectOf (object);

    if (o != nullptr && o->getStyleSheetCode().isNotEmpty())
        setDefaultStyleSheetClass();

    // A script look-and-feel object goes to this component and to what getChildComponents()
    // returns, so with three children four components are set. Any other value clears this
    // component alone.
    juce::Array<ScriptComponent*> targets { this };

    if (o != nullptr)
        targets.addArray (getChildComponents());

    // The old values go after the lock: a last reference takes the write side itself.
    juce::Array<juce::var> released;

    // The old value is saved before it is overwritten, so its reference count can't reach zero
    // while the write side is held.
    auto assign = [&] {
        for (auto* c : targets)
        {
            released.add (c->localLookAndFeel);
            c->localLookAndFeel = o != nullptr ? object : juce::var();
        }
    };

    if (lock != nullptr)
    {
        const SpinReadWriteLock::WriteScope sl (*lock);
        assign();
    }
    else
    {
        assign();
    }
}
} // namespace norvo
