// The engine's version: the number Server_Version returns, and the text people read.
#pragma once

#include <cstdint>
#include <string>

#include "marrowin/engine_api.h"

namespace marrowin {

inline constexpr int32_t kEngineVersion = MARROWIN_ENGINE_VERSION;

// The number in thousandths, as the panel shows it: 1410 is "1.41".
inline std::string engineVersionText() {
    std::string text = std::to_string(kEngineVersion / 1000);
    std::string fraction = std::to_string(1000 + kEngineVersion % 1000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

}  // namespace marrowin
