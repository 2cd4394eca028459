/*
 * Builds the export dialog's signal tree, keeps its check marks consistent and reads the chosen
 * signals back out. ExportTreeOutdated compares the configuration with the memo that
 * RebuildExportTree stored, and a rebuild refreshes memo and tree together. Afterwards the nodes
 * themselves are the only store: the state image holds kind and mark, and the caption holds the
 * number, so CheckedExportSignals needs no configuration. Caption format and image numbering must
 * therefore stay in step between filling and reading.
 */
#include "client/config/export_tree.h"

#include <string_view>

#include "common/connection_header.h"
#include "common/convert.h"

namespace zym {

namespace {

// Covers 8 to 10, the checked signal images; a checked connection (7) and a checked root (11) fall
// outside.
bool IsCheckedSignalState(int s) { return s >= kExportAnalogImage + kExportChecked && s <= kExportTextImage + kExportChecked; }

// The text before the first ":" through the tolerant converter.
int32_t LeadingNumber(const std::string& caption) {
  const std::size_t colon = caption.find(':');
  return StrToIntSafe(std::string_view(caption).substr(0, colon));
}

// Sets a node's mark without changing its kind.
void Mark(TreeNode* node, bool checked) {
  // The range tests make repeated marking harmless: checking turns 3 into 9, while checking a node
  // already at 9 changes nothing.
  const int s = node->StateIndex();
  if (checked && s >= kExportConnectionImage && s <= kExportRootImage) node->SetStateIndex(s + kExportChecked);
  if (!checked && s > kExportChecked && s <= kExportRootImage + kExportChecked) node->SetStateIndex(s - kExportChecked);
}

void MarkBelow(TreeNode* node, bool checked, bool allLevels) {
  for (int i = 0; i < node->ChildCount(); ++i) {
    TreeNode* child = node->Child(i);
    Mark(child, checked);
    if (allLevels) MarkBelow(child, checked, true);
  }
}

// Compares connection fields only; differences in the signals below are not looked at.
bool SameConnection(const TConnectionRecord& a, const TConnectionRecord& b) {
  return a.Port == b.Port && a.CH == b.CH && a.TBase == b.TBase && a.Kind == b.Kind &&
         a.PLC_IP.str() == b.PLC_IP.str() && a.Note.str() == b.Note.str();
}

}  // namespace

std::string ExportSignalCaption(int channel, const TVar& var) {
  std::string caption = std::to_string(channel) + ":" + var.Name.str();
  const std::string note = var.Note.str();
  // Trimming only decides whether there is a note; the text goes in untrimmed, so channel 3 "Flow"
  // with note " x " becomes "3:Flow( x )".
  if (!Trim(note).empty()) caption += "(" + note + ")";
  return caption;
}

void FillExportTree(SignalTree& tree, const ConnectionConfig& config) {
  TreeNode* root = tree.RootAt(0);
  if (!root) root = tree.AddRoot("");
  tree.BeginUpdate();
  // Clearing the caption also removes the text by which ExportTreeOutdated recognises a tree that
  // was never built.
  root->SetCaption("");
  root->SetStateIndex(kExportRootImage);
  const int last = ConnectionLimit(config);
  for (int i = 1; i <= last; ++i) {
    const TConnection& c = config.Connections[static_cast<std::size_t>(i)];
    TreeNode* conn = root->AddChild(ConnectionCaption(&c));
    conn->SetStateIndex(kExportConnectionImage);
    // Vars is used from element 1, so CH 8 with 5 elements gives 4 signals, and an empty Vars
    // gives -1 and no pass of the loop.
    const int channels = std::min<int>(c.CH, static_cast<int>(c.Vars.size()) - 1);
    for (int n = 1; n <= channels; ++n) {
      const TVar& v = c.Vars[static_cast<std::size_t>(n)];
      TreeNode* sig = conn->AddChild(ExportSignalCaption(n, v));
      // Text is tested first, so a variable flagged as both string and bit is shown as text.
      sig->SetStateIndex(v.IsString ? kExportTextImage : v.IsBit ? kExportBitImage : kExportAnalogImage);
    }
    conn->SetExpanded(false);
  }
  root->SetExpanded(true);
  tree.EndUpdate();
}

bool ExportTreeOutdated(const SignalTree& tree, const ExportTreeMemo& memo, const ConnectionConfig& config) {
  const TreeNode* root = tree.RootAt(0);
  if (!root || root->Caption() == kExportRootCaption) return true;
  if (config.ConnectionCount != memo.count) return true;
  const int last = ConnectionLimit(config);
  if (last != memo.count) return true;
  for (int i = 1; i <= last; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    // The size test must stay first, as it guards the index into the snapshot.
    if (k >= memo.snapshot.size() || !SameConnection(config.Connections[k], memo.snapshot[k])) return true;
  }
  return false;
}

void RebuildExportTree(SignalTree& tree, ExportTreeMemo& memo, const ConnectionConfig& config) {
  // FillExportTree only appends connections, so old ones must go first or they would be listed
  // twice.
  if (TreeNode* root = tree.RootAt(0)) tree.DeleteChildren(root);
  memo.count = config.ConnectionCount;
  const int last = ConnectionLimit(config);
  // One extra element keeps the snapshot's indexes equal to the 1-based ones of Connections;
  // element 0 stays blank.
  memo.snapshot.assign(static_cast<std::size_t>(last) + 1, TConnectionRecord{});
  for (int i = 1; i <= last; ++i)
    memo.snapshot[static_cast<std::size_t>(i)] = config.Connections[static_cast<std::size_t>(i)];
  FillExportTree(tree, config);
}

void ToggleTreeViewCheckBoxes(TreeNode* node) {
  if (!node) return;
  const int s = node->StateIndex();
  const bool check = s >= kExportConnectionImage && s <= kExportRootImage;
  const bool uncheck = s > kExportChecked && s <= kExportRootImage + kExportChecked;
  // Images outside both ranges, such as 0 or 6, belong to no kind and are left alone.
  if (!check && !uncheck) return;
  Mark(node, check);
  // Uses the state from before the toggle: 7 and 1 both give kind 1, a connection.
  const int kind = check ? s : s - kExportChecked;
  if (kind == kExportConnectionImage) MarkBelow(node, check, false);
  if (kind == kExportRootImage) MarkBelow(node, check, true);

  // Connection and root marks follow the signals below them.
  TreeNode* root = node->Root();
  bool any = false;
  for (int i = 0; i < root->ChildCount(); ++i) {
    TreeNode* conn = root->Child(i);
    bool some = false;
    // Stops at the first checked signal. A connection without signals ends up unchecked here, even
    // when it was the node just toggled.
    for (int j = 0; j < conn->ChildCount() && !some; ++j) some = IsCheckedSignalState(conn->Child(j)->StateIndex());
    Mark(conn, some);
    any = any || some;
  }
  Mark(root, any);
}

std::vector<ExportSignal> CheckedExportSignals(const SignalTree& tree) {
  std::vector<ExportSignal> out;
  for (const TreeNode* node = tree.FirstNode(); node; node = tree.NextNode(node)) {
    const int s = node->StateIndex();
    // Connections and the root drop out by their image; a parent is required because the port
    // comes from its caption.
    if (!IsCheckedSignalState(s) || !node->Parent()) continue;
    ExportSignal sig;
    sig.port = LeadingNumber(node->Parent()->Caption());
    // Only the first colon cuts, so "12:a:b" still gives 12 when a name contains a colon.
    sig.channel = static_cast<int16_t>(LeadingNumber(node->Caption()));
    const int kind = s - kExportChecked;
    sig.signalClass = kind == kExportTextImage ? kClassText : kind == kExportBitImage ? kClassBool : kClassAnalog;
    out.push_back(sig);
  }
  return out;
}

}  // namespace zym
