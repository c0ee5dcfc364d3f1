#pragma once

#include "norvoscript/dsp/DspFactory.h"

#include <memory>

namespace norvo
{
class ConstScriptingObject;

/** A DSP factory whose modules come from a module library: the file named after the factory
    with the platform's shared-library extension appended (".so" here), in the folder of module
    libraries. The library exports "initialise", "createDspObject", "destroyDspObject" and
    "getModuleList" (see DspModuleLibrary).

    Entry points are looked up at every call. Closing the library first deletes the modules
    made from it, so no instance calls into code that is gone.
*/
class DynamicDspFactory : public DspFactory
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DynamicDspFactory>;

    /** What opening the library gave; "initialise" may answer any other value as well. */
    enum ErrorCode
    {
        LoadingSuccessful = 0,
        Uninitialised = 1,
        MissingLibrary = 2,
        NoValidLibrary = 3,
        NoVersionMatch = 4
    };

#if defined(__APPLE__)
    static constexpr const char* fileExtension = ".dylib";
#elif defined(_WIN32)
    static constexpr const char* fileExtension = ".dll";
#else
    static constexpr const char* fileExtension = ".so";
#endif

    /** Opens the library at once; args is the text handed to its "initialise". */
    DynamicDspFactory (const juce::File& libraryFolder, const juce::String& name, const juce::String& args);
    ~DynamicDspFactory() override;

    juce::Identifier getId() const override;

    /** Refused while the library is unloaded for recompiling. */
    juce::var createModule (const juce::String& moduleName) override;

    DspBaseObject* createDspObject (const juce::String& moduleName) override;
    void destroyDspObject (DspBaseObject* object) override;

    /** Undefined when the library was never found; throws when it has no module list. */
    juce::var getModuleList() const override;

    juce::var getErrorCode() const override { return errorCode; }

    void unloadLibrary() override;

    /** Closes the library so that it can be rebuilt; modules cannot be made until it is
        reloaded. */
    void unloadToRecompile();

    /** Opens the library again with the same name and text. */
    void reloadAfterRecompile();

    bool isUnloadedForRecompile() const noexcept { return unloadedForRecompile; }

private:
    void openLibrary();
    void closeLibrary();
    void* findFunction (const char* functionName) const;

    bool unloadedForRecompile = false;
    int errorCode = LoadingSuccessful;
    juce::String name;
    // Made once: every load compares it with each cached factory.
    juce::String args;
    juce::File folder;
    std::unique_ptr<juce::DynamicLibrary> library;

    // The instances made from the library, whose modules must go before it closes.
    juce::CriticalSection instanceLock;
    juce::Array<juce::WeakReference<ConstScriptingObject>> instances;
};
} // namespace norvo
