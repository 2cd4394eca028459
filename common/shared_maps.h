// The named shared memory between gatherd and its readers: the IndexMap that
// publishes the newest ring slot, and one ring of value frames per served
// connection. Both programs map them here, so names and sizes agree. gatherd,
// the writer, makes every one itself (an object of the name found there is
// removed first, or refused when it may not be); the client and its meters,
// the readers, only open what the writer made, read-only, and wait while it
// is not there: a reader never makes a map, so it can never leave one that
// keeps a service of another user from making its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/shared_memory.h"

namespace zym {

struct ConnectionConfig;  // common/records.h

inline constexpr char kIndexMapName[] = "gatherd_zymServer_ZymClient_opcUaServer_FileMap";
inline constexpr int32_t kIndexMapSize = 200;
inline constexpr char kRingNamePrefix[] = "ConnectionFileMapStr";
// Beside each ring gatherd keeps one 8-byte mark per slot, "ConnectionSlotMarks"
// followed by the port: word k holds the stamp of the frame in slot k while
// that frame carries no value that reached gatherd in this run (the zeros it
// writes before the connection's first frame). The ring and its frames stay
// exactly as every other reader knows them; only this system's readers look
// at the marks. A word that matches no frame's stamp (0, a word of an earlier
// run, a ring written by another program) says nothing: such a frame counts
// as a value, as every frame did before the marks.
inline constexpr char kRingMarksPrefix[] = "ConnectionSlotMarks";
inline constexpr int32_t kSlotMarkSize = 8;
// Entries 1..100 of the ring tables; entry 0 holds none.
inline constexpr int kRingEntries = 101;
// A ring above this is refused: it can only come from a damaged configuration.
inline constexpr int64_t kMaxRingSize = int64_t{1} << 30;

// The writer makes the object (mode 0640, its group reads); a reader opens
// the writer's object read-only and refuses one of another size, or one that
// neither its own user, root nor the service account made.
enum class MapRole { Reader, Writer };
// What an open found: for the writer, an object it removed first, or why it
// could not make its own; for a reader, why it took none. `occupant` says
// whose an object is that holds the name and was not taken (someone else's);
// `absent` that there was no object at all; `noAccess` that the service's
// folder, where the service keeps its maps, may not be read by this user.
struct MapReport {
  std::string removed;
  std::string refused;
  std::string occupant;
  bool absent = false;
  bool noAccess = false;
};

// The slots of a ring, or the words of the IndexMap, as plain values for a
// loop over many of them: kept in registers, they are not read again from
// the view after every copy. They point into a mapping, so the caller holds
// the view (SharedMapHold) for as long as it uses them.
class RingSlots {
 public:
  RingSlots() = default;
  RingSlots(uint8_t* data, int32_t frameLen, int64_t frames, bool writable)
      : data_(data), frameLen_(frameLen > 0 ? static_cast<std::size_t>(frameLen) : 0),
        frames_(frameLen > 0 ? frames : 0), writable_(writable) {}
  // Slot k (k x the frame length), bounds-checked against the mapping: empty
  // when k is outside it, and for writing unless mapped as the writer.
  std::span<const uint8_t> Read(int32_t slot) const {
    if (slot < 0 || slot >= frames_) return {};
    return {data_ + static_cast<std::size_t>(slot) * frameLen_, frameLen_};
  }
  std::span<uint8_t> Write(int32_t slot) const {
    if (!writable_ || slot < 0 || slot >= frames_) return {};
    return {data_ + static_cast<std::size_t>(slot) * frameLen_, frameLen_};
  }

 private:
  uint8_t* data_ = nullptr;
  std::size_t frameLen_ = 0;
  int64_t frames_ = 0;
  bool writable_ = false;
};

// The marks beside a ring (see kRingMarksPrefix), as RingSlots gives its
// slots. Each word is stored and loaded whole.
class SlotMarks {
 public:
  SlotMarks() = default;
  SlotMarks(uint8_t* data, int64_t count, bool writable)
      : words_(reinterpret_cast<uint64_t*>(data)), count_(data != nullptr ? count : 0), writable_(writable) {}
  bool present() const { return count_ > 0; }
  // Writer: the frame just written into `slot`, stamped `stamp`, carries no
  // value (noValue) or carries one. Nothing outside the marks, or through a
  // reader's mapping.
  void Set(int32_t slot, double stamp, bool noValue) const {
    if (!writable_ || slot < 0 || slot >= count_) return;
    uint64_t word = 0;
    if (noValue) std::memcpy(&word, &stamp, sizeof word);
    std::atomic_ref<uint64_t>(words_[slot]).store(word, std::memory_order_relaxed);
  }
  // Reader: the frame stamped `stamp` that was read from `slot` carries no
  // value. False without marks, outside them, and for a mark of another frame.
  bool NoValue(int32_t slot, double stamp) const {
    if (slot < 0 || slot >= count_) return false;
    uint64_t want = 0;
    std::memcpy(&want, &stamp, sizeof want);
    return want != 0 && std::atomic_ref<uint64_t>(words_[slot]).load(std::memory_order_relaxed) == want;
  }

 private:
  uint64_t* words_ = nullptr;
  int64_t count_ = 0;
  bool writable_ = false;
};

class IndexWords {
 public:
  IndexWords() = default;
  IndexWords(uint8_t* data, std::size_t size, bool writable)
      : words_(reinterpret_cast<int32_t*>(data)), count_(size / 4), writable_(writable) {}
  // Word `word` (bytes 4*word..4*word+3). A store publishes with release
  // ordering and a load reads with acquire ordering, so a reader that sees a
  // new index also sees the frames written before it. A store through a
  // reader's mapping, or to a word outside the mapping, does nothing (false);
  // a load of a word outside it gives nothing.
  bool Store(int word, int32_t value) const {
    if (!writable_ || word < 0 || static_cast<std::size_t>(word) >= count_) return false;
    std::atomic_ref<int32_t>(words_[word]).store(value, std::memory_order_release);
    return true;
  }
  std::optional<int32_t> Load(int word) const {
    if (word < 0 || static_cast<std::size_t>(word) >= count_) return std::nullopt;
    return std::atomic_ref<int32_t>(words_[word]).load(std::memory_order_acquire);
  }

 private:
  int32_t* words_ = nullptr;
  std::size_t count_ = 0;
  bool writable_ = false;
};

// One mapped IndexMap or ring. What it says about itself (size, frame length,
// whether it may be written) is fixed when it is mapped. The mapping lives as
// long as anyone holds it: closing an entry only lets go of the table's hold,
// so a thread that still reads through its own hold reads mapped memory, and
// the unmap happens when the last holder lets go.
class SharedMapView {
 public:
  // `marks`: a ring's marks (kRingMarksPrefix), when there are any.
  SharedMapView(platform::SharedMemory map, bool writable, int32_t frameLen, platform::SharedMemory marks = {});
  // Which object is mapped: an object made again under the name is another.
  platform::SharedMemory::Identity identity() const { return map_.identity(); }
  // The mapped object is still the one under its name.
  bool StillNamed() const { return map_.StillNamed(); }
  SharedMapView(const SharedMapView&) = delete;
  SharedMapView& operator=(const SharedMapView&) = delete;

  std::size_t size() const { return size_; }
  bool writable() const { return writable_; }
  // The frame length at open (rings), 0 for the IndexMap.
  int32_t frameLen() const { return frameLen_; }
  // Whole frames in the mapping (rings), 0 for the IndexMap.
  int64_t frames() const { return frames_; }

  RingSlots Slots() const { return {data_, frameLen_, frames_, writable_}; }
  IndexWords Words() const { return {data_, size_, writable_}; }
  // The ring's marks; none (not present) when they were not there to map.
  SlotMarks Marks() const {
    return {marks_.data(), static_cast<int64_t>(marks_.size() / kSlotMarkSize), writable_};
  }

  // One slot or word, as RingSlots and IndexWords give them.
  std::span<const uint8_t> ReadSlot(int32_t slot) const { return Slots().Read(slot); }
  std::span<uint8_t> WriteSlot(int32_t slot) const { return Slots().Write(slot); }
  bool StoreWord(int word, int32_t value) const { return Words().Store(word, value); }
  std::optional<int32_t> LoadWord(int word) const { return Words().Load(word); }

 private:
  platform::SharedMemory map_;
  platform::SharedMemory marks_;
  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool writable_ = false;
  int32_t frameLen_ = 0;
  int64_t frames_ = 0;
};
using SharedMapHold = std::shared_ptr<const SharedMapView>;

// The current mapping of the IndexMap or of connection i's ring, held for
// the caller; null when it is not mapped. Code that touches many slots (a
// writer's tick, a reader's catch-up) holds the view once for the batch.
SharedMapHold HoldIndexMap();
SharedMapHold HoldRingMap(int16_t i);

// Bytes of one slot together with the hold that keeps them mapped.
template <class T>
class HeldSlot {
 public:
  HeldSlot() = default;
  HeldSlot(SharedMapHold view, std::span<T> bytes) : view_(std::move(view)), bytes_(bytes) {}
  T* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  T* begin() const { return bytes_.data(); }
  T* end() const { return bytes_.data() + bytes_.size(); }
  T& operator[](std::size_t k) const { return bytes_[k]; }
  std::span<T> span() const { return bytes_; }

 private:
  SharedMapHold view_;
  std::span<T> bytes_;
};

// Maps the 200-byte IndexMap: the writer makes it, a reader opens it; true
// when it is mapped. `report` says why not, or what the writer removed.
bool CreateIndexMap(MapRole role = MapRole::Reader, MapReport* report = nullptr);

// Maps the ring of connection i (ValueFrameLen x FramesPerMap bytes of
// `config`, or of the configuration in use), made by the writer, opened by a
// reader; true when it is mapped, including when it already was. A reader
// maps the ring's marks (FramesPerMap words) with it when they are there; a
// writer makes them only when asked (WriterMarks::Made, as gatherd does),
// before the ring, so that a reader that finds gatherd's ring finds its marks
// too. A ring without marks is mapped all the same. An entry mapped for
// another configuration (another port, frame length or ring size) is let go
// of and the ring `config` names is mapped in its place. A connection without
// a frame layout, or whose ring would exceed 1 GiB, gets no ring (the latter
// with a log line).
enum class WriterMarks { None, Made };
bool OpenConnectionMap(int16_t i, MapRole role = MapRole::Reader);
bool OpenConnectionMap(const ConnectionConfig& config, int16_t i, MapRole role = MapRole::Reader,
                       MapReport* report = nullptr, WriterMarks marks = WriterMarks::None);

// "ConnectionFileMapStr" + port in decimal.
std::string RingMapName(int32_t port);
// "ConnectionSlotMarks" + port in decimal.
std::string RingMarksName(int32_t port);
// ValueFrameLen x FramesPerMap of connection i in 64 bits; 0 for no connection.
int64_t ConnectionRingSize(const ConnectionConfig& config, int16_t i);

// Lets go of this process's table entry; the entry can then be opened anew
// (after a configuration change). The view is unmapped once no thread holds
// it any more.
void CloseConnectionMap(int16_t i);
// Lets go of every ring entry that `config` would not map as it stands
// (a connection gone, or another port, frame length or ring size).
void CloseConnectionMapsNotOf(const ConnectionConfig& config);
void CloseIndexMap();
// Maps the IndexMap anew and puts it in place of the one mapped (a service
// started again may have made a new object under the name).
bool ReopenIndexMap(MapRole role = MapRole::Reader);
void CloseAllMaps();
// Removes the names of the objects this process made as the writer, each
// only while it is still the object made here. Readers that have one mapped
// keep their mapping; they notice that the name is gone (IndexMapReplaced).
void RemoveMapsCreatedAsWriter();
// True when the IndexMap mapped here is no longer the object under its name
// (the writer ended and removed it, or made a new one); false while it is,
// and when none is mapped.
bool IndexMapReplaced();

// Words of the IndexMap, each through a hold of its own (see SharedMapView).
bool StoreIndexWord(int word, int32_t value);
std::optional<int32_t> LoadIndexWord(int word);

// Slot k of connection i's ring with its hold: empty when the ring is not
// mapped or k is outside it. WriteRingSlot is empty unless this process
// mapped the ring as its writer.
HeldSlot<const uint8_t> ReadRingSlot(int16_t i, int32_t slot);
HeldSlot<uint8_t> WriteRingSlot(int16_t i, int32_t slot);

}  // namespace zym
