// Names for our threads, so that top -H, a debugger or a profiler can tell them apart.
#pragma once

namespace qh::platform {

// Names the calling thread. Systems keep the first 15 bytes; where threads carry no names
// nothing happens.
void NameThisThread(const char* name);

}  // namespace qh::platform
