#pragma once
// The controls the launcher hosts, as a host knows them: class ids and the
// dispatch ids of the calls it makes. The client's class id is the one the
// client control registers under; the other three are the launcher's own
// stand-in controls (standin_controls.cpp).

#include "platform/com_base.h"

inline constexpr Guid kClientControlClsid = MakeGuid("A00A4A7F-EA8A-47C6-9A34-6D3E67381533");
inline constexpr Guid kBackupControlClsid = MakeGuid("5B1C6E2A-7D43-4F0E-9A61-2C8B3E5D7F10");
inline constexpr Guid kPlayerControlClsid = MakeGuid("8E2F4A61-0B3C-4D57-8E19-6A7C2D4B9F21");
inline constexpr Guid kRemoteSetupControlClsid = MakeGuid("C3D5E7F9-1A2B-4C6D-8E0F-3B5D7F9A1C32");

// Calls on the client, backup and remote setup controls (the player takes
// only its default property, DISPID_VALUE).
enum : DISPID {
    kDispAddress = 1,
    kDispPort = 2,
    kDispUserId = 3,
    kDispPassword = 4,
    kDispSetAddr = 5,
};
