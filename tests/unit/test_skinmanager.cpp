// The launcher's skin library: what it answers from a pack, and the skin
// code that switches the partner rules on.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launch_rules.h"
#include "outside/pixmart/skin_pack.h"
#include "outside/skinmanager/skinmanager.h"
#include "tests/test_support.h"

namespace {

// Encodes a 4×2 single-colour image as PNG bytes in memory, for use as a pack blob.
std::string Png(QColor colour) {
    QImage img(4, 2, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A static counter gives every call a new file name, so packs written in earlier cases are not
// overwritten while a skin may still use them.
std::string WritePackFile(const std::vector<pixmart::PackEntryData>& entries) {
    static int n = 0;
    const std::string path =
        testing_support::MakeTempDir("skin") + "/pack" + std::to_string(++n) + ".pack";
    const std::vector<std::uint8_t> bytes = pixmart::WritePack(entries);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The text goes in the first blob slot of the entry with id kSmTextsId.
pixmart::PackEntryData Texts(const std::string& text) {
    return {kSmTextsId, pixmart::PackKind::Background, {}, {text, {}, {}, {}}};
}

// Uses a fixed 1000-unit buffer; the result ends at the first null.
std::u16string Help(int id) {
    char16_t buffer[1000];
    SMAPI_GetResourceHelpString(id, buffer, 1000);
    return buffer;
}

class SkinManager : public ::testing::Test {
protected:
    // The next test starts from the default skin again.
    void TearDown() override { SMAPI_LoadSkin(nullptr); }
};

// A four-character partner code switches the new-site port to 5000 and makes PrepareLaunch append
// the suffix to the address. Any other code, or a three-character one, keeps port 50000 and the
// bare address.
TEST_F(SkinManager, PartnerCodeSwitchesTheSuffixAndThePortDefault) {
    struct Case {
        std::string code;
        bool partner;
        int newPort;
        std::u16string launched;
    } cases[] = {
        {"ZEPH", true, 5000, u"cam1.ddns.test"},
        {"QVEL", false, 50000, u"cam1"},
        {"ZEP", false, 50000, u"cam1"},  // not four characters: no code
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            SMAPI_LoadSkin(WritePackFile({Texts("[SKIN]\nCode=" + c.code + "\n")}).c_str()));
        EXPECT_EQ(IsPartnerSkin(SMAPI_GetSkinCode()), c.partner) << c.code;
        EXPECT_EQ(NewSitePort(SMAPI_GetSkinCode()), c.newPort) << c.code;
        SiteRecord site;
        SetFieldText(site.address, u"cam1");
        const SiteRecord launch =
            PrepareLaunch(site, IsPartnerSkin(SMAPI_GetSkinCode()), u".ddns.test");
        EXPECT_EQ(FieldText(launch.address), c.launched) << c.code;
    }
    // Pins the value that the loaded skin's code is compared with.
    EXPECT_EQ(kPartnerSkinCode, 0x5A455048u);
}

TEST_F(SkinManager, TextsColoursAndProfileStrings) {
    // Section and key lookups ignore case, and the value is trimmed. A \n escape becomes CRLF, and
    // the colour "112233" is read with its first pair in the low byte, giving 0x00332211. "zz" is
    // not a colour, and a missing key returns the default given.
    ASSERT_TRUE(SMAPI_LoadSkin(WritePackFile({Texts("[help]\n1=two\\nlines\n[NAME]\n7=CLIENT\n"
                                                    "[Color]\n10=112233\n11=zz\n"
                                                    "[SITE SETUP]\nGroup = SITES \n")})
                                   .c_str()));
    EXPECT_EQ(Help(1), u"two\r\nlines");
    EXPECT_EQ(Help(2), u"");
    char16_t name[5];
    // A five-unit buffer keeps four characters and the terminator, and the call returns the four
    // it copied.
    EXPECT_EQ(SMAPI_GetResourceNameString(7, name, 5), 4u);  // cut to fit the buffer
    EXPECT_EQ(std::u16string(name), u"CLIE");
    std::uint32_t colour = 1;
    EXPECT_TRUE(SMAPI_GetTextColorValue(10, &colour));
    EXPECT_EQ(colour, 0x00332211u);
    EXPECT_FALSE(SMAPI_GetTextColorValue(11, &colour));
    char16_t text[92];
    SMAPI_GetProfileString(u"site setup", u"GROUP", u"SITE SETUP", text, 92);
    EXPECT_EQ(std::u16string(text), u"SITES");
    SMAPI_GetProfileString(u"SITE SETUP", u"Save", u"SAVE", text, 92);
    EXPECT_EQ(std::u16string(text), u"SAVE");
}

TEST_F(SkinManager, ButtonLooksFallBackToTheNormalOne) {
    // Button 3 has a rectangle and only its first and third looks. The missing second and fourth
    // come back as the same image pointer as the first.
    pixmart::PackEntryData button{3, pixmart::PackKind::Button, {10, 20, 14, 22}, {}};
    button.blobs[0] = Png(Qt::red);
    button.blobs[2] = Png(Qt::blue);
    ASSERT_TRUE(SMAPI_LoadSkin(WritePackFile({button}).c_str()));
    const QImage *normal = nullptr, *hover = nullptr, *pressed = nullptr, *fourth = nullptr;
    ASSERT_TRUE(SMAPI_GetResourceBitmapHandles(3, &normal, &hover, &pressed, &fourth));
    EXPECT_EQ(hover, normal);
    EXPECT_EQ(fourth, normal);
    EXPECT_EQ(pressed->pixel(0, 0), QColor(Qt::blue).rgb());
    SmRect r;
    EXPECT_TRUE(SMAPI_GetResourceRect(3, &r));
    EXPECT_EQ(r.right, 14);
    // An unknown id returns false and clears the output: the rectangle is zeroed and the image
    // pointers are set to null.
    EXPECT_FALSE(SMAPI_GetResourceRect(4, &r));
    EXPECT_EQ(r.right, 0);
    EXPECT_FALSE(SMAPI_GetResourceBitmapHandles(4, &normal, &hover, &pressed, &fourth));
    EXPECT_EQ(normal, nullptr);
}

TEST_F(SkinManager, DamagedPackLeavesAnEmptySkin) {
    const std::string path = WritePackFile({Texts("[SKIN]\nCode=ZEPH\n")});
    // Overwriting the first four bytes of the pack is enough for the load to fail. The skin is
    // then left empty, with code 0 and no background, rather than going back to the default skin.
    std::ofstream(path, std::ios::binary | std::ios::in).write("XXXX", 4);
    EXPECT_FALSE(SMAPI_LoadSkin(path.c_str()));
    EXPECT_EQ(SMAPI_GetSkinCode(), 0u);
    EXPECT_EQ(SMAPI_GetResourceBitmapHandle(0), nullptr);
}

// The generated default skin: the window's shape, its buttons and texts.
TEST_F(SkinManager, DefaultSkinHasEverythingTheLauncherAsksFor) {
    // The test takes the returned background image into a unique_ptr, which deletes it.
    std::unique_ptr<QImage> background(SMAPI_GetResourceBitmapHandle(0));
    ASSERT_TRUE(background);
    EXPECT_EQ(background->pixel(0, 0), qRgb(255, 0, 255));  // outside the shape
    // For every button, the width of its normal image equals the width of its rectangle.
    for (int id : {1, 2, 3, 4, 5, 6, 7, 9, 65, 66, 67}) {
        const QImage *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
        EXPECT_TRUE(SMAPI_GetResourceBitmapHandles(id, &a, &b, &c, &d)) << id;
        SmRect r;
        EXPECT_TRUE(SMAPI_GetResourceRect(id, &r)) << id;
        EXPECT_EQ(a->width(), r.right - r.left) << id;
    }
    for (int id : {10, 11, 12, 13, 32, 34, 35, 36, 64}) {
        SmRect r;
        EXPECT_TRUE(SMAPI_GetResourceRect(id, &r)) << id;
    }
    EXPECT_TRUE(SMAPI_GetResourceIconHandle(48));
    EXPECT_FALSE(IsPartnerSkin(SMAPI_GetSkinCode()));
    // Each of these ids has a non-empty help text in the default skin.
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 48, 49, 50})
        EXPECT_FALSE(Help(id).empty()) << id;
}

}  // namespace
