#pragma once

namespace norvo
{
// Registers the modulator modules of this layer with the modulator factories. Called by every
// sound generator's constructor; runs once per process.
void registerBuiltInModulatorTypes();
} // namespace norvo
