#pragma once
// Window messages between the launcher's windows. UM_CLOSE_REQUEST (1225,
// protocol/client_messages.h) is the close request shared with the client
// control.

#include "platform/wintypes.h"

enum : UINT {
    UM_HOSTED_CLOSED = 1425,    // host dialog -> main window (posted): a host dialog closed
    UM_BMPBUTTON_ENTER = 2062,  // bitmap button -> notify window (posted): wParam button id
    UM_BMPBUTTON_LEAVE = 2063,
};
