// Read first by every file of the window on Windows (the build puts it in front): wxMSW's
// headers bring in <windows.h>, whose names for colours, GUIDs and the wave-in records are the
// same words our core's own types use. The system headers are read once here, with their
// versions of those names kept out of the way, so that the core's declarations stand as they
// stand on every other system.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN  // no <mmsystem.h>: the wave-in records are the core's
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#define GUID QhSystemGuid
#define COLORREF QhSystemColorRef
#include <windows.h>
#include <shellapi.h>  // the link opener's ShellExecute
#undef GUID
#undef COLORREF

#undef RGB
#undef GetRValue
#undef GetGValue
#undef GetBValue
#undef PS_SOLID
