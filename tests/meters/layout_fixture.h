// A screen, a host that records what the form would show, a message
// recorder, a scripted file dialog and a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/meters/layout_commands.h"
#include "client/meters/layout_file.h"
#include "common/program.h"
#include "support/connection_config.h"
#include "support/temp_dir.h"

namespace zym::meters_test {

// Plays the window around the meters: calls leave their trace in public fields, and the two
// questions are answered from fields that a test sets beforehand.
class FakeHost : public LayoutHost {
 public:
  WindowPlace Place() const override { return place; }
  void SetPlace(const WindowPlace& p) override {
    place = p;
    ++placeSets;
  }
  int ScrollX() const override { return scrollX; }
  int ScrollY() const override { return scrollY; }
  bool SetBackground(const std::string& picture, std::string* error) override {
    backgrounds.push_back(picture);
    // The attempt is recorded before this check, so a picture that fails still shows up in
    // backgrounds. An empty name, which stands for no picture, succeeds even while failPictures is
    // set.
    if (!picture.empty() && failPictures) {
      *error = "bad picture";
      return false;
    }
    return true;
  }
  void SetCaption(const std::string& c) override { caption = c; }
  bool AskOverwrite(const std::string& path) override {
    questions.push_back(path);
    return overwriteAnswer;
  }
  void MetersChanged() override { ++changes; }
  bool AskDiscardChanges() override {
    ++discardQuestions;
    return discardAnswer;
  }

  // The order is Top, Left, Height, Width. None of them starts at zero, so a load that puts 0 into
  // a field can be seen.
  WindowPlace place{100, 200, 667, 1184};
  int placeSets = 0;
  int scrollX = 0, scrollY = 0;
  bool failPictures = false;
  std::vector<std::string> backgrounds;
  std::string caption = "Digital meters";
  std::vector<std::string> questions;
  // This and discardAnswer start as a refusal, so a question that a test did not expect stops the
  // command instead of passing unnoticed.
  bool overwriteAnswer = false;
  int changes = 0;
  int discardQuestions = 0;
  bool discardAnswer = false;
};

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym-meters-");
    // The sink and the dialog service outlive a single test and their lambdas hold this, so
    // TearDown has to take both out before the fixture is destroyed.
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r.text); });
    SetFileDialogService([this](const FileDialogRequest& r) {
      requests_.push_back(r);
      FileDialogAnswer a;
      // An empty answerPath_ returns no paths, which is how a test cancels the dialog.
      if (!answerPath_.empty()) a.paths.push_back(answerPath_);
      a.filterIndex = answerFilter_;
      return a;
    });
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    SetFileDialogService(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& text) const {
    // Binary mode keeps CR LF exactly as given, and the temporary stream closes at the end of the
    // statement, so the text is on disk before the next call reads it.
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    // A missing file gives the same empty string as an empty one.
    s << in.rdbuf();
    return s.str();
  }
  bool Load(const std::string& name, const std::string& text) {
    Write(name, text);
    return DigitalMetersOpen(screen_, host_, Path(name));
  }

  config_test::ScopedConnectionConfig config_;
  std::filesystem::path dir_;
  MeterScreen screen_;
  FakeHost host_;
  std::vector<std::string> boxes_;
  std::vector<FileDialogRequest> requests_;
  std::string answerPath_;
  int answerFilter_ = 1;
};

}  // namespace zym::meters_test
