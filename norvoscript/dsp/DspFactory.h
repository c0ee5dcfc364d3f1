#pragma once

#include "norvoscript/dsp/DspBaseObject.h"

#include "engine/core/processors/Processor.h"

#include <juce_core/juce_core.h>

namespace norvo
{
/** Makes DSP modules for scripts. Scripts hold a factory as an object with the methods
    createModule(name), getModuleList() and getErrorCode(); every module made keeps its factory
    alive. Failures reach the script as a thrown juce::String. */
class DspFactory : public juce::DynamicObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DspFactory>;

    class Handler;
    class LibraryLoader;

    DspFactory();
    ~DspFactory() override;

    /** The factory's name; loaded factories are found by it. */
    virtual juce::Identifier getId() const = 0;

    /** A new "DspModule" script object for the named module. */
    virtual juce::var createModule (const juce::String& name);

    /** Null when the factory has no module of that name. */
    virtual DspBaseObject* createDspObject (const juce::String& name) = 0;

    /** Deletes an object that this factory created. */
    virtual void destroyDspObject (DspBaseObject* object) = 0;

    /** An array of the module names. */
    virtual juce::var getModuleList() const = 0;

    /** 0 when the factory can be used. */
    virtual juce::var getErrorCode() const { return 0; }

    virtual void unloadLibrary() {}

    /** The module of the script that last obtained the factory; modules made now log for it. */
    void setProcessor (Processor* p) { processor = p; }
    Processor* getProcessor() const { return processor.get(); }

private:
    juce::WeakReference<Processor> processor;
};
} // namespace norvo
