// Fuzz target: the JSON records of a document file ("document.json",
// "comments.json") and annotation JSON, each read from the same text and,
// when read, written out and read back.
#include <string>

#include "document/annotation_json.h"
#include "document/schema.h"
#include "exercise.h"
#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace schema = kelvane::schema;
  const std::string_view text = kelvane_fuzz::bytes_of(data, size);
  if (auto meta = schema::DocumentMeta::deserialize(text)) {
    const std::string again = meta->serialize();
    (void)schema::DocumentMeta::deserialize(again);
  }
  if (auto comments = schema::CommentFile::deserialize(text)) {
    const std::string again = comments->serialize();
    (void)schema::CommentFile::deserialize(again);
  }
  if (auto annotations = kelvane::annotation_json::parse(text)) {
    const std::string again = kelvane::text::json_compact(kelvane::annotation_json::write(*annotations));
    (void)kelvane::annotation_json::parse(again);
  }
  return 0;
}
