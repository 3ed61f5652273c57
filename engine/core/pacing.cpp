#include "engine/core/pacing.h"

#include <initializer_list>

namespace marrowin {

namespace {
int scale(int value, double factor) {
    if (value == 0) return 0;
    int result = static_cast<int>(value * factor);
    return result < 1 ? 1 : result;
}
}  // namespace

Pacing Pacing::scaled(double factor) const {
    Pacing p = *this;
    for (int* field :
         {&p.commandReadDelayMs, &p.sendDelayMs, &p.listenerTurnMs, &p.listenerWaitMs,
          &p.closeLingerMs, &p.injectGapMs, &p.lineTimeoutMs, &p.dataTimeoutMs, &p.writeTimeoutMs,
          &p.readRetryMs, &p.watchdogWaitMs, &p.watchdogStepMs, &p.stallTimeoutMs,
          &p.statusLineGapMs, &p.admissionPauseMs, &p.acceptRetryMs}) {
        *field = scale(*field, factor);
    }
    return p;
}

Pacing Pacing::withoutPauses() const {
    Pacing p = *this;
    for (int* field : {&p.commandReadDelayMs, &p.sendDelayMs, &p.listenerTurnMs, &p.closeLingerMs,
                       &p.injectGapMs, &p.statusLineGapMs, &p.admissionPauseMs}) {
        *field = 0;
    }
    p.sendAtOnce = true;
    return p;
}

}  // namespace marrowin
