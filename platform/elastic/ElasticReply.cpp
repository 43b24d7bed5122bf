/*
 * Turns the raw header and body of a search reply into a status, a refusal text or a list of hits.
 * The caller picks by status: RefusalReason serves error replies and falls back to the raw body,
 * while ReplyHits throws on anything but a proper result.
 */
#include "ElasticReply.h"

#include <cstdio>
#include <stdexcept>

namespace CppElastic {

int ReplyStatus(const std::vector<std::string>& header) {
  int status = 0;
  if (!header.empty()) {
    // For "HTTP/1.1 200 OK", %*s skips "1.1" and %d reads 200; without a match status stays 0.
    std::sscanf(header.front().c_str(), "HTTP/%*s %d", &status);
  }
  return status;
}

// Elasticsearch explains a refusal in {"error": {"reason": ...}}.
std::string RefusalReason(const std::string& body) {
  try {
    JSONObject reply = JSONObject::StaticParse(body);
    const JSONObject& error = reply["error"];
    if (error["reason"].GetType() == JSONObject::JST_STRING) {
      return error["reason"].toString();
    }
    if (error.GetType() == JSONObject::JST_STRING) {
      return error.toString();
    }
  } catch (const std::exception&) {
  }
  // Also reached when the body is not JSON, such as a proxy's error page.
  return body.substr(0, 200);
}

JSONObject::JSONArray ReplyHits(const std::string& body, bool sourceOnly, const std::string& from) {
  JSONObject reply;
  try {
    reply = JSONObject::StaticParse(body);
  } catch (const std::exception& error) {
    throw std::runtime_error("CppElastic: malformed reply from " + from + ": " + error.what());
  }
  const JSONObject& hits = reply["hits"]["hits"];
  if (hits.GetType() != JSONObject::JST_ARRAY) {
    throw std::runtime_error("CppElastic: reply from " + from + " without hits");
  }
  JSONObject::JSONArray documents;
  documents.reserve(hits.Size());
  for (size_t i = 0; i < hits.Size(); ++i) {
    const JSONObject& hit = hits[static_cast<int>(i)];
    documents.push_back(sourceOnly ? hit["_source"] : hit);
  }
  return documents;
}

}  // namespace CppElastic
