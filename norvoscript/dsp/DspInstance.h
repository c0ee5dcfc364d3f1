#pragma once

#include "engine/core/debug/DebugLogger.h"
#include "norvoscript/ScriptingObject.h"
#include "norvoscript/dsp/DspFactory.h"
#include "engine/data/VariantBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace norvo
{
/** The script object "DspModule": one module of a DSP factory that a script prepares, feeds
    buffers in place, sets parameters of and bypasses with a one-block crossfade.

    The spin lock guards the module object and the processing state; it is held by every call
    that changes them, so prepare, parameter changes and bypass may come from other threads while
    the audio thread processes. Script errors are thrown as juce::String.
*/
class DspInstance : public ConstScriptingObject,
                    public AssignableObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DspInstance>;

    /** The most buffers one processBlock call takes. */
    static constexpr int maxChannels = 16;

    DspInstance (DspFactory& factory, const juce::String& moduleName);
    ~DspInstance() override;

    /** Makes the module object, registers the script methods and reads the module's constants.
        Throws the error text when the factory cannot make it. */
    void setUp();

    juce::Identifier getObjectName() const override;
    juce::String getDebugName() const override { return "DSP object"; }
    juce::String getDataTypeText() const override { return "DSP object"; }
    juce::String getDebugValue() const override { return moduleName; }

    void prepareToPlay (double sampleRate, int blockSize);

    /** Processes one buffer or an array of buffers in place. Audio thread: allocates nothing
        (except for the text of a thrown error). */
    void processBlock (const juce::var& data);

    void setParameter (int index, float newValue);
    juce::var getParameter (int index) const;
    void setStringParameter (int index, const juce::String& text);
    juce::String getStringParameter (int index) const;

    bool isBypassed() const noexcept { return bypassed.load(); }
    void setBypassed (bool shouldBeBypassed);

    juce::String getInfo() const;
    int getNumParameters() const;
    int getNumModuleConstants() const;
    juce::var getConstantAt (int index) const;
    juce::String getConstantIdAt (int index) const;

    /** Index access: dsp[i] is parameter i. */
    void assign (int index, const juce::var& newValue) override;
    juce::var getAssignedValue (int index) const override;
    int getCachedIndex (const juce::var& indexExpression) const override;

    /** Deletes the module while the code that made it is still loaded; the instance then acts
        as one without a module. */
    void releaseModule();

    bool hasModule() const noexcept { return object != nullptr; }

    /** The name that debug-log records of the instance carry: the module name when it is made
        of letters, digits and "_-:#@$%" only, else empty. */
    const juce::Identifier& getDebugId() const noexcept { return debugId; }

private:
    void registerMethods();
    void readConstants();
    void emptyBufferConstants();
    void repointBufferConstants();

    // The owning module's instance's logger, or null.
    DebugLogger* getLogger() const;

    // Audio thread: the debug log's check of the first two channels.
    void checkChannels (float** channels, int numChannels, int numSamples, DebugLogger::Location l) const;

    // Audio thread, under the lock.
    void processChannels (float** channels, int numChannels, int numSamples);
    void crossfade (float** channels, int numChannels, int numSamples);

    juce::SpinLock lock;
    juce::String moduleName;
    DspBaseObject* object = nullptr;
    DspFactory::Ptr factory;
    juce::AudioBuffer<float> bypassSwitchBuffer;
    std::atomic<bool> bypassed { false };
    bool switchBypassPending = false;
    std::atomic<bool> prepared { false };
    juce::Identifier debugId;

    // Audio thread, under the lock: the module's buffer constants into the buffers scripts see.
    void publishBufferConstants() noexcept;

    // Buffer constants: their place in the constant table and the module's number for them,
    // which differ once a constant was skipped. Scripts on other threads read them while the
    // module writes its own memory plainly in its block, so they see a copy of it (shown), which
    // the block stores into as atomics, and write nothing.
    struct BufferConstant
    {
        int tableIndex;
        int moduleIndex;
        const float* moduleData = nullptr;
        int size = 0;
        VariantBuffer::Ptr shown;
    };

    // Not on the audio thread: the module's memory as it is now into the copy the constant shows,
    // which a preparation keeps while it is long enough, as scripts read it meanwhile.
    void showModuleMemory (BufferConstant& c, VariantBuffer& constant, const float* data, int size);

    juce::Array<BufferConstant> bufferConstants;

    JUCE_DECLARE_NON_COPYABLE (DspInstance)
};
} // namespace norvo
