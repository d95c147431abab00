// The MCP server: JSON-RPC 2.0 requests, one per line, answered with one
// compact JSON line each; tools convert, name, properties, check and screen
// run the same loader, writer and reports as the commands.
#pragma once

#include <cstddef>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/bridge.h"
#include "load.h"

namespace kelvane_cli {

// Lines nested deeper than this, or longer than kMcpMaxLine bytes, are
// answered as unparsable: copying and writing back a value is recursive, and
// a line is held whole in memory.
inline constexpr std::size_t kMcpMaxDepth = 512;
inline constexpr std::size_t kMcpMaxLine = std::size_t{64} << 20;

// The tool descriptors: convert, name, properties, check, screen.
nlohmann::json mcp_tools();

// {"content": [{"text": text, "type": "text"}], "isError": is_error}.
nlohmann::json tool_text(std::string_view text, bool is_error);

// The document a tool's "structure" argument holds, read as its "from"
// argument says or as its content suggests; or a sentence saying why not.
// The reader's notes are added to `notes` when it is given.
std::expected<kelvane::Document, std::string> load_structure(const nlohmann::json& arguments,
                                                             Notes* notes = nullptr);

// Runs one tool; every failure is a tool result marked as an error. A tool
// that read a structure gives the reader's notes after its text, one
// content item "note: ..." each, so the text itself stays as it is.
nlohmann::json call_tool(std::string_view name, const nlohmann::json& arguments);

// The answer to one request line (its line ending removed), without a line
// ending; nothing for a blank line, a notification or a non-object.
std::optional<std::string> mcp_answer(std::string_view line);

// Answers the lines of `in` on `out`, flushing after each answer, until
// `in` ends, fails, or holds a line that is not UTF-8. Output errors are
// ignored.
void serve_mcp(std::FILE* in, std::FILE* out);

}  // namespace kelvane_cli
