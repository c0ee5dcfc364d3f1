#include "tests/support/Mutator.h"

#include <cstdlib>

namespace brindle::test
{
juce::MemoryBlock Mutator::mutate (const juce::MemoryBlock& input)
{
    auto data = input;

    for (int n = random.nextInt (4) + 1; --n >= 0;)
        mutateOnce (data);

    return data;
}

juce::MemoryBlock Mutator::mutate (const juce::String& text)
{
    return mutate (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

juce::String Mutator::textOf (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = (int) bytes.getSize();

    if (juce::CharPointer_UTF8::isValidString (data, size))
        return juce::String::fromUTF8 (data, size);

    juce::MemoryBlock plain (bytes);

    for (auto& b : plain)
        if ((juce::uint8) b > 127)
            b = '?';

    return juce::String::fromUTF8 (static_cast<const char*> (plain.getData()), size);
}

void Mutator::mutateOnce (juce::MemoryBlock& data)
{
    const auto size = (int) data.getSize();
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    const int position = size > 0 ? random.nextInt (size) : 0;

    switch (random.nextInt (7))
    {
        case 0:
            if (size > 0)
                bytes[position] ^= (juce::uint8) (1 << random.nextInt (8));
            break;
        case 1:
        {
            static const juce::uint8 boundaries[] = { 0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff };

            if (size > 0)
                bytes[position] = boundaries[random.nextInt ((int) std::size (boundaries))];
            break;
        }
        case 2:
            data.setSize ((size_t) position);
            break;
        case 3:
        {
            // A length or count field read as 32 or 64 bits, in either byte order.
            static const juce::uint64 huge[] = { 0x7fffffffull, 0xffffffffull, 0x80000000ull, 0x7fffffffffffffffull,
                                                 0xffffffffffffffffull, 0x4000000000000000ull };
            const auto value = huge[random.nextInt ((int) std::size (huge))];
            const int width = random.nextBool() ? 4 : 8;
            const bool bigEndian = random.nextBool();

            for (int i = 0; i < width && position + i < size; ++i)
            {
                const int shift = 8 * (bigEndian ? width - 1 - i : i);
                bytes[position + i] = (juce::uint8) (value >> shift);
            }
            break;
        }
        case 4:
        {
            const int span = juce::jmin (size - position, random.nextInt (16) + 1);
            data.removeSection ((size_t) position, (size_t) juce::jmax (0, span));
            break;
        }
        case 5:
        {
            // A span repeated many times: deep nesting for brackets and tags, long runs for counts.
            const int span = juce::jmin (size - position, random.nextInt (8) + 1);

            if (span <= 0)
                break;

            const juce::MemoryBlock piece (bytes + position, (size_t) span);
            juce::MemoryOutputStream repeated;

            for (int i = random.nextInt (2000) + 2; --i >= 0;)
                repeated.write (piece.getData(), piece.getSize());

            data.insert (repeated.getData(), repeated.getDataSize(), (size_t) position);
            break;
        }
        default:
        {
            juce::uint8 inserted[8];

            for (auto& b : inserted)
                b = (juce::uint8) random.nextInt (256);

            data.insert (inserted, (size_t) random.nextInt (8) + 1, (size_t) position);
            break;
        }
    }
}

int fuzzIterations (int shortRun)
{
    if (const auto* text = std::getenv ("BRINDLE_FUZZ_ITERATIONS"))
        if (const auto n = std::atoi (text); n > 0)
            return n;

    return shortRun;
}
} // namespace brindle::test
