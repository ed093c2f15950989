// Prints what CMp3Encoder::Load() returns for this executable's place: 0 when it found the
// encoder library beside it or in ../lib/quaverhound/.
#include <cstdio>

#include "record/Mp3Encoder.h"

using qh::CMp3Encoder;

int main() {
    CMp3Encoder encoder;
    const int result = encoder.Load();
    std::printf("%d\n", result);
    return result == 0 ? 0 : 1;
}
