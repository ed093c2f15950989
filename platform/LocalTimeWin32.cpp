/*
 * Breaks a moment into local fields through localtime_s, which takes the result first here.
 */
#include <ctime>

#include "platform/LocalTimeFields.h"

namespace qh::platform {

void LocalFields(std::time_t t, std::tm* pOut) {
    localtime_s(pOut, &t);
}

}  // namespace qh::platform
