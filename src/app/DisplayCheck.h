#pragma once

#include <string>

// Empty when the client can open its windows; otherwise why it cannot, in words for a player who
// started it from a text console or an ssh session without X forwarding. An explicit platform
// choice (QT_QPA_PLATFORM) is taken as it is.
std::string missingDisplayReason();
