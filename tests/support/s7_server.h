// A small S7 server for tests, on a loopback port: TPKT framing (RFC 1006),
// ISO 8073 class 0 connection request/confirm and data TPDUs, the S7 set-up
// answer with its PDU size, a system-list answer and read-variable answers
// from in-memory areas P, I, Q, M and data blocks. Switches make it split
// answers over two segments, send an answer twice in one segment, answer
// late, stay silent or drop the connection. It refuses an item of a missing
// area or DB (return code 0A) or past its area's end (05), in the form chosen
// for that item. It records every TPDU received.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_annotations.h"
#include "support/s7_refusal.h"

namespace zym::testing_support {

class S7Server {
 public:
  using Bytes = std::vector<uint8_t>;
  S7Server() = default;
  ~S7Server() { Stop(); }
  S7Server(const S7Server&) = delete;
  S7Server& operator=(const S7Server&) = delete;

  // Listens on address:port (0: a free one) and serves one connection at a
  // time (a new one replaces the old). False when it cannot listen.
  bool Start(const std::string& address = "127.0.0.1", int port = 0);
  void Stop();
  int Port() const { return port_; }

  // Area contents by area code (0x80 P, 0x81 I, 0x82 Q, 0x83 M) and DB number.
  void SetArea(uint8_t area, Bytes bytes);
  void SetDb(int db, Bytes bytes);
  void RemoveDb(int db);
  // Writes into an area or DB that exists, growing it when needed.
  void Write(uint8_t area, int db, std::size_t offset, const Bytes& bytes);
  // The largest PDU the set-up grants (the smaller of this and the asked one).
  void SetPduSize(int size);
  // The form of a refused item of this area (0x84: of DB `db`).
  void SetRefusal(uint8_t area, int db, S7Refusal form);

  // Switches.
  void SetSplitAnswers(bool on) { split_ = on; }     // each answer in two segments
  void SetDoubleAnswers(int count) { double_ = count; }  // the next `count` answers twice in one segment
  void SetDelayMs(int ms) { delayMs_ = ms; }         // before each answer
  void SetSilent(bool on) { silent_ = on; }          // records, answers nothing
  void SetDropOnNextTpdu(bool on) { drop_ = on; }    // closes the connection at the next TPDU

  // Every TPDU received, in order (from the TPKT header on).
  std::vector<Bytes> Received() const;
  std::size_t ReceivedCount() const;
  void ClearReceived();
  int Accepted() const { return accepted_.load(); }
  // The client's port of the latest connection.
  int PeerPort() const { return peerPort_.load(); }

  // The answer to one TPDU as the server would send it (empty: none).
  Bytes Answer(std::span<const uint8_t> tpdu);

 private:
  void Run();
  void Serve(int fd);
  Bytes ReadAnswer(std::span<const uint8_t> tpdu);

  int listen_ = -1;
  int wake_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> split_{false}, silent_{false}, drop_{false};
  std::atomic<int> double_{0}, delayMs_{0}, accepted_{0}, peerPort_{0};
  mutable Mutex mutex_;
  std::map<uint8_t, Bytes> areas_ GUARDED_BY(mutex_);
  std::map<int, Bytes> dbs_ GUARDED_BY(mutex_);
  int pduSize_ GUARDED_BY(mutex_) = 960;
  S7RefusalForms refusals_ GUARDED_BY(mutex_);
  std::vector<Bytes> received_ GUARDED_BY(mutex_);
  Bytes pending_;  // the server thread's incomplete TPDU
};

}  // namespace zym::testing_support
