#include "scripting/api/sampler/ScriptingSamplerSound.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/data/VariantBuffer.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/StreamingSamplerSound.h"
#include "scripting/api/sampler/ScriptingApiSampler.h"

namespace norvo::ScriptingObjects
{
namespace
{
namespace SK = SampleKeys;

ScriptingSamplerSound& self (ApiClass& c) { return static_cast<ScriptingSamplerSound&> (c); }
using A = const juce::var*;

juce::Identifier idAt (int index)
{
    const auto& ids = ScriptingSamplerSound::getPropertyIds();
    return juce::isPositiveAndBelow (index, (int) ids.size()) ? ids[(size_t) index] : juce::Identifier();
}
} // namespace

const std::array<juce::Identifier, ScriptingSamplerSound::numPropertyIds>& ScriptingSamplerSound::getPropertyIds()
{
    // The sampler object's list without the two properties a sound handle does not address.
    static const auto ids = [] {
        std::array<juce::Identifier, numPropertyIds> result;
        auto next = result.begin();

        for (const auto& id : ScriptingApi::Sampler::getSamplePropertyIds())
            if (id != SK::ReleaseStart && id != SK::NumQuarters)
                *next++ = id;

        return result;
    }();

    return ids;
}

ScriptingSamplerSound::ScriptingSamplerSound (Processor* owner, ModulatorSampler* sampler, ModulatorSamplerSound::Ptr s)
    : ConstScriptingObject (owner, 27), ownerSampler (sampler), sound (std::move (s))
{
    addFunction ("setFromJSON", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setFromJSON (a[0]); return {}; });
    addFunction ("get", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).get ((int) a[0]); });
    addFunction ("set", 2, [] (ApiClass& c, A a) -> juce::var { self (c).set ((int) a[0], a[1]); return {}; });
    addFunction ("getRange", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getRange ((int) a[0]); });
    addFunction ("deleteSample", 0, [] (ApiClass& c, A) -> juce::var { self (c).deleteSample(); return {}; });
    addFunction ("loadIntoBufferArray", 0, [] (ApiClass& c, A) -> juce::var { return self (c).loadIntoBufferArray(); });
    addFunction ("refersToSameSample", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).refersToSameSample (a[0]); });
    addFunction ("getCustomProperties", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getCustomProperties(); });

    for (int i = 1; i < numPropertyIds; ++i)
        addConstant (getPropertyIds()[(size_t) i].toString(), i);
}

ScriptingSamplerSound::~ScriptingSamplerSound() = default;

juce::String ScriptingSamplerSound::getDebugValue() const
{
    return sound != nullptr ? sound->getPropertyAsText (SK::FileName) : juce::String();
}

int ScriptingSamplerSound::getCachedIndex (const juce::var& indexExpression) const
{
    if (! indexExpression.isString())
        return (int) indexExpression;

    const juce::Identifier name (indexExpression.toString());
    const auto& ids = getPropertyIds();
    const auto found = std::find (ids.begin(), ids.end(), name);
    return found != ids.end() ? (int) std::distance (ids.begin(), found) : -1;
}

juce::var ScriptingSamplerSound::get (int index) const
{
    const auto id = idAt (index);

    if (sound == nullptr || id.isNull())
        return {};

    const auto value = sound->getSampleProperty (id);
    return id == SK::FileName ? value : juce::var (value.isString() ? value.toString().getIntValue() : (int) value);
}

void ScriptingSamplerSound::set (int index, const juce::var& newValue)
{
    // An index outside the list names no property: nothing may land in the sound's tree.
    if (const auto id = idAt (index); sound != nullptr && ! id.isNull())
        sound->setSampleProperty (id, newValue, true);
}

void ScriptingSamplerSound::setFromJSON (const juce::var& object)
{
    auto* o = object.getDynamicObject();

    if (sound == nullptr || o == nullptr)
        return;

    for (const auto& p : o->getProperties())
        sound->setSampleProperty (p.name, p.value, true);
}

juce::var ScriptingSamplerSound::getRange (int index) const
{
    if (sound == nullptr)
        return {};

    const auto range = sound->getPropertyRange (idAt (index));
    return juce::Array<juce::var> { range.getStart(), range.getEnd() };
}

juce::var ScriptingSamplerSound::loadIntoBufferArray() const
{
    juce::Array<juce::var> buffers;
    auto* sampler = dynamic_cast<ModulatorSampler*> (ownerSampler.get());
    auto* pool = sampler != nullptr ? sampler->getSamplerSoundPool() : nullptr;

    if (sound == nullptr || pool == nullptr)
        return buffers;

    for (int m = 0; m < sound->getNumMultiMicSamples(); ++m)
    {
        auto* stream = sound->getSound (m);

        if (stream == nullptr || stream->isMonolithic())
            continue;

        const std::unique_ptr<juce::AudioFormatReader> reader (pool->getFormatManager().createReaderFor (juce::File (stream->getFileName (true))));

        if (reader == nullptr || reader->lengthInSamples < 1 || reader->lengthInSamples > std::numeric_limits<int>::max())
            continue;

        const auto length = (int) reader->lengthInSamples;
        const auto numChannels = reader->numChannels == 2 ? 2 : 1;
        juce::Array<juce::var> channels;
        float* targets[2] = {};

        for (int c = 0; c < numChannels; ++c)
        {
            auto* b = new VariantBuffer (length);
            channels.add (juce::var (b));
            targets[c] = b->getWritePointer();
        }

        if (reader->read (targets, numChannels, 0, length))
            buffers.addArray (channels);
    }

    return buffers;
}

void ScriptingSamplerSound::deleteSample()
{
    auto* sampler = dynamic_cast<ModulatorSampler*> (ownerSampler.get());

    if (sound == nullptr || sampler == nullptr)
        return;

    auto tree = sound->getData();

    if (auto map = sampler->getSampleMap().getValueTree(); tree.getParent() == map)
        map.removeChild (tree, nullptr);
}

bool ScriptingSamplerSound::refersToSameSample (const juce::var& other) const
{
    auto* o = dynamic_cast<ScriptingSamplerSound*> (other.getObject());
    return o != nullptr && o->sound == sound;
}

juce::var ScriptingSamplerSound::getCustomProperties()
{
    if (! customObject.isObject())
        customObject = juce::var (new juce::DynamicObject());

    return customObject;
}
} // namespace norvo::ScriptingObjects
