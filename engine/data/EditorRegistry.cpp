/*
 * Keeps editor factories in one process-wide registry and makes editors from them. Registration
 * stores a factory under its key; creation looks one up under the lock, copies it, releases the
 * lock and only then calls it and attaches the new editor to its object. Ring buffers are first
 * looked up by property class, then like other objects by the list of types.
 */
#include "engine/data/EditorRegistry.h"

#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SimpleRingBuffer.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace norvo
{
namespace
{
struct Registry
{
    struct TypeEntry
    {
        std::string classKey;
        bool (*matches) (ComplexDataUIBase*);
        EditorRegistry::Factory factory;
    };

    std::mutex lock;

    // Looked up in registration order, so register base classes after the classes derived from them.
    std::vector<TypeEntry> types;
    std::map<int, EditorRegistry::Factory> ringBuffers;
    std::map<juce::String, EditorRegistry::XYZFactory> xyzProviders;

    static Registry& get()
    {
        // Made on first use, so a registration that runs during static initialisation finds it
        // ready.
        static Registry r;
        return r;
    }
};
} // namespace

void EditorRegistry::registerMatcher (const char* classKey, Matcher m, Factory f)
{
    auto& r = Registry::get();
    std::lock_guard<std::mutex> sl (r.lock);

    for (auto& e : r.types)
    {
        if (e.classKey == classKey)
        {
            // The entry keeps its place and matcher, so registering a class again doesn't change
            // which entry is tried first.
            e.factory = std::move (f);
            return;
        }
    }

    r.types.push_back ({ classKey, m, std::move (f) });
}

void EditorRegistry::registerRingBufferEditor (int propertyClassIndex, Factory f)
{
    auto& r = Registry::get();
    std::lock_guard<std::mutex> sl (r.lock);
    r.ringBuffers[propertyClassIndex] = std::move (f);
}

void EditorRegistry::registerXYZEditor (const juce::Identifier& providerId, XYZFactory f)
{
    auto& r = Registry::get();
    std::lock_guard<std::mutex> sl (r.lock);
    r.xyzProviders[providerId.toString()] = std::move (f);
}

std::unique_ptr<ComplexDataUIBase::EditorBase> EditorRegistry::createEditor (ComplexDataUIBase* object)
{
    if (object == nullptr)
        return nullptr;

    // A copy, because the mutex is not recursive: a factory that called the registry while it was
    // held would lock it twice.
    Factory f;

    {
        auto& r = Registry::get();
        std::lock_guard<std::mutex> sl (r.lock);

        if (auto* rb = dynamic_cast<SimpleRingBuffer*> (object))
        {
            auto po = rb->getPropertyObject();
            // A ring buffer without a property object is looked up as class index 0.
            auto it = r.ringBuffers.find (po != nullptr ? po->getClassIndex() : 0);

            if (it != r.ringBuffers.end())
                f = it->second;
        }

        for (auto& e : r.types)
        {
            // A ring buffer factory found above wins; otherwise the first matching type ends the
            // search.
            if (f)
                break;

            if (e.matches (object))
                f = e.factory;
        }
    }

    if (! f)
        return nullptr;

    auto editor = f (object);

    if (editor != nullptr)
        editor->setEditedObject (object);

    return editor;
}

std::unique_ptr<ComplexDataUIBase::EditorBase> EditorRegistry::createXYZEditor (const juce::Identifier& providerId,
                                                                                MultiChannelAudioBuffer* buffer)
{
    XYZFactory f;

    {
        auto& r = Registry::get();
        std::lock_guard<std::mutex> sl (r.lock);
        auto it = r.xyzProviders.find (providerId.toString());

        if (it != r.xyzProviders.end())
            f = it->second;
    }

    // An unknown provider leaves the factory empty, and calling an empty std::function would
    // throw.
    if (! f || buffer == nullptr)
        return nullptr;

    auto editor = f (buffer);

    if (editor != nullptr)
        editor->setEditedObject (buffer);

    return editor;
}

} // namespace norvo
