#pragma once

#include "engine/core/events/NorvoEvent.h"

#include <juce_core/juce_core.h>

namespace plexo
{
// The type numbers of the DSP value-type language that the texts below tell apart; every other
// number is an integer type.
enum TypeNumber
{
    FloatType = 16,
    DoubleType = 32,
    IntegerType = 64,
    BlockType = 128,
    PointerType = 143
};

/** One value of the value-type language: an event, or a kind tag with one typed value. The tag
    shares its byte with the event's type, so kinds 1 to 13 mean the record holds an event. */
class VariableStorage
{
public:
    VariableStorage() = default;
    explicit VariableStorage (const norvo::NorvoEvent& e) noexcept;

    static VariableStorage ofFloat (float v) noexcept;
    static VariableStorage ofDouble (double v) noexcept;
    static VariableStorage ofInt (int v) noexcept;
    static VariableStorage ofBlock() noexcept;
    static VariableStorage ofPointer (void* p) noexcept;

    int getKind() const noexcept { return bytes[0]; }
    bool isEvent() const noexcept { return getKind() >= 1 && getKind() <= 13; }

    norvo::NorvoEvent toEvent() const noexcept;
    float toFloat() const noexcept;
    double toDouble() const noexcept;
    int toInt() const noexcept;
    void* toPointer() const noexcept;

private:
    template <typename T>
    static VariableStorage withValue (int kind, T v) noexcept;

    template <typename T>
    T read() const noexcept;

    alignas (16) unsigned char bytes[16] {};
};

// The record as text, for debug views: "NorvoEvent(NorvoEvent::TypeNoteOn,60,100,1)", "2.f",
// "block()", "p0x1f00".
juce::String valueToString (const VariableStorage& value);

// The value as a source-code number literal of the given type number: "7", "2.", "0.25f".
juce::String toCppValueString (const juce::var& value, int typeNumber);
} // namespace plexo
