/*
 * Maps the playback panel's ten keys to REMOTE KEY pairs and lays the keys out once, when the
 * panel is made. PlayKeyPair turns an id into a key index and asks playback_keys for the pair.
 * OnButton sends that pair using the recorder kind current at the click, not m_buildKind.
 */
#include "panels/setup_play.h"

#include "protocol/playback_keys.h"

std::optional<std::pair<std::uint8_t, std::uint8_t>> PlayKeyPair(UINT id, int recorderKind) {
    // Ids below 20400, or off the step of 4, have no pair. 20428 gives index 7.
    if (id < SetupPlay::kFirstKey || (id - SetupPlay::kFirstKey) % 4 != 0) {
        return std::nullopt;
    }
    const auto key = playback_keys::PanelKeyPair(static_cast<int>((id - SetupPlay::kFirstKey) / 4),
                                                 recorderKind);
    if (!key) {
        return std::nullopt;
    }
    return std::make_pair(key->group, key->code);
}

SetupPlay::SetupPlay(KeyPanelOwner& owner, QWidget* parent, SkinSource* source)
    : SkinPanel(kBackgroundId, &owner, kDockPlace, parent, source) {
    BuildKeys();
}

SetupPlay::~SetupPlay() = default;

void SetupPlay::BuildKeys() {
    m_buildKind = Owner().RecorderKind();
    for (UINT id = kFirstKey; id <= kLastKey; id += 4) {
        CreateButton(id);
    }
    // Kind 4 recorders take the keys in one row of seven, but only over the
    // skin they were drawn for (first key at top 56, right 64).
    const SkinRect first = Key(kFirstKey)->rect;
    // Key i spans from left 22 + 52i to that value plus 38, so i = 6 runs from 334 to 372. The
    // last two keys get an empty rectangle, which Contains never matches.
    if (m_buildKind == kKindRowPlayPanel && first.top == 56 && first.right == 64) {
        for (int i = 0; i < 7; ++i) {
            const int left = 22 + 52 * i;
            Key(kFirstKey + 4 * static_cast<UINT>(i))->rect = SkinRect{left, 56, left + 38, 94};
        }
        Key(20432)->rect = SkinRect{};
        Key(20436)->rect = SkinRect{};
    }
    DrawButtons();
}

void SetupPlay::OnButton(UINT id) {
    const auto pair = PlayKeyPair(id, Owner().RecorderKind());
    if (!pair) {
        return;
    }
    Owner().SendRemoteKey(pair->first, pair->second);
    if (id == kStop) {
        HidePanel();
    }
}

void SetupPlay::ShowPanel() {
    show();
}

void SetupPlay::HidePanel() {
    hide();
}
