#pragma once

#include "norvoscript/dsp/DspFactory.h"

#include <unordered_map>

namespace norvo
{
/** The DSP factories of the process, shared by every instance: the core factory and each
    module library loaded so far. It lives while a loader holds it; the lists have their own
    lock, since scripts of several instances may load at the same time. */
class DspFactory::Handler
{
public:
    /** The handler, made with the core factory by the first taker. Any thread. */
    static Handler& acquire();

    /** Deletes the handler with its factories when the last taker gives it back. Any thread. */
    static void release();

    /** The static or loaded factory of that name, else a new dynamic one for the module
        library of that name in the libraries folder, connected to the processor. A library
        that failed to open stays listed, so the next load gives the same failed factory. */
    DspFactory::Ptr load (const juce::String& name, const juce::String& initialisationText, Processor* processor);

    /** "Available static libraries: ", the ids, "Available dynamic libraries: ", the ids. */
    juce::String list() const;

    /** The folder module libraries are loaded from: "lib" in the application-data folder. */
    static juce::File getLibraryFolder();

private:
    Handler();
    ~Handler();

    juce::CriticalSection listLock;
    juce::ReferenceCountedArray<DspFactory> staticFactories;
    juce::ReferenceCountedArray<DspFactory> dynamicFactories;

    // The dynamic factories by the name they were loaded with: a script may try any number of
    // names, and each stays listed. Hashed, as names that share a long start make an ordered
    // look-up compare them whole many times over.
    std::unordered_map<juce::String, DspFactory*> dynamicByName;

    JUCE_DECLARE_NON_COPYABLE (Handler)
};

/** The script object "Libraries": "load" (name, initialisation text) and "list" (). One without
    a processor has no methods and only keeps the handler alive. */
class DspFactory::LibraryLoader : public juce::DynamicObject
{
public:
    explicit LibraryLoader (Processor* processor);
    ~LibraryLoader() override;

    /** The factory of that name, now connected to this loader's processor. */
    DspFactory::Ptr load (const juce::String& name, const juce::String& initialisationText);

    juce::String list() const { return handler.list(); }

private:
    Handler& handler;
    juce::WeakReference<Processor> processor;

    JUCE_DECLARE_NON_COPYABLE (LibraryLoader)
};
} // namespace norvo
