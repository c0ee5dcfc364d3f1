/*
 * Defines the chain's type id and hands the controller to the Processor base as a pointer.
 */
#include "engine/core/controller/PassThroughChain.h"

#include "engine/core/controller/MainController.h"

namespace norvo
{
const juce::Identifier PassThroughChain::typeId ("PassThroughChain");

PassThroughChain::PassThroughChain (MainController& mc, const juce::String& id) : Processor (&mc, id) {}
} // namespace norvo
