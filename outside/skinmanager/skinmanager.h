#pragma once
// SkinManagerTavon: the launcher's skin library. Pictures, rectangles, text
// colours, the icon and every caption of the launcher's windows, by numeric
// id, from a skin pack in the client skin's file format.
//
// The pack is loaded on the first call: "TavonSkin.pack" from
// $QVELNOR_SKIN_DIR when that folder holds one, else beside this library.
// SMAPI_LoadSkin loads another pack in its place (null: the default again).
//
// Texts live in the pack as entry kSmTextsId, a background entry whose blob
// is UTF-8 profile text rather than a picture:
//   [SKIN]    Code=ZEPH        the skin code, four characters
//   [HELP]    <id>=text        help strings; "\n" in a value is a line break (CR LF)
//   [NAME]    <id>=text        name strings
//   [COLOR]   <id>=RRGGBB      text colours
//   [<any other section>]      profile strings, e.g. [SITE SETUP] Group=...
// Section and key names match without regard to case.
//
// All calls belong to the launcher's window thread.

#include <QImage>
#include <cstddef>
#include <cstdint>

#if defined(SKINMANAGER_BUILD)
#define SKINMANAGER_EXPORT __attribute__((visibility("default")))
#else
#define SKINMANAGER_EXPORT
#endif

inline constexpr int kSmTextsId = 1000;

struct SmRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

extern "C" {
// Loads the pack at `path` (a file path), or the default pack when path is
// null. Returns false, leaving an empty
// skin (no pictures, empty rectangles and texts, code 0), when it is
// missing or not a well-formed pack.
SKINMANAGER_EXPORT bool SMAPI_LoadSkin(const char* path);

// The skin code: four characters, the first in the high byte; 0 for none.
SKINMANAGER_EXPORT std::uint32_t SMAPI_GetSkinCode();

// A background picture (0 main window, 64 player select): a new image that
// the caller deletes, or null.
SKINMANAGER_EXPORT QImage* SMAPI_GetResourceBitmapHandle(int id);

// The four looks of a button: normal, hover, pressed, fourth; borrowed,
// valid until the next load. A missing look is the normal one. Returns false
// (all null) when the skin has no such button.
SKINMANAGER_EXPORT bool SMAPI_GetResourceBitmapHandles(int id, const QImage** normal,
                                                       const QImage** hover, const QImage** pressed,
                                                       const QImage** fourth);

// The rectangle of the id in its window; an empty one (and false) when none.
SKINMANAGER_EXPORT bool SMAPI_GetResourceRect(int id, SmRect* rect);

// A text colour as 0x00BBGGRR; black (and false) when none.
SKINMANAGER_EXPORT bool SMAPI_GetTextColorValue(int id, std::uint32_t* colour);

// The icon of every launcher window (id 48); borrowed, or null.
SKINMANAGER_EXPORT const QImage* SMAPI_GetResourceIconHandle(int id);

// Texts copied into buffer, cut to capacity - 1 units and zero-terminated.
// Return the units copied; an unknown id gives "" and 0.
SKINMANAGER_EXPORT std::size_t SMAPI_GetResourceHelpString(int id, char16_t* buffer,
                                                           std::size_t capacity);
SKINMANAGER_EXPORT std::size_t SMAPI_GetResourceNameString(int id, char16_t* buffer,
                                                           std::size_t capacity);
// The skin's value of key in section, or defaultValue when it has none.
SKINMANAGER_EXPORT std::size_t SMAPI_GetProfileString(const char16_t* section, const char16_t* key,
                                                      const char16_t* defaultValue,
                                                      char16_t* buffer, std::size_t capacity);
}
