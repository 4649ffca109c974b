// The display library's entry points; the work is in the display surface
// (display_surface.h).

#include "outside/viewcore/viewcore.h"

#include "outside/viewcore/display_surface.h"
#include "outside/viewcore/viewcore_debug.h"

using viewcore::Surface;

// The option word is ignored. Every entry point forwards to the one Surface that
// Surface::Instance() returns, and the HWND handed back is whatever Create gives.
HWND DPMGAPI_CreateDisplay(HWND parent, const DisplayRect* rect, std::uint32_t /*option*/) {
    return Surface::Instance().Create(parent, rect);
}

void DPMGAPI_SetDrawOSD(std::uint32_t flags) {
    Surface::Instance().SetOsdFlags(flags);
}

// SetDivision and SetDivisionPIP fill the same Layout, told apart by its first field; DrawTitles
// later passes the other two through LayoutValue to screen_layout::Division or
// screen_layout::PictureInPicture.
void DPMGAPI_SetDivision(std::uint32_t layout, std::uint32_t first) {
    Surface::Instance().SetPendingLayout(viewcore::Layout{false, layout, first});
}

void DPMGAPI_SetDivisionPIP(std::uint32_t mainChannel, std::uint32_t subChannel) {
    Surface::Instance().SetPendingLayout(viewcore::Layout{true, mainChannel, subChannel});
}

void DPMGAPI_SetMargin(std::uint32_t left, std::uint32_t top, std::uint32_t right,
                       std::uint32_t bottom) {
    Surface::Instance().SetPendingMargins(viewcore::Margins{left, top, right, bottom});
}

void DPMGAPI_SetTime(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                     std::uint32_t minute, std::uint32_t second) {
    Surface::Instance().SetPendingClock(
        viewcore::Clock{true, year, month, day, hour, minute, second});
}

void DPMGAPI_SetCameraTitle(std::uint32_t channel, const std::uint8_t* title) {
    Surface::Instance().SetTitle(channel, title);
}

void DPMGAPI_DisplayVideoData(std::uint32_t width, std::uint32_t height, const std::uint8_t* bgr) {
    Surface::Instance().TakePicture(width, height, bgr);
}

// Turns the flag into 1 or 0 for C callers.
int DPMGAPI_DisplayPending() {
    return Surface::Instance().PicturePending() ? 1 : 0;
}

void DPMGAPI_DisplayClear() {
    Surface::Instance().Clear();
}

// A null pointer becomes an empty string, which DrawNotice treats as no notice and draws nothing.
void DPMGAPI_SetNotice(const char16_t* text) {
    Surface::Instance().SetNotice(text != nullptr ? std::u16string(text) : std::u16string());
}

void DPMGAPI_SetClockLag(std::uint32_t seconds) {
    Surface::Instance().SetClockLag(seconds);
}

void DPMGAPI_DestroyDisplay() {
    Surface::Instance().Destroy();
}

// Reports PicturesAccepted, a count of pictures taken, not of paints.
int DPMGAPI_DebugFramesShown() {
    return Surface::Instance().PicturesAccepted();
}

void ViewcoreDebugOnPainted(void (*hook)(int picture)) {
    Surface::SetPaintedHook(hook);
}

QImage ViewcoreDebugRenderSurface() {
    return Surface::Instance().Render();
}
