#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace norvo
{
/** A counted handle to a pooled object (a MIDI file or a text) and one text beside it; copies share
    the object. */
template <typename X
> class SharedFileReference
{
public:
    struct SharedObject : public juce::ReferenceCountedObject
    {
        X
        data {};
        juce::String id;
    };

    SharedFileReference() : object (new SharedObject()) {}

    X
    &getData() noexcept { return object->data; }
    const X
    &getData() const noexcept { return object->data; }

    const juce::String& getId() const noexcept { return object->id; }
    void setId (const juce::String& newId) { object->id = newId; }

    bool sharesObjectWith (const SharedFileReference& other) const noexcept { return object == other.object; }

private:
    juce::ReferenceCountedObjectPtr<SharedObject> object;
};

using MidiFileReference = SharedFileReference<juce::MidiFile>;
using AdditionalDataReference = SharedFileReference<juce::String>;

} // namespace norvo
