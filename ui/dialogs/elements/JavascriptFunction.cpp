#include "ui/dialogs/elements/JavascriptFunction.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

const juce::String JavascriptFunction::defaultCode ("// Enter the code here...");

JavascriptFunction::JavascriptFunction (Dialog& dialog, int width, const juce::var& description) : ImmediateAction (dialog, width, description)
{
    if (auto* o = description.getDynamicObject(); o != nullptr && ! o->hasProperty (D::Code))
        o->setProperty (D::Code, defaultCode);
}

juce::Result JavascriptFunction::onAction()
{
    auto* s = rootDialog.getState();

    if (s == nullptr)
        return juce::Result::ok();

    auto code = infoObject.getProperty (D::Code, {}).toString();

    if (code.startsWith ("{BIND::"))
    {
        const auto name = code.fromFirstOccurrenceOf ("{BIND::", false, false).upToLastOccurrenceOf ("}", false, false);
        const juce::var args[] = { infoObject.getProperty (D::ID, {}), s->getGlobalState() };

        try
        {
            s->callEventCallback (name, juce::var::NativeFunctionArgs (juce::var (new juce::DynamicObject()), args, 2));
        }
        catch (const juce::Result& r)
        {
            return r;
        }

        return juce::Result::ok();
    }

    if (code.startsWith ("${"))
        code = s->loadText (code, true);

    return s->runScript (code);
}
} // namespace norvo::multipage::factory
