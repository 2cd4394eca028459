// An S7 PLC on raw Ethernet for tests (ISO transport class 4 in 802.3
// frames with LLC FE FE 03), as frames in and frames out, without any
// socket. Active side: it confirms a connection request (TPDU size 512),
// answers the S7 set-up, the system-list request and read requests from its
// areas, optionally with an AK before each answer, and can fall silent. An
// item of a missing area or DB is refused (return code 0A) in the form chosen
// for it.
// Passive side: it builds the connection request and the data units of a
// PLC that sends a body on its own, and reads the confirm and the AKs.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/thread_annotations.h"
#include "support/s7_refusal.h"

namespace zym::testing_support {

class RawPlc {
 public:
  using Bytes = std::vector<uint8_t>;
  using Mac = std::array<uint8_t, 6>;

  explicit RawPlc(const Mac& mac, uint16_t reference = 0x4321) : mac_(mac), reference_(reference) {}

  // Area contents by area code (0x80 P, 0x81 I, 0x82 Q, 0x83 M) and DB number.
  void SetArea(uint8_t area, Bytes bytes);
  void SetDb(int db, Bytes bytes);
  void RemoveDb(int db);
  void SetAkBeforeAnswer(bool on);
  void SetSilent(bool on);
  // The form of a refused item of this area (0x84: of DB `db`).
  void SetRefusal(uint8_t area, int db, S7Refusal form);

  // The frames the PLC sends back for one frame it received (addressed to
  // its MAC; others are ignored). Every frame received is recorded.
  std::vector<Bytes> Handle(std::span<const uint8_t> frame);
  std::vector<Bytes> Received() const;
  int ReadAnswers() const;
  // The PDU references (bytes 30-31, low byte first) of the S7 jobs received.
  std::vector<uint16_t> JobReferences() const;

  // Passive side.
  Bytes ConnectionRequest(const Mac& to, const std::string& selector, uint16_t sourceRef) const;
  // `body` cut into `pieces` data TPDUs numbered from `first`; the last has
  // the end-of-transmission mark.
  std::vector<Bytes> DataUnits(const Mac& to, uint16_t destRef, const Bytes& body, int pieces,
                               uint32_t first) const;
  const Mac& mac() const { return mac_; }

 private:
  Bytes Frame(const uint8_t* to, std::initializer_list<uint8_t> tpdu) const;
  Bytes DataFrame(const uint8_t* to, uint16_t destRef, const Bytes& s7) const;
  Bytes ReadAnswer(std::span<const uint8_t> f) REQUIRES(mutex_);

  const Mac mac_;
  const uint16_t reference_;
  mutable Mutex mutex_;
  std::map<uint8_t, Bytes> areas_ GUARDED_BY(mutex_);
  std::map<int, Bytes> dbs_ GUARDED_BY(mutex_);
  bool akFirst_ GUARDED_BY(mutex_) = false;
  bool silent_ GUARDED_BY(mutex_) = false;
  S7RefusalForms refusals_ GUARDED_BY(mutex_);
  uint16_t peerRef_ GUARDED_BY(mutex_) = 0;
  uint32_t sent_ GUARDED_BY(mutex_) = 0;
  int reads_ GUARDED_BY(mutex_) = 0;
  std::vector<Bytes> received_ GUARDED_BY(mutex_);
  std::vector<uint16_t> jobRefs_ GUARDED_BY(mutex_);
};

}  // namespace zym::testing_support
