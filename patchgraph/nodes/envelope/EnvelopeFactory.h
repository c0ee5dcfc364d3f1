#pragma once

#include "patchgraph/nodes/NodeCreation.h"

namespace patchgraph::envelope
{
/** The "envelope" namespace: the attack-release and the AHDSR envelope, one state per voice in
    their polyphonic forms, each sending its value and gate through its two outputs "CV" and
    "GT". */
class Factory : public nodes::LibraryFactory
{
public:
    explicit Factory (DspNetwork* network);

    juce::Identifier getId() const override;

    /** Registers the curve display and lets networks build this namespace. */
    static void install();
};
} // namespace patchgraph::envelope
