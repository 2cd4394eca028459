// Arbitrary bytes as a logical list, then every expression read through the
// name resolution and the expansion of logical references, against a small
// fixed configuration. Lists come from files edited by hand or written by
// other programs: nothing may crash or hang, and an expansion is either empty
// or a text that passes the syntax check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/expr/expression.h"
#include "client/logicals/logicals.h"
#include "common/records.h"

namespace {

using namespace zym;

TConnection Connection(int32_t port, std::initializer_list<std::pair<int, const char*>> names) {
  TConnection c;
  c.Port = port;
  c.Vars.resize(13);
  for (const auto& [ch, name] : names) c.Vars[static_cast<std::size_t>(ch)].Name = name;
  return c;
}

// Set up on the first input: the globals of other files are constructed by then.
bool Configure() {
  ConnectionConfig config;
  config.Connections.push_back(Connection(3, {{4, "dup"}, {7, "Speed set"}, {8, "Motor[1]"}, {9, "stand  1 force"}}));
  config.Connections.push_back(Connection(5, {{5, "Flow"}, {6, "temp_zone"}}));
  config.Connections.push_back(Connection(-1, {{1, "a"}}));
  config.ConnectionCount = 3;
  PublishConnectionConfig(std::move(config));
  ProgramDir = "/nonexistent-zym-fuzz";
  return true;
}

void CheckExpanded(std::string_view text) {
  const std::string out = ExpandLogicalRefs(text);
  if (!out.empty() && (out.size() > 5000 || !CheckExpression(out))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool configured = Configure();
  (void)configured;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadLogicalsText(text);
  const LogicalList list = LogicalTableCopy();
  RefNameScope scope = RefNameScope::FromParts(1, CurrentConnectionConfig(), nullptr, {});
  // A few logicals are enough to reach every path; a circle of them costs up
  // to 5000 characters of expansion each.
  for (int32_t n = 1; n <= list.Count && n <= 4; ++n) {
    const TLogical& e = list.Table[static_cast<std::size_t>(n)];
    scope.AddLogicalName(e.Name);
    const std::string resolved = ResolveRefNames(e.Expr, scope);
    (void)ResolveRefNames(e.Note, scope);  // uncompacted text with blanks
    CheckExpanded(resolved);
    CheckExpanded("[-1:" + std::to_string(n) + "]");
  }
  // The raw bytes as one expression too.
  (void)ResolveRefNames(text.substr(0, 4096), scope);
  CheckExpanded(text.substr(0, 4096));
  return 0;
}
