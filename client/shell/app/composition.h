// How ZymClient is put together. The libraries call up into windows and into
// each other only through the hooks they offer (Install... and Set...
// functions); every one the program needs is installed here, and every timer
// and signal of the main window is connected here or in the window itself,
// once. main runs the program through Program; the program tests start the
// same Program.
//
// A hook that the program leaves at its default says why beside its
// declaration ("test seam: ..."); scripts/check-wiring fails on a hook that
// is neither installed nor marked.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace zym {

class TForm1;
class WindowPlacement;

// What a program test may choose; main takes the defaults.
struct CompositionSettings {
  // How long a curve load runs before its progress dialog shows.
  std::chrono::milliseconds curveLoadProgressDelay{1000};
};

// The services of the process that need no window: work for the window
// thread, message boxes, the log of the local sockets, the language of the
// readers' messages, the configuration-read hook, the logical-signal table,
// the desktop, the file dialogs and busy cursor, the PDF converter, the
// expression editor of the signal editor and the windows the launchers open.
// Needs the QApplication. WithdrawProcess removes what would reach into it.
void ComposeProcess();
void WithdrawProcess();

// The main window's commands that live outside its class and every hook that
// reaches into the window, its trend panel, statistics grid and explorer.
// The hooks go when the window goes.
void ComposeMainWindow(TForm1& form, const CompositionSettings& settings = {});

// Begins inflating the streams of the recording `argument` names (as the
// command line names it) for the curves of the default template: ProgramDir
// is found for it. Needs no QApplication, so main calls it before Qt starts
// when the recording is known by then; a Program for the same argument then
// goes on with that preload instead of beginning another.
void PreloadRecording(const std::string& argument);

// The program: ProgramDir, the process services, the main window for the
// command-line argument (empty for none) with its hooks. `programPath` is
// the running program (its file types are registered; empty: none).
class Program {
 public:
  Program(const std::string& argument, const std::string& programPath, CompositionSettings settings = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  TForm1& Window() { return *form_; }
  // Shows the main window where it was when it last closed (maximised at
  // the first start).
  void ShowWindow();

 private:
  std::unique_ptr<TForm1> form_;
  // Every other window opens wholly on the main window's screen.
  std::unique_ptr<WindowPlacement> placement_;
};

}  // namespace zym
