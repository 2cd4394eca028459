// Records the message boxes of the core instead of showing them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/program.h"

namespace zym::analysis {

class MessageRecorder {
 public:
  MessageRecorder() {
    SetMessageSink([this](const MessageBoxRequest& r) { boxes.push_back(r); });
  }
  // Clears the sink instead of restoring an earlier one, so the lifetimes of two recorders must
  // not overlap.
  ~MessageRecorder() { SetMessageSink(nullptr); }
  // The installed sink captures this, so a copy would not receive the boxes.
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const MessageBoxRequest& r : boxes) out.push_back(r.text);
    return out;
  }

  std::vector<MessageBoxRequest> boxes;
};

}  // namespace zym::analysis
