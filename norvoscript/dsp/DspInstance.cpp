/*
 * Wraps one module object of a factory for scripts: makes it, publishes its constants, runs it on
 * script buffers and hands it back to the factory. setUp comes first, and processBlock throws
 * until a valid prepareToPlay has been made. A block's buffers are all checked, then go to a
 * callback that processes them, leaves them dry or crossfades a bypass switch; afterwards the
 * module's buffer constants are copied to where scripts read them. The calls that change the
 * module share its pointer and the pending switch under a spin lock. After releaseModule the
 * pointer is null, which script calls test before they use it.
 */
#include "norvoscript/dsp/DspInstance.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/util/FloatSanitizers.h"
#include "engine/data/VariantBuffer.h"

#include <algorithm>
#include <cmath>

namespace norvo
{
namespace
{
constexpr int numConstantSlots = 64;

// Module texts: the first `size` bytes up to the first zero byte, each byte one character.
juce::String bytesToText (const char* bytes, size_t size, size_t capacity)
{
    // The size is what the module reports, so it is capped at the array it was given to write
    // into.
    size = std::min (size, capacity);

    juce::String text;
    text.preallocateBytes (size);

    // The cast through unsigned char keeps bytes from 128 up positive: where char is signed, byte
    // 0xE9 would otherwise be -23 instead of character 233.
    for (size_t i = 0; i < size && bytes[i] != 0; ++i)
        text += juce::String::charToString ((juce::juce_wchar) (unsigned char) bytes[i]);

    return text;
}

DspInstance& instanceOf (ApiClass& self)
{
    // A static cast is enough, as the functions that come through here are the ones a DspInstance
    // registers on itself.
    return static_cast<DspInstance&> (self);
}

void sanitizeChannels (float** channels, int numChannels, int numSamples) noexcept
{
    for (int i = 0; i < numChannels; ++i)
        FloatSanitizers::sanitizeBuffer (channels[i], numSamples);
}
} // namespace

DspInstance::DspInstance (DspFactory& f, const juce::String& name)
    : ConstScriptingObject (f.getProcessor(), numConstantSlots),
      moduleName (name),
      factory (&f)
{
    // juce::Identifier must not be made from an empty string, hence the first test. A name such as
    // "my gain" fails the second because of its space, and debugId keeps its default.
    if (name.isNotEmpty() && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:#@$%"))
        debugId = juce::Identifier (name);
}

DspInstance::~DspInstance()
{
    // The module goes before the factory reference: destroyDspObject is called on the factory, and
    // this reference may be the last one that keeps it alive.
    releaseModule();
    factory = nullptr;
}

juce::Identifier DspInstance::getObjectName() const
{
    static const juce::Identifier name ("DspModule");
    return name;
}

void DspInstance::setUp()
{
    const juce::SpinLock::ScopedLockType sl (lock);

    // The error code is asked before the factory makes anything. Both throws below leave object
    // null, so the instance then behaves as one without a module.
    if (const auto code = (int) factory->getErrorCode(); code != 0)
    {
        object = nullptr;
        throw juce::String ("Library is not correctly loaded. Error code: ") + juce::String (code);
    }

    object = factory->createDspObject (moduleName);

    if (object == nullptr)
        throw "The module " + moduleName + " wasn't found in the Library.";

    // Script methods are added only once a module exists. readConstants uses object without a null
    // test, so it must stay behind the check above.
    registerMethods();
    readConstants();
}

void DspInstance::registerMethods()
{
    addFunction ("processBlock", 1, [] (ApiClass& self, const juce::var* a) -> juce::var {
        instanceOf (self).processBlock (a[0]);
        return juce::var::undefined();
    });

    addFunction ("prepareToPlay", 2, [] (ApiClass& self, const juce::var* a) -> juce::var {
        instanceOf (self).prepareToPlay ((double) a[0], saturatingInt (a[1]));
        return juce::var::undefined();
    });

    addFunction ("setParameter", 2, [] (ApiClass& self, const juce::var* a) -> juce::var {
        instanceOf (self).setParameter (saturatingInt (a[0], -1), saturatingFloat ((double) a[1]));
        return juce::var::undefined();
    });

    addFunction ("getParameter", 1, [] (ApiClass& self, const juce::var* a) { return instanceOf (self).getParameter (saturatingInt (a[0], -1)); });

    addFunction ("setStringParameter", 2, [] (ApiClass& self, const juce::var* a) -> juce::var {
        instanceOf (self).setStringParameter (saturatingInt (a[0], -1), a[1].toString());
        return juce::var::undefined();
    });

    addFunction ("getStringParameter", 1, [] (ApiClass& self, const juce::var* a) -> juce::var { return instanceOf (self).getStringParameter (saturatingInt (a[0], -1)); });
    addFunction ("isBypassed", 0, [] (ApiClass& self, const juce::var*) -> juce::var { return instanceOf (self).isBypassed(); });

    addFunction ("setBypassed", 1, [] (ApiClass& self, const juce::var* a) -> juce::var {
        instanceOf (self).setBypassed ((bool) a[0]);
        return juce::var::undefined();
    });

    addFunction ("getInfo", 0, [] (ApiClass& self, const juce::var*) -> juce::var { return instanceOf (self).getInfo(); });
    addFunction ("getNumParameters", 0, [] (ApiClass& self, const juce::var*) -> juce::var { return instanceOf (self).getNumParameters(); });
    addFunction ("getNumConstants", 0, [] (ApiClass& self, const juce::var*) -> juce::var { return instanceOf (self).getNumModuleConstants(); });
    addFunction ("getConstant", 1, [] (ApiClass& self, const juce::var* a) { return instanceOf (self).getConstantAt (saturatingInt (a[0], -1)); });
    addFunction ("getConstantId", 1, [] (ApiClass& self, const juce::var* a) -> juce::var { return instanceOf (self).getConstantIdAt (saturatingInt (a[0], -1)); });
}

void DspInstance::readConstants()
{
    const auto numConstants = object->getNumConstants();

    for (int i = 0; i < numConstants; ++i)
    {
        // The arrays and sizes start from zero for each constant, so nothing of the previous one
        // is left over. A module that writes no name leaves nameSize at 0 and the constant counts
        // as nameless.
        char nameBytes[DspBaseObject::maxConstantIdLength] = {};
        int nameSize = 0;
        object->getConstantId (i, nameBytes, nameSize);
        const auto name = bytesToText (nameBytes, (size_t) std::max (0, nameSize), (size_t) DspBaseObject::maxConstantIdLength);

        int intValue = 0;
        float floatValue = 0.0f;
        char textBytes[DspBaseObject::maxConstantTextLength] = {};
        size_t textSize = 0;
        float* data = nullptr;
        int dataSize = 0;

        juce::var value;
        bool isBuffer = false;

        // The first kind that answers true wins, and integers are asked first. With the default
        // integer answer, a module of 3 parameters and 5 constants gets 0, 1 and 2 for its first
        // three constants, and the other kinds are asked only for the last two.
        if (object->getConstant (i, intValue))
            value = intValue;
        else if (object->getConstant (i, floatValue))
            value = (double) floatValue;
        else if (object->getConstant (i, textBytes, textSize))
            value = bytesToText (textBytes, textSize, DspBaseObject::maxConstantTextLength);
        else if (object->getConstant (i, data, dataSize))
        {
            // Empty for now: showModuleMemory gives it its samples further down, once the constant
            // has a place in the table.
            value = new VariantBuffer (0);
            isBuffer = true;
        }
        else
            continue;

        // A nameless constant takes no entry; with the table full the rest are dropped.
        if (name.isEmpty())
            continue;

        // Looks for the first slot without a valid name, which a buffer constant remembers as its
        // table index. If module constant 0 was nameless and the table is empty, module constant 1
        // is recorded with table index 0 and module index 1.
        int tableIndex = 0;

        while (tableIndex < ApiClass::getNumConstants() && getConstantName (tableIndex).isValid())
            ++tableIndex;

        if (tableIndex == ApiClass::getNumConstants())
            continue;

        addConstant (name, value);

        if (isBuffer)
        {
            BufferConstant c { tableIndex, i, nullptr, 0, nullptr };
            showModuleMemory (c, *VariantBuffer::getBuffer (value), data, dataSize);
            bufferConstants.add (std::move (c));
        }
    }
}

void DspInstance::showModuleMemory (BufferConstant& c, VariantBuffer& constant, const float* data, int size)
{
    // A null pointer or a size of 0 or less is stored as null and 0, so neither the copying here
    // nor publishBufferConstants reads any module memory for it.
    c.moduleData = size > 0 ? data : nullptr;
    c.size = c.moduleData != nullptr ? size : 0;

    // A copy long enough is kept: the new memory goes into it as atomics and the constant only
    // takes the new length, so a script reading it meanwhile reads the memory it read before.
    // Only a longer memory (or the first) makes a new copy, which the constant then shows.
    if (c.shown != nullptr && c.shown->getSize() >= c.size)
    {
        auto* into = c.shown->getSamplesToStoreInto();

        for (int i = 0; i < c.size; ++i)
            std::atomic_ref<float> (into[i]).store (data[i], std::memory_order_relaxed);

        // With a size of 0 the constant becomes empty while the copy stays in c.shown, ready for
        // the next preparation. A copy that has no samples itself is not referred to again.
        if (c.shown->getSize() > 0)
            constant.referToData (c.shown.get(), 0, c.size);

        return;
    }

    // A longer one is at least twice the last, so the copies a constant keeps (a script may
    // still read the one before) take at most as much again as the newest.
    VariantBuffer::Ptr longer = new VariantBuffer (c.shown != nullptr ? std::max (c.size, 2 * c.shown->getSize()) : c.size);

    // Plain writes will do here, as no script has been shown this buffer yet. With a copy of 100
    // samples and 120 needed, the new one is 200 long and its first 120 are filled and shown; a
    // later 180 then fits without another copy.
    if (c.size > 0)
        std::copy_n (data, c.size, longer->getWritePointer());

    longer->setWrittenElsewhere();
    // Made read-only after the copy above has used its write pointer; later updates go in through
    // getSamplesToStoreInto.
    longer->setReadOnly();
    longer->keepAlongside (c.shown);
    c.shown = longer;
    constant.referToData (c.shown.get(), 0, c.size);
}

void DspInstance::publishBufferConstants() noexcept
{
    for (const auto& c : bufferConstants)
    {
        // The samples come from the pointer noted at the last preparation, which holds because a
        // module's floats may move only when it is prepared again. A constant without memory has
        // size 0 and is passed over.
        auto* into = c.shown != nullptr ? c.shown->getSamplesToStoreInto() : nullptr;

        for (int i = 0; into != nullptr && i < c.size; ++i)
            std::atomic_ref<float> (into[i]).store (c.moduleData[i], std::memory_order_relaxed);
    }
}

void DspInstance::emptyBufferConstants()
{
    for (auto& c : bufferConstants)
        if (auto* b = VariantBuffer::getBuffer (getConstantValue (c.tableIndex)))
            showModuleMemory (c, *b, nullptr, 0);
}

void DspInstance::repointBufferConstants()
{
    for (auto& c : bufferConstants)
    {
        // These start as null and 0, so a constant for which the module writes no answer now shows
        // as empty instead of keeping its old pointer.
        float* data = nullptr;
        int size = 0;
        object->getConstant (c.moduleIndex, data, size);

        if (auto* b = VariantBuffer::getBuffer (getConstantValue (c.tableIndex)))
            showModuleMemory (c, *b, data, size);
    }
}

void DspInstance::releaseModule()
{
    const juce::SpinLock::ScopedLockType sl (lock);

    // A second call ends here, so the destructor can call this after an explicit release.
    if (object == nullptr)
        return;

    // Scripts may keep a buffer constant; it must not reach the module's memory afterwards.
    emptyBufferConstants();

    // The object goes back to the factory that created it instead of being deleted here, since its
    // code and memory may belong to a module library.
    if (factory != nullptr)
        factory->destroyDspObject (object);

    object = nullptr;
}

void DspInstance::prepareToPlay (double sampleRate, int blockSize)
{
    // NaN and an infinity are no rate either: a module's clock would stay non-finite for good.
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)) || blockSize <= 0)
        return;

    const juce::SpinLock::ScopedLockType sl (lock);

    if (object == nullptr)
        return;

    // The module is prepared first because that may move its floats, and only then are the buffer
    // constants read again. prepared is set last: processBlock tests it before taking the lock, so
    // the first block cannot pass until the lot is ready.
    object->prepareToPlay (sampleRate, blockSize);
    // Two channels of one block: this length is also the longest piece that crossfade can fade.
    bypassSwitchBuffer.setSize (2, blockSize);
    repointBufferConstants();
    prepared = true;
}

void DspInstance::processBlock (const juce::var& data)
{
    if (! prepared.load())
        throw moduleName + ": prepareToPlay must be called before processing buffers.";

    auto* logger = getLogger();

    // a lock held elsewhere while the audio runs is what the log wants to know of
    if (logger != nullptr && logger->isLogging())
    {
        // This only probes the lock. juce::SpinLock is not re-entrant, so a successful probe must
        // let go again before the scoped lock below takes it; a failed one is logged and the call
        // then waits there like any other.
        if (! lock.tryEnter())
        {
            DebugLogger::Failure f;
            f.type = DebugLogger::FailureType::PriorityInversion;
            f.location = DebugLogger::Location::DspInstanceRendering;
            f.processor = getOwningProcessor();
            f.id = debugId.toString();
            logger->addFailure (std::move (f));
        }
        else
        {
            lock.exit();
        }
    }

    const juce::SpinLock::ScopedLockType sl (lock);

    // A bypassed module still runs while a switch is pending, as the fade to dry needs one more
    // processed piece. Otherwise the call returns before it looks at data, so bad data raises no
    // error while bypassed.
    if ((bypassed.load() && ! switchBypassPending) || object == nullptr)
        return;

    VariantBuffer* buffers[maxChannels];
    int numBuffers = 0;
    int numSamples = 0;

    if (auto* array = data.getArray())
    {
        if (logger != nullptr)
            logger->checkAssertion (getOwningProcessor(), DebugLogger::Location::ScriptFXRendering, array->size() == 2, 165.0);

        // Tested before the loop, because buffers is a fixed array on the stack with room for
        // maxChannels pointers.
        if (array->size() > maxChannels)
            throw juce::String ("processBlock takes at most ") + juce::String (maxChannels) + " buffers";

        for (const auto& element : *array)
        {
            auto* buffer = VariantBuffer::getBuffer (element);

            if (buffer == nullptr)
                throw juce::String ("processBlock must be called on array of buffers");

            // The first buffer sets the length for the rest. An empty array passes with no buffers
            // and 0 samples.
            if (numBuffers > 0 && buffer->getSize() != numSamples)
                throw juce::String ("Buffer size mismatch");

            // The whole array is gone through before the module runs, so an error on the third
            // buffer leaves the first two unprocessed.
            buffer->checkWritable();
            numSamples = buffer->getSize();
            buffers[numBuffers++] = buffer;
        }

        // The throw leaves the switch pending, so a later call with enough buffers still fades.
        if (switchBypassPending && numBuffers < 2)
            throw juce::String ("Array wasn't initialized correctly");
    }
    else if (auto* buffer = VariantBuffer::getBuffer (data))
    {
        // A mono buffer takes part in the switch too, or a mono script could never bypass.
        buffer->checkWritable();
        numSamples = buffer->getSize();
        buffers[numBuffers++] = buffer;
    }
    else
    {
        throw juce::String ("Data Buffer is not valid");
    }

    // A slider pack's buffer, which the audio thread reads meanwhile, is processed in pieces
    // of its own and stored back as atomics; the switch fades the first of them.
    VariantBuffer::changeSamplesOfEach<maxChannels> (buffers, numBuffers, numSamples, [this] (float** channels, int numChannels, int n) {
        // crossfade clears the pending flag, so when a block comes in several pieces the ones
        // after the first go by the new state: left dry if now bypassed, processed if not.
        if (switchBypassPending)
            crossfade (channels, numChannels, n);
        else if (! bypassed.load())
            processChannels (channels, numChannels, n);
    });

    // Runs after the module has finished with the block and still under the lock, so the module's
    // floats are not being written by this instance while they are read.
    publishBufferConstants();
}

void DspInstance::processChannels (float** channels, int numChannels, int numSamples)
{
    if (numChannels == 0 || numSamples == 0)
        return;

    // The check comes before the sanitising on both sides of the module, so the log sees the
    // samples as they arrived. The two locations tell a bad input from a bad result of the module.
    checkChannels (channels, numChannels, numSamples, DebugLogger::Location::DspInstanceRendering);
    sanitizeChannels (channels, numChannels, numSamples);
    object->processBlock (channels, numChannels, numSamples);
    checkChannels (channels, numChannels, numSamples, DebugLogger::Location::DspInstanceRenderingPost);
    sanitizeChannels (channels, numChannels, numSamples);
}

DebugLogger* DspInstance::getLogger() const
{
    auto* p = getOwningProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    return mc != nullptr ? &mc->getDebugLogger() : nullptr;
}

void DspInstance::checkChannels (float** channels, int numChannels, int numSamples, DebugLogger::Location l) const
{
    auto* logger = getLogger();

    if (logger == nullptr)
        return;

    // The limit also keeps a mono call from reading a second channel pointer that is not there.
    for (int c = 0; c < juce::jmin (2, numChannels); ++c)
        logger->checkSampleData (getOwningProcessor(), l, c == 0, channels[c], numSamples, debugId.toString());
}

void DspInstance::crossfade (float** channels, int numChannels, int numSamples)
{
    // bypassed already holds the new state here, so true means fading from the processed sound to
    // the dry one.
    const auto isNowBypassed = bypassed.load();
    const auto numFaded = std::min (numChannels, 2);

    // Without room for the dry copy the switch happens at once: a bypassed block stays dry.
    if (numSamples == 0 || numSamples > bypassSwitchBuffer.getNumSamples())
    {
        switchBypassPending = false;

        if (! isNowBypassed)
            processChannels (channels, numChannels, numSamples);

        return;
    }

    // Done before the dry copy is taken: processChannels sanitises its input too, but by then the
    // copy has been made and would carry the raw samples into the mix.
    sanitizeChannels (channels, numFaded, numSamples);

    for (int c = 0; c < numFaded; ++c)
        bypassSwitchBuffer.copyFrom (c, 0, channels[c], numSamples);

    // All channels are processed, but only the first two have a dry copy. From the third on, a
    // channel stays fully processed for this piece, even when the module is now bypassed.
    processChannels (channels, numChannels, numSamples);

    // The two gains add up to 1 at each sample. When bypassing, dry runs from 0 to 1 and processed
    // from 1 to 0, so halfway both are about 0.5; when switching back on, the ramps are the other
    // way round.
    const auto dryStart = isNowBypassed ? 0.0f : 1.0f;
    const auto dryEnd = 1.0f - dryStart;

    for (int c = 0; c < numFaded; ++c)
    {
        // The dry copy doubles as the mixing buffer: it is faded in place, the processed samples
        // are added to it, and the sum is copied back over the channel.
        bypassSwitchBuffer.applyGainRamp (c, 0, numSamples, dryStart, dryEnd);
        bypassSwitchBuffer.addFromWithRamp (c, 0, channels[c], numSamples, dryEnd, dryStart);
        juce::FloatVectorOperations::copy (channels[c], bypassSwitchBuffer.getReadPointer (c), numSamples);
    }

    switchBypassPending = false;
}

void DspInstance::setParameter (int index, float newValue)
{
    const juce::SpinLock::ScopedLockType sl (lock);

    // An index outside the module's range is ignored without an error, which also covers the -1
    // that script calls may pass as a fallback.
    if (object != nullptr && juce::isPositiveAndBelow (index, object->getNumParameters()))
        object->setParameter (index, newValue);
}

juce::var DspInstance::getParameter (int index) const
{
    // Checked here so that a module never sees an index outside its range.
    if (object == nullptr || ! juce::isPositiveAndBelow (index, object->getNumParameters()))
        return juce::var::undefined();

    return (double) object->getParameter (index);
}

void DspInstance::setStringParameter (int index, const juce::String& text)
{
    const juce::SpinLock::ScopedLockType sl (lock);

    // The length counts UTF-8 bytes without the terminating zero, so one accented letter can count
    // as 2. The index goes to the module unchecked, as a module reports no number of text
    // parameters to check against.
    if (object != nullptr)
        object->setStringParameter (index, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String DspInstance::getStringParameter (int index) const
{
    if (object == nullptr)
        return {};

    // Starts at 0, so a module that returns text without writing a length gives an empty string.
    size_t length = 0;
    const auto* text = object->getStringParameter (index, length);

    if (text == nullptr)
        return {};

    // fromUTF8 takes an int and reads a negative count as "up to the terminating zero", so a huge
    // length is limited before the cast and cannot turn negative.
    return juce::String::fromUTF8 (text, (int) std::min (length, (size_t) std::numeric_limits<int>::max()));
}

void DspInstance::setBypassed (bool shouldBeBypassed)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // Nothing is faded here: the next block that gets as far as processing does it and clears the
    // flag. Both values change under the lock, so a block sees the new state together with its
    // pending switch.
    bypassed.exchange (shouldBeBypassed);
    switchBypassPending = true;
}

juce::String DspInstance::getInfo() const
{
    if (object == nullptr)
        return "No module loaded";

    juce::String info;
    info << "Name: " << moduleName << "\n";

    const auto numParameters = object->getNumParameters();
    info << "Parameters: " << numParameters << "\n";

    for (int i = 0; i < numParameters; ++i)
        info << "Parameter #" << i << ": current value: " << juce::String ((double) object->getParameter (i)) << "\n";

    info << "\n";

    const auto numConstants = object->getNumConstants();
    info << "Constants: " << numConstants << "\n";

    for (int i = 0; i < numConstants; ++i)
    {
        const auto name = getConstantName (i);
        const auto& value = getConstantValue (i);
        info << "Constant #" << i << ": " << name.toString() << " = ";

        // A buffer is given by its description, other values by their text, and a slot without a
        // name gets nothing after the equals sign.
        if (auto* b = VariantBuffer::getBuffer (value))
            info << b->getDescription();
        else if (name.isValid())
            info << value.toString();

        info << "\n";
    }

    return info;
}

int DspInstance::getNumParameters() const
{
    return object != nullptr ? object->getNumParameters() : 0;
}

int DspInstance::getNumModuleConstants() const
{
    return object != nullptr ? object->getNumConstants() : 0;
}

juce::var DspInstance::getConstantAt (int index) const
{
    // The index is a place in the constant table, which is not the module's own number once a
    // constant before it was skipped.
    return object != nullptr ? getConstantValue (index) : juce::var (0);
}

juce::String DspInstance::getConstantIdAt (int index) const
{
    return object != nullptr ? getConstantName (index).toString() : juce::String();
}

void DspInstance::assign (int index, const juce::var& newValue)
{
    // Goes through setParameter, so index access gets the same lock and range test as the script
    // method.
    setParameter (index, saturatingFloat ((double) newValue));
}

juce::var DspInstance::getAssignedValue (int index) const
{
    return getParameter (index);
}

int DspInstance::getCachedIndex (const juce::var& indexExpression) const
{
    // Two steps: the expression gives a slot in the constant table, and the value in that slot is
    // the parameter index. If slot 2 holds 5, an expression of 2 leads to parameter 5.
    return saturatingInt (getConstantValue (saturatingInt (indexExpression, -1)), -1);
}
} // namespace norvo
