/*
 * Stateless helpers that the launcher's windows call for launch preparation, text formatting,
 * help-box layout, hover bookkeeping, border hit tests, site checks and skin-picture scanning.
 * None of them keeps state of its own; they change only the arguments passed by reference.
 */
#include "launcher/launch_rules.h"

#include <algorithm>

#include "platform/textconv.h"

// Strips every space from the stored address in place, so the caller's record changes too. The
// returned copy also gets ddnsSuffix when the partner skin is on and the address has no dot.
// Example: "my box" becomes "mybox" in current, and "mybox" plus the suffix in the result.
SiteRecord PrepareLaunch(SiteRecord& current, bool partnerSkin, std::u16string_view ddnsSuffix) {
    std::u16string address(FieldText(current.address));
    std::erase(address, u' ');
    SetFieldText(current.address, address);
    SiteRecord launch = current;
    if (partnerSkin && !address.empty() && address.find(u'.') == std::u16string::npos)
        SetFieldText(launch.address, address + std::u16string(ddnsSuffix));
    return launch;
}

std::u16string PortTextOrInvalidate(SiteRecord& site) {
    if (site.port >= 1 && site.port <= kMaxSitePort)
        return FromUtf8(std::to_string(site.port));
    // Invalidates by zeroing size; the port itself is left as it was.
    site.size = 0;
    return {};
}

std::u16string UserIdLine(const SiteRecord& site) {
    return u"ID : " + std::u16string(FieldText(site.userId)) + u" ";
}

std::u16string AddressLine(const SiteRecord& site) {
    std::u16string line = u"IP : " + std::u16string(FieldText(site.address)) + u" ";
    // Lines of 23 units or more become their first 20 plus an ellipsis, 23 in all. Example: a
    // 20-character address gives 5 + 20 + 1 = 26 units, cut to 23.
    if (line.size() >= 23)
        line = line.substr(0, 20) + u"...";
    return line;
}

// Returns the same numbers that the host dialogs and the IP setup dialog pass to SkinName for
// their titles; -1 means the command has no help.
int HelpStringOf(int commandId) {
    switch (static_cast<LauncherCommand>(commandId)) {
        case LauncherCommand::Client:
            return 7;
        case LauncherCommand::Viewer:
            return 3;
        case LauncherCommand::Backup:
            return 4;
        case LauncherCommand::Player:
            return 5;
        case LauncherCommand::Search:
            return 6;
        case LauncherCommand::RemoteSetup:
            return 2;
        case LauncherCommand::IpSetup:
            return 1;
        default:
            return -1;
    }
}

// Returns the old and new hover ids so the caller can redraw both; an enter always takes over,
// even without a leave for the previous button.
HoverChange OnButtonEnter(int& hoverId, int id) {
    HoverChange change{hoverId, id};
    hoverId = id;
    return change;
}

// Example: enter 3, then enter 5, then leave 3 gives an empty change for the leave, since hoverId
// is already 5.
HoverChange OnButtonLeave(int& hoverId, int id) {
    if (id != hoverId)
        return {};  // a stale leave of a button already left
    hoverId = 0;
    return {id, 0};
}

HelpBoxLayout LayoutHelpBox(int left, int top, int right, int bottom, int lines) {
    HelpBoxLayout box{left, top, right, bottom, {}};
    if (lines <= 0)
        return box;
    // From four lines on, the box grows: top moves up 8 and bottom down 16 for each line past
    // three. Example: 5 lines with top 100 and bottom 200 give top 84 and bottom 232, and the
    // first band at 84 + 16 - 5 = 95, then bands at 125, 155, 185 and 215.
    if (lines >= 4) {
        box.top -= 8 * (lines - 3);
        box.bottom += 16 * (lines - 3);
    }
    const int h = box.bottom - box.top;
    int first = 0;
    switch (lines) {
        case 1:
            first = box.top + h / 2 - 10;
            break;
        case 2:
            first = box.top + h / 3 - 10;
            break;
        case 3:
            first = box.top + h / 4 - 10;
            break;
        default:
            first = box.top + 16 - lines;
            break;
    }
    // Two lines are spaced 40 apart; any other count is spaced 30.
    const int step = lines == 2 ? 40 : 30;
    for (int i = 0; i < lines; ++i)
        box.bandTops.push_back(first + i * step);
    return box;
}

std::vector<std::u16string> HelpLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    if (text.empty())
        return lines;
    std::size_t pos = 0;
    for (;;) {
        // Splits on CRLF only; a trailing CRLF yields an empty last line.
        const std::size_t end = text.find(u"\r\n", pos);
        lines.emplace_back(text.substr(pos, end - pos));
        if (end == std::u16string_view::npos)
            return lines;
        pos = end + 2;
    }
}

// Nothing changes when the wanted host is already open. Otherwise, the first value says whether an
// open host must close, and the second that the wanted host opens.
HostedOpen OnHostedButton(Hosted open, Hosted wanted) {
    if (open == wanted)
        return {};
    return {open != Hosted::None, true};
}

// Points outside the window hit no edge, and corners set two bits. Bits 1, 2, 4 and 8 are top,
// left, right and bottom, matching Qt::Edges.
int ResizeEdgesAt(int x, int y, int width, int height, int border) {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    int edges = 0;
    if (y < border)
        edges |= 1;
    if (x < border)
        edges |= 2;
    if (x >= width - border)
        edges |= 4;
    if (y >= height - border)
        edges |= 8;
    return edges;
}

// A player selection of 1 gives 1, 2 gives 0, and anything else gives 255.
std::uint8_t PerformanceOf(int playerSelectResult) {
    switch (playerSelectResult) {
        case 1:
            return 1;
        case 2:
            return 0;
        default:
            return 255;
    }
}

SiteCheck CheckSite(std::u16string_view address, int port, std::u16string_view userId) {
    if (address.empty())
        return SiteCheck::AddressEmpty;
    if (port < 1 || port > kMaxSitePort)
        return SiteCheck::InvalidPort;
    if (userId.empty())
        return SiteCheck::UserIdEmpty;
    return SiteCheck::Ok;
}

std::u16string ClampTypedPort(std::u16string_view text) {
    long value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return std::u16string(text);
        // Capped at 1000000 so that a long digit string cannot overflow; any non-digit returns the
        // text untouched.
        value = std::min(value * 10 + (c - u'0'), 1000000L);
    }
    if (value > kMaxSitePort)
        return FromUtf8(std::to_string(kMaxSitePort));
    return std::u16string(text);
}

// For each row, records runs of consecutive pixels that are not the key colour: bits 16-23 and 0-7
// both 255, with bits 8-15 at most 16. stride counts pixels, not bytes.
std::vector<PixelRun> OpaqueRuns(const std::uint32_t* pixels, int width, int height, int stride) {
    const auto isKey = [](std::uint32_t p) {
        return ((p >> 16) & 0xFF) == 255 && (p & 0xFF) == 255 && ((p >> 8) & 0xFF) <= 16;
    };
    std::vector<PixelRun> runs;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        int x = 0;
        while (x < width) {
            while (x < width && isKey(row[x]))
                ++x;
            const int start = x;
            while (x < width && !isKey(row[x]))
                ++x;
            // An empty run, left when key pixels end a row, is not recorded.
            if (x > start)
                runs.push_back({start, y, x - start});
        }
    }
    return runs;
}
