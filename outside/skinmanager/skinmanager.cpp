/*
 * Keeps one process-wide skin, reached through Current(), and answers lookups by id from it.
 * LoadInto reads a whole pack file, indexes it with pixmart::ReadPackIndex, decodes each entry's
 * PNG blobs into RGB32 images and parses the texts entry into (section, key) pairs. SMAPI_LoadSkin
 * builds a new Skin aside and then replaces the current one whole, or empties it when the load
 * fails. Button looks and the icon are pointers into the current skin, so the next load
 * invalidates them.
 */
#include "outside/skinmanager/skinmanager.h"

#include <dlfcn.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "skin_pack.h"

namespace {

constexpr char kPackName[] = "TavonSkin.pack";
// Launcher pictures are window-sized; anything far bigger is not ours.
constexpr int kMaxPictureSide = pixmart::kPackMaxSide;

// pictures is indexed by blob slot: slot 0 holds a background's picture or a button's normal look,
// and slots with no blob stay null images.
struct Resource {
    pixmart::PackKind kind = pixmart::PackKind::RectOnly;
    SmRect rect;
    std::array<QImage, 4> pictures;
};

struct Skin {
    std::map<int, Resource> resources;
    // When the pack repeats a key, only its first value is kept.
    std::map<std::pair<QString, QString>, QString> texts;  // (section, key), case-folded
    std::uint32_t code = 0;
};

// $QVELNOR_SKIN_DIR/TavonSkin.pack when there is one, else the pack beside
// this library.
std::string DefaultPackPath() {
    // Passing ec keeps is_regular_file from throwing; an error simply counts as no file.
    std::error_code ec;
    if (const char* dir = std::getenv("QVELNOR_SKIN_DIR"); dir && *dir) {
        const std::string path = std::string(dir) + "/" + kPackName;
        if (std::filesystem::is_regular_file(path, ec))
            return path;
    }
    // dladdr on an exported function of this library yields the library's own file. When it fails,
    // the bare name is opened relative to the working directory.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&SMAPI_LoadSkin), &info) == 0 || !info.dli_fname)
        return kPackName;
    return (std::filesystem::path(info.dli_fname).parent_path() / kPackName).string();
}

Skin& Current() {
    static Skin* skin = nullptr;
    if (!skin) {
        // The pointer is set before loading, so the nested SMAPI_LoadSkin call finds it when it
        // calls Current() and does not recurse.
        skin = new Skin;  // lives to the end of the process
        SMAPI_LoadSkin(nullptr);
    }
    return *skin;
}

bool DecodePicture(std::span<const std::uint8_t> blob, QImage& out) {
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(blob.data()),
                                              static_cast<qsizetype>(blob.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // size() reads only the header, so an oversized picture is refused before any pixels are
    // allocated.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
        return false;
    QImage image;
    if (!reader.read(&image))
        return false;
    // One pixel format keeps the window's key colour exact.
    out = image.convertToFormat(QImage::Format_RGB32);
    return !out.isNull();
}

void ParseTexts(std::span<const std::uint8_t> blob, Skin& skin) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(blob.data()),
                                           static_cast<qsizetype>(blob.size()));
    QString section;
    // Lines before the first section header are filed under the empty section.
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed().toCaseFolded();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // This skips lines with no '=', lines with an empty key, and ';' comment lines.
        if (eq <= 0 || line.startsWith(u';'))
            continue;
        QString value = line.mid(eq + 1).trimmed();
        value.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
        skin.texts.emplace(std::pair{section, line.left(eq).trimmed().toCaseFolded()}, value);
    }
    // When the key is absent, operator[] inserts an empty value and the code stays 0. For "ZEPH"
    // the low byte of each unit is shifted in: 0x5A, 0x45, 0x50, 0x48 give 0x5A455048.
    const QString code = skin.texts[{QStringLiteral("skin"), QStringLiteral("code")}];
    if (code.size() == 4) {
        for (QChar c : code)
            skin.code = (skin.code << 8) | (c.unicode() & 0xFF);
    }
}

bool LoadInto(const std::string& path, Skin& skin) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The size cap is checked before the whole file is allocated and read into memory.
    if (ec || size > pixmart::kPackMaxBytes)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return false;
    std::vector<pixmart::PackEntryView> entries;
    if (!pixmart::ReadPackIndex(bytes, entries))
        return false;
    for (const pixmart::PackEntryView& e : entries) {
        if (e.id == kSmTextsId) {
            ParseTexts(e.blobs[0], skin);
            continue;
        }
        Resource r;
        r.kind = e.kind;
        r.rect = {e.rect.left, e.rect.top, e.rect.right, e.rect.bottom};
        for (std::size_t slot = 0; slot < e.blobs.size(); ++slot) {
            // One picture that fails to decode fails the whole load. The caller then installs an
            // empty skin.
            if (!e.blobs[slot].empty() && !DecodePicture(e.blobs[slot], r.pictures[slot]))
                return false;
        }
        // emplace keeps the first entry of a repeated id.
        skin.resources.emplace(e.id, std::move(r));
    }
    return true;
}

const Resource* Find(int id) {
    const Skin& skin = Current();
    const auto it = skin.resources.find(id);
    return it == skin.resources.end() ? nullptr : &it->second;
}

std::size_t CopyOut(const QString& text, char16_t* buffer, std::size_t capacity) {
    if (!buffer || capacity == 0)
        return 0;
    // The text is cut to capacity - 1 units to leave room for the terminator. For example, 10
    // units with capacity 4 copy 3 units and return 3.
    const std::size_t n = std::min(static_cast<std::size_t>(text.size()), capacity - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, buffer);
    buffer[n] = u'\0';
    return n;
}

const QString* Text(const QString& section, const QString& key) {
    const Skin& skin = Current();
    // Both parts are case-folded so that they match the keys as ParseTexts stored them.
    const auto it = skin.texts.find({section.toCaseFolded(), key.toCaseFolded()});
    return it == skin.texts.end() ? nullptr : &it->second;
}

std::size_t NumberedText(const char* section, int id, char16_t* buffer, std::size_t capacity) {
    // The id, written in decimal, is the key; HELP 12 looks up key "12".
    const QString* text = Text(QString::fromLatin1(section), QString::number(id));
    return CopyOut(text ? *text : QString(), buffer, capacity);
}

}  // namespace

extern "C" {

SKINMANAGER_EXPORT bool SMAPI_LoadSkin(const char* path) {
    Skin loaded;
    const bool ok = LoadInto(path ? std::string(path) : DefaultPackPath(), loaded);
    // Assigning only after LoadInto has finished means a failed load never leaves a half-filled
    // skin current.
    Current() = ok ? std::move(loaded) : Skin{};
    return ok;
}

SKINMANAGER_EXPORT std::uint32_t SMAPI_GetSkinCode() {
    return Current().code;
}

SKINMANAGER_EXPORT QImage* SMAPI_GetResourceBitmapHandle(int id) {
    const Resource* r = Find(id);
    // Only background entries qualify. The returned QImage is a separate object that the caller
    // deletes.
    if (!r || r->kind != pixmart::PackKind::Background)
        return nullptr;
    return new QImage(r->pictures[0]);
}

SKINMANAGER_EXPORT bool SMAPI_GetResourceBitmapHandles(int id, const QImage** normal,
                                                       const QImage** hover, const QImage** pressed,
                                                       const QImage** fourth) {
    const Resource* r = Find(id);
    // A button counts only when its normal look exists; looks that are missing point at slot 0.
    const bool found = r && r->kind == pixmart::PackKind::Button && !r->pictures[0].isNull();
    const QImage** out[4] = {normal, hover, pressed, fourth};
    for (int i = 0; i < 4; ++i) {
        if (!out[i])
            continue;
        if (!found)
            *out[i] = nullptr;
        else
            *out[i] = r->pictures[i].isNull() ? &r->pictures[0] : &r->pictures[i];
    }
    return found;
}

SKINMANAGER_EXPORT bool SMAPI_GetResourceRect(int id, SmRect* rect) {
    const Resource* r = Find(id);
    if (rect)
        *rect = r ? r->rect : SmRect{};
    return r != nullptr;
}

SKINMANAGER_EXPORT bool SMAPI_GetTextColorValue(int id, std::uint32_t* colour) {
    const QString* text = Text(QStringLiteral("COLOR"), QString::number(id));
    bool ok = false;
    // Only exactly six hex digits parse. For example, "FF8000" gives rgb 0xFF8000 and a result of
    // 0x000080FF.
    const std::uint32_t rgb = text && text->size() == 6 ? text->toUInt(&ok, 16) : 0;
    if (colour) {
        // RRGGBB as written, 0x00BBGGRR as asked.
        *colour = ok ? ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF) : 0;
    }
    return ok;
}

SKINMANAGER_EXPORT const QImage* SMAPI_GetResourceIconHandle(int id) {
    const Resource* r = Find(id);
    if (!r || r->kind != pixmart::PackKind::Background)
        return nullptr;
    // The pointer is borrowed from the current skin.
    return &r->pictures[0];
}

SKINMANAGER_EXPORT std::size_t SMAPI_GetResourceHelpString(int id, char16_t* buffer,
                                                           std::size_t capacity) {
    return NumberedText("HELP", id, buffer, capacity);
}

SKINMANAGER_EXPORT std::size_t SMAPI_GetResourceNameString(int id, char16_t* buffer,
                                                           std::size_t capacity) {
    return NumberedText("NAME", id, buffer, capacity);
}

SKINMANAGER_EXPORT std::size_t SMAPI_GetProfileString(const char16_t* section, const char16_t* key,
                                                      const char16_t* defaultValue,
                                                      char16_t* buffer, std::size_t capacity) {
    const QString* text =
        section && key ? Text(QString::fromUtf16(section), QString::fromUtf16(key)) : nullptr;
    return CopyOut(text ? *text : QString::fromUtf16(defaultValue ? defaultValue : u""), buffer,
                   capacity);
}
}
