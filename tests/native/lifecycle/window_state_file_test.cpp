#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shell/window_state.h"
#include "support/temp_home.h"

namespace penlume::shell {
namespace {

// Whatever is found where the window-state file belongs, reading it never blocks or recurses.
TEST(WindowStateFile, OnlyARegularFileHoldingAJsonObjectIsRead) {
  testing::TempHome home;
  auto deep = [](std::size_t depth) {
    return "{\"main\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  struct Case {
    const char* name;
    std::string bytes;
    json expected;
  } cases[] = {
      {"saved", R"({"main": {"width": 900}})", {{"main", {{"width", 900}}}}},
      {"not-object", "[1]", json::object()},
      {"broken", "{\"main\":", json::object()},
      {"deep", deep(100000), json::object()},
      {"very-deep", deep(1000000), json::object()},
  };
  for (const auto& c : cases) EXPECT_EQ(read_window_states(home.write(c.name, c.bytes)), c.expected) << c.name;

  EXPECT_EQ(read_window_states(home.path("missing")), json::object());
  // No writer ever opens this FIFO: a blocking open would wait for ever.
  ASSERT_EQ(::mkfifo(home.path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_window_states(home.path("fifo")), json::object());
}

}  // namespace
}  // namespace penlume::shell
