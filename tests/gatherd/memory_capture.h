// A capture driver whose one adapter is a wire in memory: frames the service
// sends are recorded and handed to a peer (the PLC stand-in), whose answers
// come back through the capture handle on the capture thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gatherd/raw_capture.h"

namespace zym::gatherd::testing {

// Send records a frame, runs Peer on the sending thread and queues the answers through Inject,
// which wakes NextPacket to hand out the oldest one. All handles share the wire's queue and mutex,
// so a queued frame reaches just one of them, and the wire must outlive them. The public fields
// are used without the lock, so set them before other threads start.
class MemoryWire final : public CaptureDriver, public std::enable_shared_from_this<MemoryWire> {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr MacAddress kLocalMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

  std::string AdapterName = "mem0";
  std::string Address = "10.1.0.1";
  // Affects LocalAdapters alone; ListAdapters still names both adapters.
  bool NoAdapterAtAll = false;
  std::string FailRole;  // "capture" or "send": that open fails
  std::function<std::vector<Bytes>(const Bytes&)> Peer;

  std::vector<CaptureAdapterInfo> ListAdapters(std::string&) override {
    // The decoy comes first: a caller that takes the first entry instead of matching the address
    // opens other0 and receives nothing.
    return {CaptureAdapterInfo{"other0", {"10.9.9.9"}}, CaptureAdapterInfo{AdapterName, {Address}}};
  }
  std::vector<NetAdapter> LocalAdapters() override {
    NetAdapter lo;
    lo.Name = "lo";
    lo.Loopback = true;
    lo.Ipv4 = {"127.0.0.1"};
    NetAdapter a;
    a.Name = AdapterName;
    a.Mac = kLocalMac;
    a.HasMac = true;
    a.Ipv4 = {Address};
    if (NoAdapterAtAll) return {lo};
    return {lo, a};
  }
  std::unique_ptr<CaptureHandle> Open(const std::string& adapter, CaptureRole role, std::string& error) override {
    if ((role == CaptureRole::Capture && FailRole == "capture") || (role == CaptureRole::Send && FailRole == "send")) {
      error = "socket: Operation not permitted";
      return nullptr;
    }
    // Failed opens are not counted; opens of other0 are.
    ++opened;
    openedNames.push_back(adapter);
    return std::make_unique<Handle>(*this, adapter == AdapterName);
  }

  // A frame from the wire, as the capture would see it.
  void Inject(Bytes frame) {
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(frame));
    }
    // Handles of other adapters wait on the same condition, so waking just one waiter could miss
    // the handle that can take the frame.
    ready_.notify_all();
  }
  std::vector<Bytes> Sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void ClearSent() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }
  std::string Filter() {
    std::lock_guard lock(mutex_);
    return filter_;
  }
  int opened = 0;
  std::vector<std::string> openedNames;

 private:
  class Handle final : public CaptureHandle {
   public:
    Handle(MemoryWire& wire, bool onWire) : wire_(wire), onWire_(onWire) {}
    int NextPacket(int timeoutMs, std::span<const uint8_t>& frame, uint32_t& wireLength) override {
      std::unique_lock lock(wire_.mutex_);
      if (!onWire_) {  // another adapter: nothing ever arrives there
        // Without a predicate, an Inject can end this wait before the timeout.
        wire_.ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs));
        return 0;
      }
      if (!wire_.ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !wire_.incoming_.empty(); }))
        return 0;
      // The handle keeps the bytes because the caller gets only a view, valid until the next frame
      // is taken or the handle is destroyed.
      current_ = std::move(wire_.incoming_.front());
      wire_.incoming_.pop_front();
      frame = current_;
      wireLength = static_cast<uint32_t>(current_.size());
      return 1;
    }
    bool Send(std::span<const uint8_t> frame, std::string&) override {
      Bytes bytes(frame.begin(), frame.end());
      {
        std::lock_guard lock(wire_.mutex_);
        wire_.sent_.push_back(bytes);
      }
      // The lock is released by now: Inject takes the same non-recursive mutex, and Peer may call
      // Sent.
      if (wire_.Peer)
        for (Bytes& answer : wire_.Peer(bytes)) wire_.Inject(std::move(answer));
      return true;
    }
    bool SetFilter(const std::string& expression, std::string&) override {
      std::lock_guard lock(wire_.mutex_);
      // The expression is only stored, the latest from any handle winning; frames are delivered
      // unfiltered.
      wire_.filter_ = expression;
      return true;
    }
    void Close() override {}

   private:
    MemoryWire& wire_;
    bool onWire_;
    Bytes current_;
  };

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Bytes> incoming_;
  std::vector<Bytes> sent_;
  std::string filter_;
};

}  // namespace zym::gatherd::testing
