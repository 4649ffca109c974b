#pragma once
// The fixture of the ImageButton and ButtonChain tests: a skin of solid
// colours that counts the pictures given back, an owner window that logs what
// the buttons post and hands its timers to the chain, and a drawing buffer.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <array>
#include <map>
#include <memory>
#include <vector>

#include "panels/image_button.h"

namespace image_button_test {

constexpr UINT kId = 20000;
constexpr SkinRect kRect{10, 10, 40, 30};
const QPoint kInside(20, 20);
const QPoint kOutside(100, 100);

const QColor kNormal(255, 0, 0);
const QColor kHover(0, 255, 0);
const QColor kPressed(0, 0, 255);
const QColor kDisabled(128, 128, 128);
const QColor kBackground(255, 255, 255);

// Pictures of solid colours; counts what comes back.
class FakeSkin : public SkinSource {
public:
    ~FakeSkin() override {
        for (QImage* image : m_made) {
            delete image;
        }
    }
    QImage* Make(const QColor& c, int w = 30, int h = 20) {
        auto* image = new QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        image->fill(c);
        m_made.push_back(image);
        return image;
    }
    // Looks given as handles (null allowed; the same handle in several slots allowed).
    void SetButton(int id, SkinRect r, std::array<QImage*, 4> looks) {
        m_rects[id] = r;
        m_looks[id] = looks;
    }
    void SetButtonColours(int id, SkinRect r, bool pressed = true, bool disabled = true) {
        SetButton(id, r,
                  {Make(kNormal), Make(kHover), pressed ? Make(kPressed) : nullptr,
                   disabled ? Make(kDisabled) : nullptr});
    }

    void GetResourceRect(int id, SkinRect* rect) override {
        auto it = m_rects.find(id);
        *rect = it != m_rects.end() ? it->second : SkinRect{};
    }
    void GetButtonBitmaps(int id, HBITMAP* n, HBITMAP* h, HBITMAP* p, HBITMAP* d) override {
        auto it = m_looks.find(id);
        std::array<QImage*, 4> looks{};
        if (it != m_looks.end()) {
            looks = it->second;
        }
        *n = looks[0];
        *h = looks[1];
        *p = looks[2];
        *d = looks[3];
    }
    HBITMAP GetBackgroundBitmap(int) override { return nullptr; }
    void ReleaseBitmap(HBITMAP bitmap) override { ++released[bitmap]; }

    std::map<HBITMAP, int> released;

private:
    std::vector<QImage*> m_made;
    std::map<int, SkinRect> m_rects;
    std::map<int, std::array<QImage*, 4>> m_looks;
};

struct Posted {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// The owner: logs every message it receives, hands its timers to the chain.
class Owner : public MessageWindow {
public:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_TIMER) {
            if (chain != nullptr) {
                chain->OnTimer(static_cast<UINT>(wParam));
            }
            return 0;
        }
        log.push_back({msg, wParam, lParam});
        return 0;
    }
    // Delivers what is queued for us and hands it over.
    std::vector<Posted> Take() {
        QCoreApplication::sendPostedEvents(this, 0);
        std::vector<Posted> out;
        out.swap(log);
        return out;
    }
    int Count(UINT msg) const {
        int n = 0;
        for (const Posted& p : log) {
            n += p.msg == msg ? 1 : 0;
        }
        return n;
    }

    ButtonChain* chain = nullptr;
    std::vector<Posted> log;
};

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_chain = std::make_unique<ButtonChain>(m_owner, &m_skin);
        m_owner.chain = m_chain.get();
        m_buffer = QImage(200, 200, QImage::Format_ARGB32_Premultiplied);
        m_buffer.fill(kBackground);
    }
    void TearDown() override {
        m_chain.reset();
        m_owner.chain = nullptr;
        m_owner.Take();
    }
    ImageButton* MakeButton(UINT id = kId, SkinRect r = kRect, bool pressed = true,
                            bool disabled = true) {
        m_skin.SetButtonColours(static_cast<int>(id), r, pressed, disabled);
        return m_chain->Create(id);
    }
    QColor ColourAt(QPoint p) const { return QColor(m_buffer.pixel(p)); }

    FakeSkin m_skin;
    Owner m_owner;
    std::unique_ptr<ButtonChain> m_chain;
    QImage m_buffer;
};

// How a test makes its button: plain, a toggle without pictures of its own
// for the checked state, or a toggle with them; a toggle's click carries its
// checked state in the high word.
enum Toggle { kPlain = 0, kToggleBare = 1, kToggleWithPictures = 2 };
constexpr LPARAM kToggleChecked = 1 | (1 << 16);
constexpr LPARAM kToggleUnchecked = 1;

}  // namespace image_button_test
