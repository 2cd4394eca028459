/*
 * Drives the alarm sounds, their worker threads, the history file thread and the wave header
 * reader. The sound tests raise the global request flags, directly or through checked values, and
 * then look at what a fake player was asked for. The direct rounds run on the test thread, while
 * the worker test waits for a play made on another thread. The file thread's work is collected
 * first and run afterwards on the test thread, which stands in for the window thread.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "alarm_fixture.h"
#include "client/alarms/alarm_threads.h"
#include "common/log.h"

namespace zym::alarm_test {
namespace {

// Records what it was asked to play; names in `missing` are not there.
class FakeSound : public AlarmSound {
 public:
  // The name is recorded before the result is known, so a missing file counts as asked for too.
  // The lock is needed because the workers call this from their own thread.
  bool Play(const std::string& name, std::stop_token) override {
    std::lock_guard lock(m_);
    asked_.push_back(name);
    cv_.notify_all();
    return !missing_.count(name);
  }
  std::vector<std::string> Asked() {
    std::lock_guard lock(m_);
    return asked_;
  }
  void Clear() {
    std::lock_guard lock(m_);
    asked_.clear();
  }
  // Waits (bounded) until n plays were asked for.
  bool WaitFor(std::size_t n) {
    // The predicate looks at the list before sleeping, so a play that came before the wait is not
    // lost. After 20 seconds without enough plays the result is false.
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return asked_.size() >= n; });
  }
  // Filled by the test before its first round; Asked and Clear leave it alone.
  std::set<std::string> missing_;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> asked_;
};

class AlarmSoundThreads : public AlarmFixture {
 protected:
  void SetUp() override {
    AlarmFixture::SetUp();
    ResetAlarmSoundReports();
  }
  FakeSound sound_;
};

TEST_F(AlarmSoundThreads, PlaysPendingRequestsInLevelOrderAndResetsThem) {
  // The flags are raised out of level order, so the order HH, HI, LO, LL can only come from the
  // round itself.
  AlarmSoundLL = 1;
  AlarmSoundHI = 1;
  AlarmSoundLO = 1;
  AlarmSoundHH = 1;
  AlarmVoiceRound(sound_);
  EXPECT_EQ(sound_.Asked(), (std::vector<std::string>{"alarmHH.wav", "alarmHI.wav", "alarmLO.wav", "alarmLL.wav"}));
  EXPECT_EQ(AlarmSoundHH + AlarmSoundHI + AlarmSoundLO + AlarmSoundLL, 0);
  AlarmVoiceRound(sound_);
  EXPECT_EQ(sound_.Asked().size(), 4u);
}

TEST_F(AlarmSoundThreads, ARequestWaitsWhileSoundsAreOffUnlessAClearResetsIt) {
  AlarmVoiceEnabled = 0;
  Check(1, 0, 50);
  Check(1, 1, 70);  // HI
  // The jump from 70 to -70 ends HI and starts LO, so one request is left when the sounds come
  // back on.
  Check(1, 2, -70); // LO; HI clears
  AlarmVoiceRound(sound_);
  EXPECT_TRUE(sound_.Asked().empty());
  AlarmVoiceEnabled = 1;
  AlarmVoiceRound(sound_);
  EXPECT_EQ(sound_.Asked(), (std::vector<std::string>{"alarmLO.wav"}));
}

TEST_F(AlarmSoundThreads, AMissingFileResetsItsRequestAndIsLoggedOncePerName) {
  sound_.missing_ = {"alarmHH.wav"};
  for (int i = 0; i < 3; ++i) {
    AlarmSoundHH = 1;
    AlarmVoiceRound(sound_);
    // The request is dropped although nothing was played; otherwise each round would try the
    // missing file again.
    EXPECT_EQ(AlarmSoundHH.load(), 0);
  }
  FlushLog();
  const std::string log = ReadAll(LogFilePath(LogTime::Now()));
  std::size_t lines = 0;
  // This counts occurrences of the name, so one log line holding it twice would also fail the
  // test.
  for (std::size_t p = log.find("alarmHH.wav"); p != std::string::npos; p = log.find("alarmHH.wav", p + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

TEST_F(AlarmSoundThreads, WorkersPlayAndFlushUntilStopped) {
  AlarmWorkers workers;
  workers.Start(&sound_);
  workers.Start(&sound_);  // a second showing makes no second pair
  EXPECT_TRUE(workers.Running());
  AlarmSoundLL = 1;
  // Without this wait, Stop could end the worker before it had seen the request.
  EXPECT_TRUE(sound_.WaitFor(1));
  workers.Stop();
  EXPECT_FALSE(workers.Running());
  EXPECT_EQ(sound_.Asked(), (std::vector<std::string>{"alarmLL.wav"}));
  // The flush thread writes what is queued before it ends.
  Check(1, 0, 50);
  Check(1, 1, 90);
  AlarmLogQueueRows(grid_, 1, 1, kAlarmLogName);
  workers.Start(&sound_);
  // Stopping right after the start shows that queued rows are written even when the thread gets no
  // time to idle.
  workers.Stop();
  EXPECT_FALSE(AlarmQueueHasSections());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "msAlarm" / "2024-03-05" / "2024-03-05_10_msAlarm.ini"));
}

TEST_F(AlarmSoundThreads, FileOpenThreadPostsTheRowsToTheWindowThread) {
  std::string text;
  for (int i = 0; i < 450; ++i) text += "[x]\r\nInfo=a,b,c,N" + std::to_string(i + 1) + "\r\nDuration=\r\n\r\n";
  std::ofstream(dir_ / "h.ini", std::ios::binary) << text;
  std::mutex m;
  std::vector<std::function<void()>> posted;
  AlarmGrid grid;
  {
    // The inner scope ends the thread before posted is read without the lock.
    AlarmFileOpenThread t({(dir_ / "h.ini").string()}, &grid,
                          [&](std::function<void()> work) {
                            std::lock_guard lock(m);
                            posted.push_back(std::move(work));
                          },
                          0);
    t.Join();
  }
  // Begin, three batches (200, 200, 50), End.
  ASSERT_EQ(posted.size(), 5u);
  for (auto& work : posted) work();
  // 450 rows plus the caption row, so N450 stands in row 450.
  EXPECT_EQ(grid.RowCount(), 451);
  EXPECT_EQ(grid.Cell(450, 4), "N450");
  EXPECT_EQ(grid.CurrentRow(), 450);
}

// Builds a 16-bit mono wave, so the sample rate is half the byte rate. The RIFF size stays 0,
// which means the reader cannot take its length from there.
std::vector<uint8_t> Wave(uint32_t byteRate, uint32_t dataBytes, bool extraChunk) {
  std::vector<uint8_t> b;
  const auto put = [&](const char* tag) { b.insert(b.end(), tag, tag + 4); };
  const auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put("RIFF");
  le(0, 4);
  put("WAVE");
  if (extraChunk) {
    put("LIST");
    // The chunk states 3 bytes but takes up 4, so a reader that ignores the padding would miss the
    // "fmt " tag by one byte.
    le(3, 4);
    b.insert(b.end(), {1, 2, 3, 0});  // odd size, padded
  }
  put("fmt ");
  le(16, 4);
  le(1, 2);
  le(1, 2);
  le(byteRate / 2, 4);
  le(byteRate, 4);
  le(2, 2);
  le(16, 2);
  put("data");
  le(dataBytes, 4);
  b.resize(b.size() + dataBytes);
  return b;
}

TEST(WaveDuration, FromTheHeader) {
  // 8000 bytes at 16000 bytes a second last 500 ms.
  EXPECT_EQ(WaveDurationMs(Wave(16000, 8000, false)), 500);
  EXPECT_EQ(WaveDurationMs(Wave(16000, 32000, true)), 2000);
  auto cut = Wave(16000, 32000, false);
  // The header still states 32000 bytes while 16000 remain, hence 1000 ms.
  cut.resize(cut.size() - 16000);  // what is there counts
  EXPECT_EQ(WaveDurationMs(cut), 1000);
  // A byte rate of 0 must give 0 instead of a division by zero.
  EXPECT_EQ(WaveDurationMs(Wave(0, 100, false)), 0);
  const std::vector<uint8_t> junk = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't'};
  EXPECT_EQ(WaveDurationMs(junk), 0);
  EXPECT_EQ(WaveDurationMs({}), 0);
}

}  // namespace
}  // namespace zym::alarm_test
