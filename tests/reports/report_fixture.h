// What the report tests share: a program folder of their own with the sample
// templates, the boxes shown, a scripted save dialog, and the trend workspace.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/reports/report_common.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "common/settings.h"
#include "platform/report_document.h"
#include "support/temp_dir.h"
#include "trend/trend_fixture.h"

namespace zym::testing {

// Swaps process-wide services and settings for test ones: message boxes and dialog requests are
// recorded in order, and the dialog replies with whatever answer holds at that moment. A test sets
// answer before it starts a report and reads boxes and dialogs afterwards.
class ReportWorkspace : public TrendWorkspace {
 protected:
  void SetUp() override {
    TrendWorkspace::SetUp();
    InitLanguageTexts();
    LangIndex = 0;
    dir_ = testing_support::MakeTempDir("zym-reports-");
    // Saved before it is overwritten; the samples are then written to the new ProgramDir, so
    // reports find their templates there.
    savedProgramDir_ = ProgramDir;
    ProgramDir = dir_.string();
    ASSERT_TRUE(WriteSampleReportTemplates(ProgramDir));
    ServerSettings.Suffix = "Mill 2";
    // Both callbacks keep a pointer to this fixture, so TearDown must remove them before the
    // object goes away.
    SetMessageSink([this](const MessageBoxRequest& r) { boxes.push_back(r); });
    SetFileDialogService([this](const FileDialogRequest& r) {
      dialogs.push_back(r);
      FileDialogAnswer a;
      if (!answer.empty()) a.paths.push_back(answer);
      return a;
    });
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    SetFileDialogService(nullptr);
    SetPdfConverter(nullptr);
    ProgramDir = savedProgramDir_;
    // Removed after ProgramDir is restored, so the global never names a deleted folder.
    std::filesystem::remove_all(dir_);
    TrendWorkspace::TearDown();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Just the start of a PNG: signature, header chunk and size, without pixel data, so it serves
  // for tests of size and placement but cannot be shown.
  static std::string Png(uint32_t w, uint32_t h) {
    // The length is given because the literal contains zero bytes, at which a plain C string would
    // end.
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Most significant byte first, as PNG requires: 672 becomes 00 00 02 A0.
    for (uint32_t v : {w, h})
      for (int sh = 24; sh >= 0; sh -= 8) s.push_back(static_cast<char>((v >> sh) & 0xFF));
    s.append("\x08\x06\0\0\0", 5);
    return s;
  }
  // Pictures (media parts) of a written document.
  static int MediaCount(const std::string& path) {
    ReportDocument d;
    // No count can be -1, so an unreadable document fails any comparison with a number of
    // pictures.
    if (!d.OpenFile(path)) return -1;
    int n = 0;
    for (const std::string& e : d.EntryNames()) n += e.rfind("word/media/", 0) == 0;
    return n;
  }
  static std::string TextOf(const std::string& path) {
    ReportDocument d;
    return d.OpenFile(path) ? d.PlainText() : std::string("<unreadable>");
  }

  std::filesystem::path dir_;
  std::string savedProgramDir_;
  std::vector<MessageBoxRequest> boxes;
  std::vector<FileDialogRequest> dialogs;
  std::string answer;  // the save dialog's answer; empty: cancelled
};

}  // namespace zym::testing
