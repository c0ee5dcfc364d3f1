/*
 * Links a script module to its interface object: an installed factory makes the object, and
 * control values, parameter queries and saved values pass through here to it. Restoring keeps a
 * private copy of the values for the next compilation and also hands them to an interface that
 * already exists. Control callbacks run under the script lock with a flag that tells others one is
 * running. Without an interface, most calls do nothing or return an empty result.
 */
#include "scripting/api/ProcessorWithScriptingContent.h"

#include "engine/core/controller/LockHelpers.h"
#include "engine/core/processors/Processor.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/ScriptProcessorKeys.h"

#include <mutex>

namespace norvo
{
namespace
{
// A function-local static is built on first use, so a factory may be installed even during static
// initialisation.
std::mutex& factoryLock()
{
    static std::mutex m;
    return m;
}

// Touched only with factoryLock held, for writing as well as for copying.
ProcessorWithScriptingContent::ContentFactory& installedFactory()
{
    static ProcessorWithScriptingContent::ContentFactory f;
    return f;
}
} // namespace

void ProcessorWithScriptingContent::setContentFactory (ContentFactory factory)
{
    const std::lock_guard<std::mutex> sl (factoryLock());
    installedFactory() = std::move (factory);
}

ProcessorWithScriptingContent::ProcessorWithScriptingContent (MainController* mc)
    : mainController (mc), savedValues (ScriptProcessorKeys::Content)
{
}

ProcessorWithScriptingContent::~ProcessorWithScriptingContent()
{
    // Weak references to this object turn null before its members are destroyed.
    masterReference.clear();
}

void ProcessorWithScriptingContent::suspendStateChanged (bool shouldBeSuspended)
{
    if (content != nullptr)
        content->suspendStateChanged (shouldBeSuspended);
}

void ProcessorWithScriptingContent::createContent()
{
    // The factory is copied under the lock and called after its release: the mutex is not
    // recursive, so a factory that reached setContentFactory would otherwise deadlock.
    ContentFactory f;

    {
        const std::lock_guard<std::mutex> sl (factoryLock());
        f = installedFactory();
    }

    if (! f)
        return;

    content = f (*this);

    if (content != nullptr)
        contentHolder = content->getScriptObject();
}

void ProcessorWithScriptingContent::releaseContent()
{
    // The script values are dropped while the object surely lives. The pointer is then cleared
    // before the var, whose release may delete the object, so no call can reach it through a
    // dangling pointer.
    if (content != nullptr)
        content->dropScriptValues();

    content = nullptr;
    contentHolder = juce::var();
}

JavascriptProcessor* ProcessorWithScriptingContent::getJavascriptProcessor() const
{
    // The sibling base is reachable only once the module is built, so it is looked up late.
    if (javascriptProcessor == nullptr)
        javascriptProcessor = dynamic_cast<JavascriptProcessor*> (const_cast<ProcessorWithScriptingContent*> (this));

    return javascriptProcessor;
}

Processor* ProcessorWithScriptingContent::getContentProcessor() const
{
    return dynamic_cast<Processor*> (const_cast<ProcessorWithScriptingContent*> (this));
}

void ProcessorWithScriptingContent::setControlValue (int index, float newValue, ValueSource source)
{
    // With three components, indices 0 to 2 are set, while -1 and 3 are ignored.
    if (content != nullptr && juce::isPositiveAndBelow (index, content->getNumComponents()))
        content->setComponentValue (index, newValue, source);
}

juce::Result ProcessorWithScriptingContent::runOnControl (const juce::var& component, const juce::var& value)
{
    auto* jp = getJavascriptProcessor();
    auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;

    // No engine counts as success, as there is no callback to run.
    if (engine == nullptr || mainController == nullptr)
        return juce::Result::ok();

    // The flag is set inside the lock: two threads' callbacks would otherwise restore each other's value.
    const LockHelpers::SafeLock sl (*mainController, LockHelpers::Type::ScriptLock);
    // The former value is put back afterwards, not false: a control callback started from within
    // onInit finds true and leaves true, so the flag holds until onInit itself ends.
    const bool wasRunning = callbackRunning.exchange (true);

    const int index = getControlCallbackIndex();
    // Both arguments live in the engine until the run, so the lock must span setting them and the
    // call, or another thread's pair could replace them.
    engine->setCallbackParameter (index, 0, component);
    engine->setCallbackParameter (index, 1, value);
    auto result = jp->runControlCallback (index);
    callbackRunning.store (wasRunning);
    return result;
}

juce::ValueTree ProcessorWithScriptingContent::exportContent() const
{
    if (content == nullptr)
        return {};

    auto values = content->exportValues();

    // Added to the tree the content just exported, so both travel in one "Content" child.
    if (auto* jp = getJavascriptProcessor())
        jp->storeKeptCustomState (values);

    return values;
}

void ProcessorWithScriptingContent::restoreContent (const juce::ValueTree& moduleTree)
{
    // The module's own copy: the load's tree stays the giver's to change or let go of on its
    // thread while the compilation reads these values on the scripting thread.
    const JavascriptProcessor::ScopedStateWrite writing (mainController);
    // A module tree without that child leaves an invalid tree here, which replaces the values of
    // an earlier restore.
    restoredContentValues = moduleTree.getChildWithName (ScriptProcessorKeys::Content).createCopy();

    if (content != nullptr)
        content->restoreValues (restoredContentValues);

    if (auto* jp = getJavascriptProcessor())
        jp->restoreKeptCustomState (restoredContentValues);
}

int ProcessorWithScriptingContent::getNumScriptParameters() const
{
    auto* jp = getJavascriptProcessor();

    if (content == nullptr || jp == nullptr)
        return 0;

    // Counts the stored interface trees, not the made components, so it can exceed
    // getNumComponents. With five stored and three made, indices 3 and 4 still get names, but
    // setting them does nothing and reading them gives 1.0.
    return jp->getNumInterfaceComponentTrees();
}

juce::Identifier ProcessorWithScriptingContent::getControlIdentifier (int index) const
{
    if (auto* c = getScriptingContent(); c != nullptr && juce::isPositiveAndBelow (index, c->getNumComponents()))
        return c->getComponentName (index);

    // A stored control the script has not made again: the stored interface keeps its name.
    if (auto* jp = getJavascriptProcessor(); jp != nullptr && getScriptingContent() != nullptr && index >= 0)
        return jp->getStoredControlName (index);

    return {};
}

//==============================================================================
juce::String ProcessorWithScriptingContent::ContentParameterHandler::getParameterId (int index) const
{
    auto* c = parent.getScriptingContent();

    if (c == nullptr || index < 0)
        return {};

    // The index is known not to be negative here, so one comparison is enough.
    if (index < c->getNumComponents())
        return c->getComponentName (index).toString();

    // Beyond the made components, the stored interface still names the parameter.
    if (auto* jp = parent.getJavascriptProcessor())
        return jp->getStoredControlName (index).toString();

    return {};
}

int ProcessorWithScriptingContent::ContentParameterHandler::findParameterIndex (const juce::String& id) const
{
    // Searches the made components only, by text, and the first match wins; a control that exists
    // just in the stored interface gives -1, although getParameterId can name it.
    if (auto* c = parent.getScriptingContent())
        for (int i = 0; i < c->getNumComponents(); ++i)
            if (c->getComponentName (i).toString() == id)
                return i;

    return -1;
}

void ProcessorWithScriptingContent::ContentParameterHandler::setParameterValue (int index, float newValue)
{
    // Marked as coming from the script, and an index without a made component is dropped by
    // setControlValue.
    parent.setControlValue (index, newValue, ValueSource::Script);
}

float ProcessorWithScriptingContent::ContentParameterHandler::getParameterValue (int index) const
{
    if (auto* c = parent.getScriptingContent(); c != nullptr && juce::isPositiveAndBelow (index, c->getNumComponents()))
        return c->getComponentValue (index);

    // Also the answer without an interface, so a caller can't tell it from a control that really
    // stands at 1.0.
    return 1.0f;
}
} // namespace norvo
