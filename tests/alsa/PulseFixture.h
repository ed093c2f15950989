// The sound-server fixture and the block log moved to the test-support library; this name stays
// for code written against it.
#pragma once

#include "tests/support/BlockLog.h"
#include "tests/support/SoundServer.h"
