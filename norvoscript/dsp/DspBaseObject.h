#pragma once

#include <cstddef>

namespace juce
{
class StringArray;
}

namespace norvo
{
/** A small audio processor that scripts run on buffers of their own.

    Module libraries implement it, so its virtual functions keep this order and these plain
    argument types: the host and the library only share the table of functions.
*/
class DspBaseObject
{
public:
    virtual ~DspBaseObject() = default;

    virtual void prepareToPlay (double sampleRate, int samplesPerBlock) = 0;

    /** Processes numChannels channels of numSamples samples in place. */
    virtual void processBlock (float** data, int numChannels, int numSamples) = 0;

    virtual int getNumParameters() const = 0;
    virtual float getParameter (int index) const = 0;
    virtual void setParameter (int index, float newValue) = 0;

    // The operations below have answers for modules that publish no text parameters and no
    // constants of their own.

    /** The text of a text parameter; its length in bytes goes to textLength. */
    virtual const char* getStringParameter (int /*index*/, size_t& /*textLength*/) { return nullptr; }
    virtual void setStringParameter (int /*index*/, const char* /*text*/, size_t /*textLength*/) {}

    virtual int getNumConstants() const { return 0; }

    /** Writes the name into a buffer of maxConstantIdLength bytes and its length into size. */
    virtual void getConstantId (int /*index*/, char* /*name*/, int& /*size*/) const {}

    // Each answers true when constant index is of its kind. By default the constants below
    // the parameter count are the parameters' indexes.
    virtual bool getConstant (int /*index*/, float& /*value*/) { return false; }

    virtual bool getConstant (int index, int& value)
    {
        if (index < 0 || index >= getNumParameters())
            return false;

        value = index;
        return true;
    }

    /** Writes at most maxConstantTextLength bytes and the length. */
    virtual bool getConstant (int /*index*/, char* /*text*/, size_t& /*size*/) { return false; }

    /** The module owns the floats; they may move when it is prepared again. */
    virtual bool getConstant (int /*index*/, float*& /*data*/, int& /*size*/) { return false; }

    static constexpr int maxConstantIdLength = 64;
    static constexpr size_t maxConstantTextLength = 512;
};

/** The plain functions a module library exports, found by these names. */
namespace DspModuleLibrary
{
/** Called with the text given when the library is opened; 0 means success. */
using InitialiseFunction = int (*) (const char* args);
using CreateFunction = DspBaseObject* (*) (const char* moduleName);
using DestroyFunction = void (*) (DspBaseObject* object);

/** The module names; the list belongs to the library. */
using ModuleListFunction = const juce::StringArray* (*) ();

inline constexpr const char* initialiseName = "initialise";
inline constexpr const char* createName = "createDspObject";
inline constexpr const char* destroyName = "destroyDspObject";
inline constexpr const char* moduleListName = "getModuleList";
} // namespace DspModuleLibrary
} // namespace norvo
