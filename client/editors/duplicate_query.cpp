/*
 * Finds equal signal texts in two passes over one connection. The first sorts the signals into
 * groups by lower-case text, and the second walks them again in signal order and pairs each one
 * with the later members of its group.
 */
#include "client/editors/duplicate_query.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "common/text_ops.h"
#include "platform/codepage.h"

namespace zym {

namespace {

// "备用" ("spare") in the interface code page.
std::string SpareWord() { return platform::Utf8ToAnsi("\xE5\xA4\x87\xE7\x94\xA8"); }

}  // namespace

std::vector<std::string> DuplicateLines(const TConnection& c, DuplicateField field) {
  std::vector<std::string> lines;
  // CH may exceed the stored list, so the smaller bound counts; with fewer than two signals there
  // can be no pair.
  const int last = std::min<int>(c.CH, static_cast<int>(c.Vars.size()) - 1);
  if (last < 2) return lines;
  const std::string spare = SpareWord();

  // Each qualifying signal's group (by lower-case text), the groups' members
  // in signal order, and how many of each group the walk has passed.
  std::vector<int> groupOf(static_cast<std::size_t>(last) + 1, -1);
  std::vector<std::vector<int>> members;
  std::unordered_map<std::string, int> groupByText;
  groupByText.reserve(static_cast<std::size_t>(last));
  for (int i = 1; i <= last; ++i) {
    const TVar& v = c.Vars[static_cast<std::size_t>(i)];
    const std::string t = field == DuplicateField::Name ? v.Name.str() : v.Zym_symbol.str();
    if (t.empty() || t.find(spare) != std::string::npos) continue;
    std::string l = text::Lower(t);
    if (l.find("spare") != std::string::npos) continue;
    // A new text gets the index of the group about to be appended, so members must grow right
    // after the insertion to keep both in step.
    auto [it, added] = groupByText.try_emplace(std::move(l), static_cast<int>(members.size()));
    if (added) members.emplace_back();
    members[static_cast<std::size_t>(it->second)].push_back(i);
    groupOf[static_cast<std::size_t>(i)] = it->second;
  }
  std::vector<std::size_t> passed(members.size(), 0);

  const int32_t port = c.Port;
  for (int a = 1; a <= last; ++a) {
    const int g = groupOf[static_cast<std::size_t>(a)];
    if (g < 0) continue;
    const std::vector<int>& m = members[static_cast<std::size_t>(g)];
    // The position of a within its group; everything behind it is a later signal. In a group {2,
    // 5, 9}, signal 2 pairs with 5 and 9, signal 5 with 9, and signal 9 is last and writes
    // nothing, not even the empty line.
    const std::size_t pos = passed[static_cast<std::size_t>(g)]++;
    if (pos + 1 >= m.size()) continue;
    const TVar& va = c.Vars[static_cast<std::size_t>(a)];
    const std::string t = field == DuplicateField::Name ? va.Name.str() : va.Zym_symbol.str();
    for (std::size_t k = pos + 1; k < m.size(); ++k) {
      char head[80];
      std::snprintf(head, sizeof head, "[%d:%d] = [%d:%d] ", port, a, port, m[k]);
      lines.push_back(head + t);
    }
    lines.emplace_back();
  }
  return lines;
}

}  // namespace zym
