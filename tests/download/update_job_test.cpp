// The working image as a generation's checks read it: offsets past the buffer read as erased
// flash (0xFF), never past the allocation, wherever the image starts in the buffer.
#include <gtest/gtest.h>

#include <vector>

#include "camlib/generations/generation.h"

using namespace camlib;

namespace {

TEST(UpdateJobTest, ReadsPastTheBufferAsErasedFlash) {
  // A 16-byte buffer whose image starts at 4 (an envelope header before it): image bytes 0 to 11.
  std::vector<uint8_t> buffer(16);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>('a' + i);
  UpdateJob job;
  job.work = buffer;
  job.workOffset = 4;

  struct Case {
    uint32_t offset;
    uint8_t byte;
  };
  const Case cases[] = {{0, 'e'}, {11, 'p'}, {12, 0xFF}, {0xFFFFFFFFu, 0xFF}};
  for (const Case& c : cases) EXPECT_EQ(job.workByte(c.offset), c.byte) << c.offset;

  struct Text {
    uint32_t offset;
    const char* text;
    bool matches;
  };
  const Text texts[] = {
      {0, "efg", true},   // from the image's start, not the buffer's
      {10, "op", true},   // ends at the buffer's last byte
      {11, "pq", false},  // runs past it: the byte beyond reads 0xFF
      {0xFFFFFFFEu, "", true},
  };
  for (const Text& t : texts) EXPECT_EQ(job.workMatches(t.offset, t.text), t.matches) << t.offset;
}

TEST(UpdateJobTest, ARefusalEndsTheProgressWhereTheCallerAskedForIt) {
  uint8_t stage = 0, percent = 0;
  UpdateJob job;
  job.request.stage = &stage;
  job.request.percent = &percent;
  job.refuse();
  EXPECT_EQ(stage, 27);
  EXPECT_EQ(percent, 100);

  UpdateJob withoutOutputs;  // no place to report to: nothing is written
  withoutOutputs.refuse();
}

}  // namespace
