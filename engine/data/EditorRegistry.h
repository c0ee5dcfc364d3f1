#pragma once

#include "engine/core/updates/ComplexDataUIBase.h"

#include <functional>
#include <memory>

namespace norvo
{
class MultiChannelAudioBuffer;

/** The editor components of complex data objects. The engine layers know no widget classes, so
    the interface layer registers a factory per data class, per XYZ provider id and per ring-buffer
    property class when it loads, and holders ask here for the editor of an object. A later
    registration for the same key replaces the earlier one. Any thread: every call takes its lock,
    and factories run outside it. */
class EditorRegistry
{
public:
    using Factory = std::function<std::unique_ptr<ComplexDataUIBase::EditorBase> (ComplexDataUIBase*)>;
    using XYZFactory = std::function<std::unique_ptr<ComplexDataUIBase::EditorBase> (MultiChannelAudioBuffer*)>;

    /** The editor of every object of class DataClass or one derived from it. */
    template <typename DataClass>
    static void registerEditor (Factory f)
    {
        registerMatcher (
            typeid (DataClass).name(),
            [] (ComplexDataUIBase* o) { return dynamic_cast<DataClass*> (o) != nullptr; },
            std::move (f));
    }

    /** The editor of a ring buffer whose property object has this class index; a ring buffer of
        an unregistered index gets the editor registered for SimpleRingBuffer. */
    static void registerRingBufferEditor (int propertyClassIndex, Factory f);

    /** The editor an XYZ provider shows for a buffer in its mode. */
    static void registerXYZEditor (const juce::Identifier& providerId, XYZFactory f);

    /** A new editor of the object, attached to it; null for null or an object no factory takes. */
    static std::unique_ptr<ComplexDataUIBase::EditorBase> createEditor (ComplexDataUIBase* object);

    /** A new editor of the provider, attached to the buffer; null when that provider registered none. */
    static std::unique_ptr<ComplexDataUIBase::EditorBase> createXYZEditor (const juce::Identifier& providerId,
                                                                           MultiChannelAudioBuffer* buffer);

private:
    using Matcher = bool (*) (ComplexDataUIBase*);
    static void registerMatcher (const char* classKey, Matcher m, Factory f);
};

} // namespace norvo
