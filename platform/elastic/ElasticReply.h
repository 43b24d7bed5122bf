// Reading an Elasticsearch server's answer to a search: the status of the
// final response, the reason of a refusal and the hits of a result.
#pragma once

#include <string>
#include <vector>

#include "JSONObject.h"

namespace CppElastic {

// The status of the final response, read from its status line (the first of
// `header`); 0 when there is none or it holds no status.
int ReplyStatus(const std::vector<std::string>& header);

// Elasticsearch's explanation of a refusal ({"error": {"reason": ...}} or
// {"error": text}); otherwise the body's first 200 bytes.
std::string RefusalReason(const std::string& body);

// The hits of a search result, each the whole hit or, with `sourceOnly`, its
// "_source" document. Throws std::runtime_error, naming `from`, when the body
// is no JSON or holds no "hits"."hits" array.
JSONObject::JSONArray ReplyHits(const std::string& body, bool sourceOnly, const std::string& from);

}  // namespace CppElastic
