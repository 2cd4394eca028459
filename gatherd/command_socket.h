// gatherd's close protocol on the command socket that stands for its window
// (platform/command_socket.h): a second start finds the running instance by
// it and asks it to close. Peers are accepted only from the same user.
#pragma once

#include <string>

namespace zym::gatherd {

// RuntimeDir()/TgatherdapoijkckozxcgwcbwForm1; empty without a runtime folder.
std::string CommandSocketPath();

// Asks the instance listening at `path` to close and waits up to timeoutMs
// for its answer, which comes once it has let go of its mutex. False when
// nobody listens, the peer is another user's, or no answer came.
bool AskRunningInstanceToClose(const std::string& path, int timeoutMs);

// Accepts one peer of the listening socket: its descriptor when it is of this
// user and sent a close request within timeoutMs, else -1 (the peer is shut).
int AcceptCloseRequest(int listenFd, int timeoutMs);

// Tells a peer that asked for a close that it is done, and closes it.
void AnswerCloseRequest(int peerFd);

}  // namespace zym::gatherd
