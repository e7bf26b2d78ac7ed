/*
 * Tests show_window_fallback, which shows the main window about three seconds after it is called.
 * It is run on a thread while the main thread checks that nothing was shown too early.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "shell/setup.h"

namespace penlume::shell {
namespace {
using namespace std::chrono;

// Notes when the window was asked to show.
class ShowClock : public ShellHandle {
 public:
  void emit(const std::string&, json) override {}
  // Ticks of the steady clock. Zero means not shown yet, and the atomic is needed because the
  // fallback thread writes it while the test reads it.
  void show_main_window() override { shown_at = steady_clock::now().time_since_epoch().count(); }
  void save_window_state() override {}
  void exit(int) override {}
  std::atomic<steady_clock::rep> shown_at{0};
};

TEST(ShowWindowFallback, ShowsTheWindowAfterThreeSecondsWhateverThePageDoes) {
  ShowClock shell;
  auto start = steady_clock::now();
  std::thread t([&] { show_window_fallback(shell); });
  std::this_thread::sleep_for(milliseconds(2500));
  EXPECT_EQ(shell.shown_at.load(), 0) << "shown before the page had its 3 s";
  t.join();
  // Converts the stored ticks back into a duration measured from the test's start.
  auto after = steady_clock::duration(shell.shown_at.load()) - start.time_since_epoch();
  EXPECT_GE(after, milliseconds(2990));
  EXPECT_LT(after, milliseconds(5000));
}

}  // namespace
}  // namespace penlume::shell
