/*
 * Breaks a moment into local fields in the caller's own tm through localtime_r.
 */
#include <ctime>

#include "platform/LocalTimeFields.h"

namespace qh::platform {

void LocalFields(std::time_t t, std::tm* pOut) {
    localtime_r(&t, pOut);
}

}  // namespace qh::platform
