/*
 * Holds the identifiers shared by the math operations, the factory and the neural node, so that an
 * id is spelled in one place. Being inline, each is a single object across all the sources that
 * include the header.
 */
#pragma once

#include <juce_core/juce_core.h>

// The node ids of the "math" namespace.
namespace patchgraph::math::NodeIds
{
inline const juce::Identifier add { "add" };
inline const juce::Identifier sub { "sub" };
inline const juce::Identifier mul { "mul" };
inline const juce::Identifier div { "div" };
inline const juce::Identifier fmod { "fmod" };
inline const juce::Identifier intensity { "intensity" };
inline const juce::Identifier pow { "pow" };
inline const juce::Identifier sqrt { "sqrt" };
inline const juce::Identifier square { "square" };
inline const juce::Identifier clip { "clip" };
inline const juce::Identifier tanh { "tanh" };
// The operations from here to fill1 set hasPolyForm to false, so their ids get a mono entry only.
inline const juce::Identifier abs { "abs" };
inline const juce::Identifier inv { "inv" };
inline const juce::Identifier mod_inv { "mod_inv" };
inline const juce::Identifier rect { "rect" };
inline const juce::Identifier mod2sig { "mod2sig" };
inline const juce::Identifier sig2mod { "sig2mod" };
inline const juce::Identifier pi { "pi" };
inline const juce::Identifier sin { "sin" };
inline const juce::Identifier clear { "clear" };
inline const juce::Identifier fill1 { "fill1" };
// The factory passes this id and the next three itself, as their nodes are not added through
// addOperator.
inline const juce::Identifier map { "map" };
inline const juce::Identifier table { "table" };
inline const juce::Identifier pack { "pack" };
inline const juce::Identifier neural { "neural" };

// "intensity" is also a control combiner; the traits of the two types are kept apart by path.
inline const juce::Identifier intensityTraitKey { "math.intensity" };
} // namespace patchgraph::math::NodeIds

namespace patchgraph::math::PropertyIds
{
// NeuralNode hands the value of this property to selectModel as text.
inline const juce::Identifier Model { "Model" };
} // namespace patchgraph::math::PropertyIds
