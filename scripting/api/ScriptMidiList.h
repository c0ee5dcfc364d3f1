#pragma once

#include "base/SaturatingCast.h"
#include "norvoscript/ScriptingObject.h"

#include <array>

namespace norvo::ScriptingObjects
{
/** "MidiList": 128 integers, one per note or controller number, -1 meaning "not set", with a
    running count of the set ones so that emptiness and the empty searches need no scan.

    Any one thread at a time, the audio thread too: nothing but the two text conversions
    allocates, and nothing takes a lock. The entries are stored atomically (relaxed), so the
    debugger's atomic loads read them whole on the message thread while a MIDI callback writes
    them on the audio thread; the list's own thread reads them plainly.
*/
class MidiList : public ConstScriptingObject,
                 public AssignableObject
{
public:
    static constexpr int numEntries = 128;

    explicit MidiList (Processor* owner);
    ~MidiList() override;

    juce::Identifier getObjectName() const override { return "MidiList"; }

    void assign (int index, const juce::var& newValue) override { setValue (index, saturatingInt (newValue)); }
    juce::var getAssignedValue (int index) const override { return getValue (index); }
    int getCachedIndex (const juce::var& indexExpression) const override { return saturatingInt (indexExpression, -1); }

    int getNumChildElements() const override { return numEntries; }
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

    void fill (int value) noexcept;
    void clear() noexcept { fill (-1); }
    int getValue (int index) const noexcept;
    int getValueAmount (int value) const noexcept;
    int getIndex (int value) const noexcept;
    bool isEmpty() const noexcept { return numSet == 0; }
    int getNumSetValues() const noexcept { return numSet; }

    /** Writes the value into count entries from start on, both clamped to the list. */
    void setRange (int start, int count, int value) noexcept;
    void setValue (int index, int value) noexcept;

    /** The 512 bytes of the entries (little-endian, entry 0 first) as RFC 4648 Base64. */
    juce::String getBase64String() const;

    /** Writes the decoded bytes over the first entries and recounts. Text that is no Base64 of
        at most 512 bytes changes nothing and throws the script error that says so. */
    void restoreFromBase64String (const juce::String& text);

private:
    void writeEntry (int index, int value) noexcept;

    std::array<juce::int32, numEntries> entries;
    int numSet = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiList)
};
} // namespace norvo::ScriptingObjects
