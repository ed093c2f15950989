// The choices for the seconds of sound kept before Record, and how a stored value maps to one.
#pragma once

#include <cstddef>

namespace qh::prerecord {

constexpr int kChoices[] = {0, 2, 5, 10, 30};
constexpr std::size_t kChoiceCount = sizeof(kChoices) / sizeof(kChoices[0]);
constexpr int kMaxSeconds = 30;

// The largest choice not above nSeconds (a hand-edited 7 keeps 5 s, not more than was asked
// for); anything below the smallest, 0 (off).
constexpr int Normalise(int nSeconds) {
    int chosen = 0;
    for (const int c : kChoices)
        if (c <= nSeconds)
            chosen = c;
    return chosen;
}

// The position of nSeconds (normalised) among the choices.
constexpr std::size_t ChoiceIndex(int nSeconds) {
    const int s = Normalise(nSeconds);
    for (std::size_t i = 0; i < kChoiceCount; ++i)
        if (kChoices[i] == s)
            return i;
    return 0;
}

}  // namespace qh::prerecord
