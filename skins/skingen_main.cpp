// qvelnor-skingen: renders the default client skin into a skin pack.
//
//   qvelnor-skingen --out FILE [--preview DIR]
//   qvelnor-skingen --launcher-out FILE [--skin-code CODE] [--preview DIR]
//
// --preview writes PNG pictures of each window with its buttons at rest (and
// one sheet with the four looks of some buttons) for checking the artwork.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <map>

#include "outside/pixmart/skin_pack.h"
#include "skins/client_skin.h"
#include "skins/launcher_skin.h"
#include "skins/skin_art.h"

namespace {

// Prints both command forms and returns 2. main hands that back as the exit status whenever the
// arguments are rejected.
int Usage() {
    std::fprintf(stderr,
                 "usage: qvelnor-skingen --out FILE [--preview DIR]\n"
                 "       qvelnor-skingen --launcher-out FILE [--skin-code CODE] [--preview DIR]\n");
    return 2;
}

// Rows of buttons in their four looks, left to right: normal, hover, pressed,
// disabled.
QImage LooksSheet(const std::vector<pixmart::PackEntryData>& entries, const std::vector<int>& ids) {
    // Entries are indexed by id so the rows follow the order of ids, not the order of the pack.
    // The map holds pointers into entries, which outlives the call. An id the pack lacks gets no
    // row.
    std::map<int, const pixmart::PackEntryData*> byId;
    for (const auto& e : entries)
        byId[e.id] = &e;
    std::vector<std::array<QImage, 4>> rows;
    // The cell size is the largest width and height among all looks. Every cell of the grid is
    // therefore the same size, and a smaller look sits at the top left of its cell.
    int cellW = 0, cellH = 0;
    for (int id : ids) {
        const auto it = byId.find(id);
        if (it == byId.end())
            continue;
        std::array<QImage, 4> looks;
        for (int i = 0; i < 4; ++i) {
            looks[i].loadFromData(reinterpret_cast<const uchar*>(it->second->blobs[i].data()),
                                  static_cast<int>(it->second->blobs[i].size()), "PNG");
            cellW = std::max(cellW, looks[i].width());
            cellH = std::max(cellH, looks[i].height());
        }
        rows.push_back(looks);
    }
    const int pad = 10;
    // With pad 10, a cell of 30 by 20 and three rows, the sheet is 10 + 4 * 40 = 170 wide and 10 +
    // 3 * 30 = 100 high. With no rows it is 50 by 10.
    QImage sheet(pad + 4 * (cellW + pad), pad + static_cast<int>(rows.size()) * (cellH + pad),
                 QImage::Format_RGB32);
    // The sheet has no alpha channel, so it starts in the theme's window colour and the looks are
    // painted over that.
    sheet.fill(skinart::theme::kWindow);
    QPainter p(&sheet);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int i = 0; i < 4; ++i) {
            p.drawImage(pad + i * (cellW + pad), pad + static_cast<int>(r) * (cellH + pad),
                        rows[r][i]);
        }
    }
    return sheet;
}

// Writes beside the target and renames, so a build never leaves half a pack.
bool WritePackFile(const char* out, const std::vector<pixmart::PackEntryData>& entries) {
    const std::vector<std::uint8_t> bytes = pixmart::WritePack(entries);
    const QString target = QString::fromLocal8Bit(out);
    const QString temp = target + ".tmp";
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.flush()) {
        std::fprintf(stderr, "qvelnor-skingen: cannot write %s\n", qPrintable(temp));
        return false;
    }
    file.close();
    // QFile::rename does not replace an existing file, so the old pack is removed first. A failure
    // to open, write in full or flush returns earlier, before the old pack is touched.
    QFile::remove(target);
    if (!QFile::rename(temp, target)) {
        std::fprintf(stderr, "qvelnor-skingen: cannot write %s\n", out);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* out = nullptr;
    const char* previewDir = nullptr;
    const char* launcherOut = nullptr;
    std::string skinCode = "QVEL";
    for (int i = 1; i < argc; ++i) {
        // Every option takes the next argument as its value. A flag in last position, an unknown
        // word, or a skin code whose length is not exactly four bytes falls through to Usage. A
        // repeated option keeps its last value.
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "--launcher-out") == 0 && i + 1 < argc) {
            launcherOut = argv[++i];
        } else if (std::strcmp(argv[i], "--skin-code") == 0 && i + 1 < argc &&
                   std::strlen(argv[i + 1]) == 4) {
            skinCode = argv[++i];
        } else if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc) {
            previewDir = argv[++i];
        } else {
            return Usage();
        }
    }
    // True when both outputs or neither were given, so exactly one of --out and --launcher-out
    // must be set.
    if (!out == !launcherOut)
        return Usage();

    // Fonts need a GUI application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // The launcher path returns here, so a run renders either the launcher skin or the client
    // skin, never both.
    if (launcherOut) {
        const launcherskin::RenderedSkin skin = launcherskin::RenderLauncherSkin(skinCode);
        if (!WritePackFile(launcherOut, skin.entries))
            return 1;
        if (previewDir) {
            QDir dir(QString::fromLocal8Bit(previewDir));
            dir.mkpath(".");
            for (const auto& [name, image] : skin.previews)
                image.save(dir.filePath(name + ".png"));
        }
        return 0;
    }

    const clientskin::RenderedSkin skin = clientskin::RenderClientSkin();
    if (!WritePackFile(out, skin.entries))
        return 1;

    if (previewDir) {
        QDir dir(QString::fromLocal8Bit(previewDir));
        dir.mkpath(".");
        for (const auto& [name, image] : skin.previews)
            image.save(dir.filePath(name + ".png"));
        // One row of the looks sheet per id, in this order. An id that the rendered entries lack
        // is skipped.
        LooksSheet(skin.entries, {20000, 20012, 20044, 20020, 20084, 20200, 20264, 20280, 20404,
                                  20428, 20608, 20616})
            .save(dir.filePath("looks.png"));
    }
    return 0;
}
