// The signal tree of the export dialog: one root, one node per connection,
// one node per signal, each with a check mark carried by its state image
// (checked = unchecked + 6). The routines work on the node interface, so the
// dialog's widget and the plain in-memory tree behave alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/config/tree_node.h"
#include "client/datafiles/signal_export.h"
#include "common/records.h"

namespace zym {

// State images by node kind; a checked node shows its kind + kExportChecked.
enum ExportTreeImage : int {
  kExportConnectionImage = 1,
  kExportAnalogImage = 2,
  kExportBitImage = 3,
  kExportTextImage = 4,
  kExportRootImage = 5,
  kExportChecked = 6,
};

// The caption of the root until the tree is first built.
inline constexpr const char kExportRootCaption[] = "Zym";

// The configuration the tree was built for (ExportTreeSnapshot [1..count]
// with ExportTreeCount); the dialog keeps its own.
struct ExportTreeMemo {
  std::vector<TConnectionRecord> snapshot;
  int32_t count = 0;
};

// "n:name", and "(note)" behind it when the note, trimmed, is not empty.
std::string ExportSignalCaption(int channel, const TVar& var);

// Fills the tree from the configuration: the root (no caption, state 5), its
// connections collapsed, their signals; the root expanded one level.
void FillExportTree(SignalTree& tree, const ConnectionConfig& config);

// True when the tree must be built anew: never built (root caption "Zym"),
// another connection count, or a connection whose port, channel count,
// period, kind, PLC address or note differs from the memo.
bool ExportTreeOutdated(const SignalTree& tree, const ExportTreeMemo& memo, const ConnectionConfig& config);
// Deletes the root's children, remembers the configuration, fills the tree.
void RebuildExportTree(SignalTree& tree, ExportTreeMemo& memo, const ConnectionConfig& config);

// Toggles a node's check mark (a connection: its signals too; the root:
// everything below), then recomputes the marks of connections and root:
// checked exactly when a signal below is checked. Nothing for no node.
void ToggleTreeViewCheckBoxes(TreeNode* node);

// The checked signals in tree order: port from the connection's caption,
// channel from the signal's caption (each the text before the first ":"),
// class from the state image.
std::vector<ExportSignal> CheckedExportSignals(const SignalTree& tree);

}  // namespace zym
