#pragma once
// The launcher's decisions, as plain functions: what the main window shows,
// what it hands a hosted control, which host dialog is open, and what the IP
// setup dialog accepts. The windows only carry them out.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/site_registry.h"

// The skin code of the partner skin: "ZEPH", first character in the high byte.
inline constexpr std::uint32_t kPartnerSkinCode = (std::uint32_t{'Z'} << 24) |
                                                  (std::uint32_t{'E'} << 16) |
                                                  (std::uint32_t{'P'} << 8) | std::uint32_t{'H'};

inline bool IsPartnerSkin(std::uint32_t skinCode) {
    return skinCode == kPartnerSkinCode;
}
// The port a new site starts with in the IP setup dialog.
inline int NewSitePort(std::uint32_t skinCode) {
    return IsPartnerSkin(skinCode) ? 5000 : kDefaultSitePort;
}

// The main window's command ids (its buttons).
enum class LauncherCommand : int {
    Client = 1000,
    Viewer = 1001,
    Backup = 1002,
    Player = 1003,
    Search = 1004,
    RemoteSetup = 1005,
    IpSetup = 1008,
    Cancel = 1011,
};

// Removes every space from current.address (what the window shows too) and
// returns the record handed to hosted controls: with the partner skin, an
// address without a '.' gets the DDNS suffix, cut so the field stays
// terminated.
SiteRecord PrepareLaunch(SiteRecord& current, bool partnerSkin, std::u16string_view ddnsSuffix);

// The port as the host dialogs hand it on: decimal text when 1..65530;
// otherwise the record is invalidated (size 0) and the text is empty, so no
// site data reaches the control.
std::u16string PortTextOrInvalidate(SiteRecord& site);

// The two site lines of the main window. The address line of 23 characters
// or more is cut to 20 and "...".
std::u16string UserIdLine(const SiteRecord& site);
std::u16string AddressLine(const SiteRecord& site);

// The skin help string of a button's hover help; -1 for a button without.
int HelpStringOf(int commandId);

// The pointer's button for the hover help. Enter and leave notices are
// posted, so a leave may arrive after the next button's enter.
struct HoverChange {
    int hide = 0;  // button whose help to hide, 0 none
    int show = 0;  // button whose help to start, 0 none
};
HoverChange OnButtonEnter(int& hoverId, int id);
HoverChange OnButtonLeave(int& hoverId, int id);

// The help box for a text of `lines` lines in rectangle (left, top, right,
// bottom): the box grows for four lines or more; the lines sit in bands
// 20 pixels high.
struct HelpBoxLayout {
    int left = 0, top = 0, right = 0, bottom = 0;
    std::vector<int> bandTops;
};
HelpBoxLayout LayoutHelpBox(int left, int top, int right, int bottom, int lines);
// The text split at CR LF pairs; empty text has no lines.
std::vector<std::u16string> HelpLines(std::u16string_view text);

// Which modeless host dialog is open.
enum class Hosted : int { None = 0, RemoteSetup = 1, Client = 2, Backup = 3, Player = 4 };
// Pressing the button of `wanted` while `open` is open.
struct HostedOpen {
    bool closeOpen = false;  // close the open dialog first (suppressing its notice)
    bool create = false;     // create the wanted one
};
HostedOpen OnHostedButton(Hosted open, Hosted wanted);

// The edges of a host window a press at (x, y) takes hold of, for resizing:
// within `border` pixels of an edge of a width x height window. Bits as
// Qt::Edge: 1 top, 2 left, 4 right, 8 bottom; 0 inside.
int ResizeEdgesAt(int x, int y, int width, int height, int border);

// The player select dialog's result (1 high, 2 low, else none) as the
// site's performance: 1, 0 or 255. The player opens only for 0 or 1.
std::uint8_t PerformanceOf(int playerSelectResult);

// The IP setup dialog's check of a new site, first failure wins.
enum class SiteCheck { Ok, AddressEmpty, InvalidPort, UserIdEmpty };
SiteCheck CheckSite(std::u16string_view address, int port, std::u16string_view userId);
inline constexpr int kMaxSitePort = 65530;
// The port field while typing: a value above the limit becomes the limit.
std::u16string ClampTypedPort(std::u16string_view text);

// The window shape of a picture: its rows as runs of pixels that are not the
// key colour (red and blue 255, green at most 16). pixels are 0xAARRGGBB,
// `stride` pixels per row.
struct PixelRun {
    int x = 0, y = 0, width = 0;
};
std::vector<PixelRun> OpaqueRuns(const std::uint32_t* pixels, int width, int height, int stride);
