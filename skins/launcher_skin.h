#pragma once
// The default launcher skin: the main window on its key-coloured shape, its
// eight buttons, the player select window, the icon, and every text and
// colour of the launcher's windows, rendered into skin pack entries.

#include <QImage>
#include <QString>

#include <string>
#include <utility>
#include <vector>

#include "outside/pixmart/skin_pack.h"

namespace launcherskin {

struct RenderedSkin {
    std::vector<pixmart::PackEntryData> entries;
    std::vector<std::pair<QString, QImage>> previews;
};

// skinCode: the four characters of the skin code ("QVEL" for ours; the
// partner code switches on the DDNS suffix and the port 5000 default).
RenderedSkin RenderLauncherSkin(const std::string& skinCode = "QVEL");

}  // namespace launcherskin
