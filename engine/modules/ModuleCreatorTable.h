#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
class Processor;
class ProcessorModelHost;

/** Creators of module types that higher layers build (script modules): the factories of this
    layer ask it for the types they list but cannot make themselves. A layer fills it once, in
    one explicit call, before any instance builds modules.
*/
namespace ModuleCreatorTable
{
using Creator = Processor* (*) (ProcessorModelHost* host, const juce::String& id);

void setCreator (const juce::Identifier& type, Creator creator);

/** Null when no layer registered that type. */
Creator getCreator (const juce::Identifier& type);
} // namespace ModuleCreatorTable
} // namespace norvo
