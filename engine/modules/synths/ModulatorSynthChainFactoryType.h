#pragma once

#include "engine/modules/synths/ListFactoryType.h"

namespace norvo
{

/** The sound generators a container chain may hold, each built with the factory's voice count. */
class ModulatorSynthChainFactoryType : public ListFactoryType
{
public:
    ModulatorSynthChainFactoryType (int numVoices, Processor* owner);

    int getNumVoices() const noexcept { return voices; }

private:
    const int voices;
};

} // namespace norvo
