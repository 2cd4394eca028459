// Datagrams of the local message bus through their decoder: whatever it
// accepts is well-formed (a registrable name, a text within 64 KiB without a
// zero) and encodes back to the same datagram, and the copy-data text path
// keeps its promise of ending at the first zero. The same bytes go through
// the window's copy-data command decoder and the snapshot job decoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "client/shell/command_interfaces.h"
#include "platform/local_bus.h"

using namespace zym::platform;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (const auto d = DecodeBusDatagram(bytes)) {
    if (d->kind == BusKind::Message) {
      Check(!d->name.empty() && d->name.size() <= kMaxMessageName && d->name.find('\0') == std::string::npos);
      Check(d->text.empty());
      const auto again = EncodeBusMessage(d->name, d->value1, d->value2);
      Check(again.size() == size && std::memcmp(again.data(), data, size) == 0);
    } else {
      Check(d->kind == BusKind::CopyData);
      Check(d->name.empty() && d->text.size() <= kMaxCopyData && d->text.find('\0') == std::string::npos);
      const auto again = DecodeBusDatagram(EncodeCopyData(d->text, d->value1, d->value2));
      Check(again && again->text == d->text && again->value1 == d->value1 && again->value2 == d->value2);
    }
  }
  // The same bytes as a copy-data text: it comes back up to its first zero.
  if (size <= kMaxCopyData) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto c = DecodeBusDatagram(EncodeCopyData(text, 1, 2));
    Check(c && c->kind == BusKind::CopyData && c->text == text.substr(0, text.find('\0')));
    // A command's argument is one field: trimmed, without a comma or a zero.
    const zym::CopyDataCommand command = zym::ParseCopyDataCommand(c->text);
    Check(command.argument.find(',') == std::string::npos && command.argument.find('\0') == std::string::npos);
    Check(command.argument.empty() || (static_cast<unsigned char>(command.argument.front()) > 0x20 &&
                                       static_cast<unsigned char>(command.argument.back()) > 0x20));
  }
  // The bytes as a job file: entries are non-empty lines without control
  // characters, each a piece of the text.
  const std::string_view job(reinterpret_cast<const char*>(data), size);
  for (const std::string& entry : zym::JobEntries(job)) {
    Check(!entry.empty() && job.find(entry) != std::string_view::npos);
    for (const char ch : entry) Check(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F);
  }
  return 0;
}
