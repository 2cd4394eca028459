// What the user is told when a file cannot be saved: the file, and why, in
// the interface language. The reason is what the atomic writer of the
// calling thread last met (platform::LastAtomicWriteFailure), so it is
// asked right after the save failed, on the thread that saved.
#pragma once

#include <string>

namespace zym {

// One sentence: no permission in the folder, a read-only file system, a full
// disk, a missing folder, a group the new file cannot be given, else the
// system's own words.
std::string SaveFailureReason(const std::string& path);

// The text of the box of a failed save: "<file> is error!", an empty line
// and the reason.
std::string SaveFailureText(const std::string& path);

}  // namespace zym
