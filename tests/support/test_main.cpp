// The main of the test programs: GoogleTest's own, with the allocator told to keep what it frees.
#include <gtest/gtest.h>
#include <malloc.h>

int main(int argc, char** argv) {
  // Many cases build a simulated camera per table row (a flash of up to 16 MiB, and copies of
  // it). Kept in the heap when freed, those blocks serve the next row; given back to the kernel,
  // every page of the next one is faulted in afresh, which was a quarter of the suite's system
  // time. 32 MiB is the largest threshold the allocator takes.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
