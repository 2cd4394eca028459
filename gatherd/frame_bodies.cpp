#include "gatherd/frame_bodies.h"

#include <cstring>
#include <thread>

namespace zym::gatherd {

void FrameBodies::Resize(std::size_t size) {
  size_ = size;
  for (auto& b : bodies_) b.assign(size, 0);
  published_.store(0);
  reading_.store(-1);
  writing_ = 1;
}

std::span<uint8_t> FrameBodies::BeginWrite() {
  const int published = published_.load();
  writing_ = 1 - published;
  // The tick may have taken the spare as the published body just before the
  // last switch: wait for that copy to end.
  while (reading_.load() == writing_) std::this_thread::yield();
  if (size_) std::memcpy(bodies_[writing_].data(), bodies_[published].data(), size_);
  return {bodies_[writing_].data(), size_};
}

void FrameBodies::Publish() { published_.store(writing_); }

const uint8_t* FrameBodies::BeginRead() {
  int p = published_.load();
  for (;;) {
    reading_.store(p);
    const int again = published_.load();
    if (again == p) break;
    p = again;  // switched meanwhile: the receiver may be writing the old one
  }
  return bodies_[p].data();
}

void FrameBodies::EndRead() { reading_.store(-1); }

}  // namespace zym::gatherd
