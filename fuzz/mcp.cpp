// Feeds request lines to the MCP server loop through in-memory streams.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mcp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;  // an empty memory stream cannot be opened
  static std::FILE* sink = std::fopen("/dev/null", "w");
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::FILE* in = ::fmemopen(bytes.data(), bytes.size(), "r");
  if (!in || !sink) return 0;
  kelvane_cli::serve_mcp(in, sink);
  std::fclose(in);
  return 0;
}
