// The shared engine's load and unload: the engine exists from load to unload and nothing else
// happens at either moment.
#include "engine/root/engine.h"

namespace {

__attribute__((constructor)) void engineLoaded() { marrowin::Engine::load(); }

__attribute__((destructor)) void engineUnloaded() { marrowin::Engine::unload(); }

}  // namespace
