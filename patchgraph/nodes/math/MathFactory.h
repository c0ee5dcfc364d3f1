#pragma once

#include "patchgraph/nodes/NodeCreation.h"

namespace patchgraph::math
{
/** The "math" namespace: 21 operators that work on the signal in place with at most one
    "Value" (eleven with a polyphonic form), the range map, the slider-pack and table lookups and
    the neural node. Both lists are in natural order of their ids. */
class Factory : public nodes::LibraryFactory
{
public:
    explicit Factory (DspNetwork* network);

    juce::Identifier getId() const override;

    static void install();

private:
    template <typename Op>
    void addOperator();
};
} // namespace patchgraph::math
