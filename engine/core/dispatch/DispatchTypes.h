#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace norvo::dispatch
{
// The state the root object pushes down the tree. Stored and compared as integers.
enum class State : int
{
    Running = 1,
    Suspended = 2,
    Shutdown = 4
};

// How a change is delivered. The numbers match juce::NotificationType where both exist.
enum class DispatchType : int
{
    dontSendNotification = 0,
    sendNotification = 1,
    sendNotificationSync = 2,
    sendNotificationAsync = 3,
    sendNotificationAsyncHighPriority = 4
};

/** The id of a manager, source, slot sender or listener, and one segment of a path. Names match
    by hash alone: the hash is Java's String.hashCode over the bytes (as signed chars). */
class HashedName
{
public:
    enum Kind : std::int32_t
    {
        Empty = 0,
        FromIdentifier = 1,
        FromLiteral = 2,
        FromString = 4,
        Wildcard = 42
    };

    HashedName() = default;
    HashedName (const juce::Identifier& id);
    HashedName (const char* literal);
    HashedName (const juce::String& text);

    static HashedName wildcard() { return HashedName ("*"); }

    static std::int32_t hashOf (const char* text, size_t length) noexcept;

    bool isEmpty() const noexcept { return kind == Empty; }
    bool isWildcard() const noexcept { return kind == Wildcard; }

    // Neither empty, and either a wildcard or both hashes equal. The texts are not compared.
    bool matches (const HashedName& other) const noexcept;

    const juce::String& getText() const noexcept { return text; }
    size_t getLength() const noexcept { return length; }
    std::int32_t getHash() const noexcept { return hash; }
    std::int32_t getKind() const noexcept { return kind; }

private:
    void init (const juce::String& t, std::int32_t kindIfProper);

    juce::String text;
    size_t length = 0;
    std::int32_t kind = Empty;
    std::int32_t hash = 0;
};

/** Addresses a part of the notification tree: source manager, source, slot sender and slot.
    Text form: up to four segments separated by "."; "*" (or a missing trailing segment) is a
    wildcard. */
class HashedPath
{
public:
    enum Segment
    {
        ManagerSegment = 0,
        SourceSegment = 1,
        SlotSenderSegment = 2,
        SlotSegment = 3
    };

    // Four wildcards.
    HashedPath();
    HashedPath (const HashedName& manager, const HashedName& source, const HashedName& slotSender,
                const HashedName& slot);

    // Parses the text; a malformed text gives a path that matches nothing (parse() tells why).
    explicit HashedPath (const juce::String& text);

    // Fails with "expected token" for a text that starts with "." and with "expected '.'" when a
    // "*" is followed by anything but "." or the end.
    static juce::Result parse (const juce::String& text, HashedPath& result);

    const HashedName& operator[] (int segment) const noexcept { return segments[(size_t) segment]; }
    const HashedName& getManager() const noexcept { return segments[ManagerSegment]; }
    const HashedName& getSource() const noexcept { return segments[SourceSegment]; }
    const HashedName& getSlotSender() const noexcept { return segments[SlotSenderSegment]; }
    const HashedName& getSlot() const noexcept { return segments[SlotSegment]; }

    const juce::String& toString() const noexcept { return text; }

private:
    std::array<HashedName, 4> segments;
    juce::String text;
};
} // namespace norvo::dispatch
