// A stand-in for a driver's two serial-settings calls, recording what is asked of it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/serial/posix/low_latency_posix.h"

namespace korvane::testing {

// A driver as the two calls see it: its flags, whether it answers each call, and what was written to it.
struct FakeSerialDriver {
  bool answers_get = true;
  bool answers_set = true;
  int flags = 0;
  int gets = 0;
  std::vector<int> written_flags;
  std::vector<int> fds;

  platform::SerialSettingsCalls Calls() {
    return {
        [this](int fd, serial_struct& settings) {
          ++gets;
          fds.push_back(fd);
          if (!answers_get) {
            return false;
          }
          settings.flags = flags;
          settings.baud_base = 24000000;
          return true;
        },
        [this](int fd, const serial_struct& settings) {
          fds.push_back(fd);
          written_flags.push_back(settings.flags);
          EXPECT_EQ(settings.baud_base, 24000000) << "the other settings are written back as read";
          if (answers_set) {
            flags = settings.flags;
          }
          return answers_set;
        },
    };
  }
};

}  // namespace korvane::testing
