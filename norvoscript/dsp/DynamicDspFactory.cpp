#include "norvoscript/dsp/DynamicDspFactory.h"

#include "norvoscript/dsp/DspInstance.h"
#include "norvoscript/dsp/DspKeys.h"

namespace norvo
{
namespace
{
// Scripts name the library; a name that leaves the folder finds nothing.
bool isPlainFileName (const juce::String& name)
{
    return ! name.containsAnyOf ("/\\") && name != "." && name != "..";
}
} // namespace

DynamicDspFactory::DynamicDspFactory (const juce::File& libraryFolder, const juce::String& libraryName, const juce::String& initialisationText)
    : name (libraryName),
      args (initialisationText),
      folder (libraryFolder)
{
    openLibrary();

    auto onFactory = [] (void (DynamicDspFactory::*operation)()) {
        return [operation] (const juce::var::NativeFunctionArgs& a) -> juce::var {
            if (auto* f = dynamic_cast<DynamicDspFactory*> (a.thisObject.getObject()))
                (f->*operation)();

            return juce::var::undefined();
        };
    };

    setMethod (DspKeys::unloadToRecompile, onFactory (&DynamicDspFactory::unloadToRecompile));
    setMethod (DspKeys::reloadAfterRecompile, onFactory (&DynamicDspFactory::reloadAfterRecompile));

    setProperty (DspKeys::LoadingSuccessful, LoadingSuccessful);
    setProperty (DspKeys::Uninitialised, Uninitialised);
    setProperty (DspKeys::MissingLibrary, MissingLibrary);
    setProperty (DspKeys::NoValidLibrary, NoValidLibrary);
    setProperty (DspKeys::NoVersionMatch, NoVersionMatch);
}

DynamicDspFactory::~DynamicDspFactory()
{
    closeLibrary();
}

// Made when asked, not kept: every name a script tries would otherwise stay in the process's
// identifier pool, which grows slower with each new name.
juce::Identifier DynamicDspFactory::getId() const
{
    return name.isNotEmpty() ? juce::Identifier (name) : juce::Identifier();
}

void DynamicDspFactory::openLibrary()
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory() || ! isPlainFileName (name))
    {
        errorCode = MissingLibrary;
        return;
    }

    // From the path text: JUCE's getChildFile reads a name starting with "~" as a home folder,
    // and dlopen would then search the system's folders for what it leaves.
    const juce::File file (folder.getFullPathName() + "/" + name + fileExtension);

    if (! file.existsAsFile())
    {
        errorCode = MissingLibrary;
        return;
    }

    closeLibrary();
    library = std::make_unique<juce::DynamicLibrary>();
    library->open (file.getFullPathName());

    auto initialise = reinterpret_cast<DspModuleLibrary::InitialiseFunction> (findFunction (DspModuleLibrary::initialiseName));

    if (initialise == nullptr)
    {
        errorCode = NoValidLibrary;
        return;
    }

    unloadedForRecompile = false;
    errorCode = initialise (args.toRawUTF8());
}

void DynamicDspFactory::closeLibrary()
{
    if (library == nullptr || library->getNativeHandle() == nullptr)
        return;

    juce::Array<juce::WeakReference<ConstScriptingObject>> toRelease;
    {
        const juce::ScopedLock sl (instanceLock);
        toRelease.swapWith (instances);
    }

    for (auto& ref : toRelease)
        if (auto* instance = dynamic_cast<DspInstance*> (ref.get()))
            instance->releaseModule();

    library->close();
}

void* DynamicDspFactory::findFunction (const char* functionName) const
{
    return library != nullptr ? library->getFunction (functionName) : nullptr;
}

juce::var DynamicDspFactory::createModule (const juce::String& moduleName)
{
    if (unloadedForRecompile)
        throw juce::String ("Can't load modules for \"unloaded for recompile\" Libraries");

    auto module = DspFactory::createModule (moduleName);

    const juce::ScopedLock sl (instanceLock);
    instances.removeIf ([] (const auto& ref) { return ref.get() == nullptr; });
    instances.add (dynamic_cast<ConstScriptingObject*> (module.getObject()));

    return module;
}

DspBaseObject* DynamicDspFactory::createDspObject (const juce::String& moduleName)
{
    if (auto create = reinterpret_cast<DspModuleLibrary::CreateFunction> (findFunction (DspModuleLibrary::createName)))
        return create (moduleName.toRawUTF8());

    return nullptr;
}

void DynamicDspFactory::destroyDspObject (DspBaseObject* object)
{
    if (object == nullptr)
        return;

    if (auto destroy = reinterpret_cast<DspModuleLibrary::DestroyFunction> (findFunction (DspModuleLibrary::destroyName)))
        destroy (object);
}

juce::var DynamicDspFactory::getModuleList() const
{
    if (library == nullptr)
        return juce::var::undefined();

    auto getList = reinterpret_cast<DspModuleLibrary::ModuleListFunction> (findFunction (DspModuleLibrary::moduleListName));

    if (getList == nullptr)
        throw "getModuleList not implemented in Dynamic Library " + name;

    juce::Array<juce::var> list;

    if (const auto* names = getList())
    {
        // The library has its own copy of the string classes: take the texts, not the objects.
        for (int i = 0; i < names->size(); ++i)
            list.add (juce::String::fromUTF8 ((*names)[i].toRawUTF8()));
    }

    return list;
}

void DynamicDspFactory::unloadLibrary()
{
    closeLibrary();
    library = nullptr;
}

void DynamicDspFactory::unloadToRecompile()
{
    if (unloadedForRecompile)
        return;

    closeLibrary();
    unloadedForRecompile = true;
}

void DynamicDspFactory::reloadAfterRecompile()
{
    if (! unloadedForRecompile)
        return;

    unloadedForRecompile = false;
    openLibrary();
}
} // namespace norvo
