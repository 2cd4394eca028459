// The workspace a signal-tree test works in: its own configuration, mode,
// opened files, group lists and registered trees, all put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/config/signal_trees.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/drag_state.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"
#include "common/records.h"

namespace zym::tree_test {

// A channel with a name, a note and a type name ("BIT" and the text types
// set the flags the trees read).
inline TVar Channel(const std::string& name, const std::string& note = "", const std::string& type = "REAL") {
  // A new TVar is filled field by field, so fields not named here keep whatever a fresh TVar
  // holds. The default type "REAL" leaves both flags false.
  TVar v;
  v.Name = name;
  v.Note = note;
  v.Type = type;
  v.Gain = 1;
  v.IsBit = type == "BIT";
  v.IsString = type == "STRING" || type == "CHAR" || type == "LSTRING";
  return v;
}

inline TConnection Connection(int port, const std::string& note, std::vector<TVar> channels, double period = 10) {
  TConnection c;
  c.Port = port;
  c.Note = note;
  c.TBase = period;
  c.Kind = 21;
  c.CH = static_cast<int16_t>(channels.size());
  // Slot 0 is a default TVar and real channels start at index 1. CH counts the real ones only: two
  // channels give CH 2 and a Vars size of 3.
  c.Vars.resize(1);
  for (auto& v : channels) c.Vars.push_back(v);
  return c;
}

// The count comes from list, and the entries are appended behind whatever a fresh ConnectionConfig
// already has in Connections.
inline void Publish(std::vector<TConnection> list) {
  ConnectionConfig c;
  c.ConnectionCount = static_cast<int32_t>(list.size());
  for (auto& con : list) c.Connections.push_back(std::move(con));
  PublishConnectionConfig(std::move(c));
}

// FileConnections keeps slot 0 empty, as Vars does: one connection gives ConnectionNumber 1, a
// size of 2 and the connection at index 1.
inline TOpenedDataFile DataFile(const std::string& name, std::vector<TConnection> list) {
  TOpenedDataFile f;
  f.Handle = 1;
  f.FileName = name;
  f.Version = 70;
  f.Clk = 10;
  f.Frames = 100;
  f.StartTime = 45000.5;  // 2023-03-15 12:00:00.000
  f.ConnectionNumber = static_cast<uint16_t>(list.size());
  f.FileConnections.resize(1);
  for (auto& c : list) f.FileConnections.push_back(std::move(c));
  return f;
}

// Lists the direct children only, in child order. A null node gives an empty list, because the
// loop condition tests it first.
inline std::vector<std::string> Captions(const TreeNode* node) {
  std::vector<std::string> out;
  for (int i = 0; node && i < node->ChildCount(); ++i) out.push_back(node->Child(i)->Caption());
  return out;
}

// A derived fixture that overrides SetUp or TearDown has to call these too, or state leaks between
// tests through the globals.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the empty configuration replaces it, since TearDown publishes this one again.
    saved_ = CurrentConnectionConfig();
    PublishConnectionConfig(ConnectionConfig{});
    MutexLock lock(WorkspaceMutex);
    ConfigMode = 1;
    ConfigPath = "/srv/Config.csv";
    OpenedDataFiles.clear();
    OpenedDataFileCount = 0;
    ClearGroups();
    GroupsConfigPath.clear();
    ShowSpareChannels = true;
    ResetDragState();
    CurvesBusy = 0;
  }
  void TearDown() override {
    // Clears each role from 0 up to Count, so no role still points to a tree that dies with its
    // test.
    for (int r = 0; r < static_cast<int>(TreeRole::Count); ++r) RegisterSignalTree(static_cast<TreeRole>(r), nullptr);
    PublishConnectionConfig(*saved_);
    MutexLock lock(WorkspaceMutex);
    OpenedDataFiles.clear();
    OpenedDataFileCount = 0;
    ClearGroups();
    ConfigMode = 0;
    ConfigPath.clear();
    ShowSpareChannels = true;
    ResetDragState();
  }
  void OpenFiles(std::vector<TOpenedDataFile> files) {
    MutexLock lock(WorkspaceMutex);
    OpenedDataFiles = std::move(files);
    // Counted from the global after the move, because files has given up its contents by then.
    OpenedDataFileCount = static_cast<int32_t>(OpenedDataFiles.size());
  }
  void SetMode(int16_t mode) {
    MutexLock lock(WorkspaceMutex);
    ConfigMode = mode;
  }
  // This and the wrappers below take WorkspaceMutex themselves, so a test body calls them without
  // holding it.
  void Rebuild() {
    MutexLock lock(WorkspaceMutex);
    RebuildSignalTrees();
  }
  bool Refresh(SignalTree* tree) {
    MutexLock lock(WorkspaceMutex);
    return RefreshSignalTree(tree);
  }
  void FillConnection(SignalTree* tree, TreeNode* node, bool groupFlag = false, int g = 0) {
    MutexLock lock(WorkspaceMutex);
    FillConnectionNode(tree, node, groupFlag, g);
  }
  void FillSignal(SignalTree* tree, TreeNode* node, bool groupFlag = false, int g = 0) {
    MutexLock lock(WorkspaceMutex);
    FillSignalNode(tree, node, groupFlag, g);
  }

  ConnectionConfigPtr saved_;
};

}  // namespace zym::tree_test
