#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "remote/remote_text.h"

namespace tavrel {
namespace {

struct ChunkCase {
  std::optional<std::string> content_length;
  std::size_t chunk_size;
};

// clang-format off
const ChunkCase kChunkCases[] = {
    // Content-Length value       chunk size
    {std::nullopt,                10240},
    {"100",                       101},
    {"1",                         2},
    {"102398",                    102399},
    {"102399",                    102400},
    {"200000",                    102400},
    {"99999999999999999999999",   102400},
    {"0",                         10240},
    {"-5",                        10240},
    {"+42",                       43},
    {"  \t 7",                    8},
    {"12abc",                     13},
    {"1 2",                       2},
    {"abc",                       10240},
    {"",                          10240},
    {"- 5",                       10240},
};
// clang-format on

TEST(ReadChunkSize, FollowsContentLength) {
  for (const ChunkCase& c : kChunkCases) {
    SCOPED_TRACE(c.content_length.value_or("(missing)"));
    EXPECT_EQ(ReadChunkSize(c.content_length), c.chunk_size);
  }
}

}  // namespace
}  // namespace tavrel
