/*
 * Keeps one set of DSP factories for the process and lends it to the script loaders. A loader
 * takes the shared handler in its constructor and gives it back in its destructor, with a user
 * count under a spin lock deciding when the handler is made and deleted. A load tries the static
 * factories, then the dynamic ones by name, and makes a new dynamic factory only when both miss.
 * The lists have a second lock, held for the whole search and insertion, so two loads of one new
 * name end with one factory.
 */
#include "norvoscript/dsp/DspFactoryHandler.h"

#include "engine/resources/FileHandlerBase.h"
#include "norvoscript/dsp/DspKeys.h"
#include "norvoscript/dsp/DynamicDspFactory.h"
#include "norvoscript/dsp/core/NorvoCoreDspFactory.h"

namespace norvo
{
namespace
{
juce::SpinLock handlerLock;
DspFactory::Handler* sharedHandler = nullptr;
int numHandlerUsers = 0;

juce::String joinIds (const juce::ReferenceCountedArray<DspFactory>& factories)
{
    juce::StringArray ids;

    for (auto* f : factories)
        ids.add (f->getId().toString());

    return ids.joinIntoString ("\n");
}

juce::String argumentAsText (const juce::var::NativeFunctionArgs& args, int index)
{
    // A missing argument reads as empty text, so a script may call load with the name alone.
    return index < args.numArguments ? args.arguments[index].toString() : juce::String();
}
} // namespace

DspFactory::Handler& DspFactory::Handler::acquire()
{
    const juce::SpinLock::ScopedLockType sl (handlerLock);

    if (numHandlerUsers++ == 0)
        sharedHandler = new Handler();

    return *sharedHandler;
}

void DspFactory::Handler::release()
{
    // The pointer is moved out under the lock and deleted after it, so no factory destructor runs
    // while the spin lock is held. An acquire in between finds the count at 0 and makes a new
    // handler.
    Handler* toDelete = nullptr;

    {
        const juce::SpinLock::ScopedLockType sl (handlerLock);

        if (--numHandlerUsers == 0)
            std::swap (toDelete, sharedHandler);
    }

    delete toDelete;
}

DspFactory::Handler::Handler()
{
    auto* core = new NorvoCoreDspFactory();
    core->registerModules();
    staticFactories.add (core);
}

DspFactory::Handler::~Handler()
{
    // The map holds plain pointers, so it is emptied before the array drops the references behind
    // them.
    dynamicByName.clear();

    for (int i = dynamicFactories.size(); --i >= 0;)
        dynamicFactories.remove (i);

    for (int i = staticFactories.size(); --i >= 0;)
        staticFactories.remove (i);
}

juce::File DspFactory::Handler::getLibraryFolder()
{
    return getAppDataDirectory().getChildFile ("lib");
}

DspFactory::Ptr DspFactory::Handler::load (const juce::String& name, const juce::String& initialisationText, Processor* processor)
{
    const juce::ScopedLock sl (listLock);
    DspFactory::Ptr result;

    for (auto* f : staticFactories)
        if (result == nullptr && name.isNotEmpty() && f->getId().toString() == name)
            result = f;

    if (result == nullptr)
        if (const auto known = dynamicByName.find (name); known != dynamicByName.end())
            result = known->second;

    if (result == nullptr)
    {
        // The initialisation text matters only here: a name that is already listed gives its
        // factory back and the new text is not used.
        result = new DynamicDspFactory (getLibraryFolder(), name, initialisationText);
        dynamicFactories.add (result);
        dynamicByName[name] = result.get();
    }

    result->setProcessor (processor);
    return result;
}

juce::String DspFactory::Handler::list() const
{
    const juce::ScopedLock sl (listLock);
    return "Available static libraries: \n" + joinIds (staticFactories) + "\nAvailable dynamic libraries: \n" + joinIds (dynamicFactories);
}

//==============================================================================
DspFactory::LibraryLoader::LibraryLoader (Processor* p)
    : handler (Handler::acquire()),
      processor (p)
{
    // The handler is already acquired in the initialiser list, so this early return still matches
    // the release in the destructor.
    if (p == nullptr)
        return;

    setMethod (DspKeys::load, [] (const juce::var::NativeFunctionArgs& args) -> juce::var {
        if (auto* loader = dynamic_cast<LibraryLoader*> (args.thisObject.getObject()))
            return juce::var (loader->load (argumentAsText (args, 0), argumentAsText (args, 1)).get());

        return juce::var::undefined();
    });

    setMethod (DspKeys::list, [] (const juce::var::NativeFunctionArgs& args) -> juce::var {
        if (auto* loader = dynamic_cast<LibraryLoader*> (args.thisObject.getObject()))
            return loader->list();

        return juce::var::undefined();
    });
}

DspFactory::LibraryLoader::~LibraryLoader()
{
    Handler::release();
}

DspFactory::Ptr DspFactory::LibraryLoader::load (const juce::String& name, const juce::String& initialisationText)
{
    return handler.load (name, initialisationText, processor.get());
}
} // namespace norvo
