/*
 * Answers privilege requests from a fixed table of names. EnablePrivileges passes each name of the
 * table to SetPrivilege, which only looks it up; neither changes any right of the process or keeps
 * state.
 */
#include "common/privileges.h"

#include <strings.h>

#include <string>

namespace zym {

const std::array<std::string_view, 24> PrivilegeNames = {
    "SeCreateTokenPrivilege",        "SeAssignPrimaryTokenPrivilege",   "SeLockMemoryPrivilege",
    "SeIncreaseQuotaPrivilege",      "SeUnsolicitedInputPrivilege",     "SeMachineAccountPrivilege",
    "SeTcbPrivilege",                "SeSecurityPrivilege",             "SeTakeOwnershipPrivilege",
    "SeLoadDriverPrivilege",         "SeSystemProfilePrivilege",        "SeSystemtimePrivilege",
    "SeProfileSingleProcessPrivilege", "SeIncreaseBasePriorityPrivilege", "SeCreatePagefilePrivilege",
    "SeCreatePermanentPrivilege",    "SeBackupPrivilege",               "SeRestorePrivilege",
    "SeShutdownPrivilege",           "SeDebugPrivilege",                "SeAuditPrivilege",
    "SeSystemEnvironmentPrivilege",  "SeChangeNotifyPrivilege",         "SeRemoteShutdownPrivilege",
};

// True when the name is in the table, letter case aside. Equal lengths are required first, so a
// mere prefix such as "SeTcb" does not match.
bool SetPrivilege(std::string_view name, bool enable) {
  const std::string wanted(name);
  for (std::string_view known : PrivilegeNames)
    if (known.size() == wanted.size() && ::strncasecmp(known.data(), wanted.c_str(), known.size()) == 0)
      return true;
  return false;
}

bool EnablePrivileges() {
  bool result = false;
  // Every name comes from the table that is searched, so each call gives true.
  for (std::string_view name : PrivilegeNames) result = SetPrivilege(name, true);
  return result;
}

}  // namespace zym
