// The one call behind the local clock that each system spells its own way: a moment broken into
// the fields the local clock shows for it. Called with the time zone's lock held (LocalTime.cpp).
#pragma once

#include <ctime>

namespace qh::platform {

void LocalFields(std::time_t t, std::tm* pOut);

}  // namespace qh::platform
