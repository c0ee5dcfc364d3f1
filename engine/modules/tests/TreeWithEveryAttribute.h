#pragma once

#include "engine/core/processors/Processor.h"

namespace norvo::test
{
/** The module's tree with every attribute it stores set to one value. */
inline juce::ValueTree withEveryAttribute (const Processor& p, double value)
{
    auto tree = p.exportAsValueTree();

    for (int i = 0; i < p.getNumParameters(); ++i)
        if (const auto id = p.getIdentifierForParameterIndex (i); tree.hasProperty (id))
            tree.setProperty (id, value, nullptr);

    return tree;
}
} // namespace norvo::test
