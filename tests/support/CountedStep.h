#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace brindle::test
{
/** A step of the user's or of another thread's in an undo history, counting itself done and
    undone: a test that the history kept it undoes everything and reads the count. */
struct CountedStep : public juce::UndoableAction
{
    explicit CountedStep (std::atomic<int>& c) : count (c) {}
    bool perform() override { return ++count, true; }
    bool undo() override { return --count, true; }
    std::atomic<int>& count;
};
} // namespace brindle::test
