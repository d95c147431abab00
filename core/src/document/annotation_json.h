// The JSON form of a drawing's annotation store, as the document file keeps
// it: slots in order (null for a free one), generations, the free stack and
// the side lists. Writing leaves out keys that hold their neutral value;
// reading takes keys in any order, skips unknown ones, and refuses a repeated
// key, a missing required one, null where a value must be present, and a
// word outside its enumeration.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "document/annotation.h"
#include "text/json_reader.h"

namespace kelvane::annotation_json {

// The store as a JSON object with its keys in the fixed order.
nlohmann::ordered_json write(const Annotations& store);

// The store object at the reader's place. A store that breaks the slot rules
// (not one generation per slot; a free entry out of range, repeated or
// naming an occupied slot) is refused, at the object's closing brace.
json_reader::Result<Annotations> read(json_reader::Reader& r);

// One store object followed only by white space.
json_reader::Result<Annotations> parse(std::string_view text);

// A number as the document file writes it. The readers refuse null where a
// number belongs, so a value that is not finite is written as 0 and the
// file still opens.
nlohmann::ordered_json number(double v);

}  // namespace kelvane::annotation_json
