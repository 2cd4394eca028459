// Process privileges the client asks for at start-up and when monitoring
// starts. This system needs none of them: the calls keep their names and
// results but change nothing, and never require root.
#pragma once

#include <array>
#include <string_view>

namespace zym {

// The privileges EnablePrivileges asks for, in order.
extern const std::array<std::string_view, 24> PrivilegeNames;

// False for a name that is no privilege name (letter case ignored), else true:
// asking for a privilege the account does not hold also succeeds.
bool SetPrivilege(std::string_view name, bool enable);

// SetPrivilege(name, true) for every entry of PrivilegeNames; the last result.
bool EnablePrivileges();

}  // namespace zym
