#pragma once
// Test hooks of the display library. Not part of what the client calls.

#include <QImage>

#include "outside/viewcore/viewcore.h"

extern "C" {
// Pictures accepted by DPMGAPI_DisplayVideoData since the process started
// (refused ones and those given without a surface do not count).
VIEWCORE_EXPORT int DPMGAPI_DebugFramesShown();
}

// Calls hook on the window thread the first time each picture is painted,
// with DPMGAPI_DebugFramesShown as it stood once that picture was given (a
// picture replaced before a paint is never reported); null stops it.
VIEWCORE_EXPORT void ViewcoreDebugOnPainted(void (*hook)(int picture));

// The surface as it paints now, through its real paint path; a null image
// when there is no surface. Window thread only.
VIEWCORE_EXPORT QImage ViewcoreDebugRenderSurface();
