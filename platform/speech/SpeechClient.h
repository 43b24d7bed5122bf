// The speech library: providers of speech resources (voices, grammars,
// recognition languages) and properties, each made for one request. The
// library is set up once per process (SetLogger, then Initialize); every
// provider it makes then asks the speech service node that its request names
// ("serviceAddress", "servicePort"), over the service-call convention
// (platform/servicecall/PROTOCOL.md; the commands in PROTOCOL.md here).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "JSONObject.h"
#include "libQuillet2Cpp.h"

namespace NSpeechClient {

class CSpeechServiceClient;

struct SpeechProviderParams {
  std::string type;    // the provider type: "google", "microsoft" or "amazon"
  std::string name;
  std::string source;
  JSONObject data;     // the request; names the service node
  std::map<std::string, JSONObject> logMetadata;  // sent with every command of the provider
};

struct GetPropertyParams {
  std::string type;  // the property
  JSONObject data;
};

// Library-wide set-up; safe from several threads.
class SpeechClient {
public:
  // The logger of the service clients' transport faults; kept for clients made later.
  static void SetLogger(const NLibQuillet2Cpp::CLogger& logger);
  // Readies the library; providers can be made from then on. Repeating it is harmless.
  static void Initialize();

  // The client of the service node at address:port, made at its first use and
  // kept to the end of the process. std::logic_error before Initialize,
  // std::invalid_argument for a bad address.
  static std::shared_ptr<CSpeechServiceClient> ServiceAt(const std::string& address, const std::string& port);
};

class SpeechProvider {
public:
  virtual ~SpeechProvider() = default;

  // A provider for the request: std::invalid_argument for an unknown type,
  // a request that names no service node or a bad address; std::logic_error
  // before Initialize.
  static std::shared_ptr<SpeechProvider> Create(const SpeechProviderParams& params);

  // Each asks the service and gives its "value"; std::runtime_error
  // "<command>: <reason>" when the service refuses or does not answer.
  virtual JSONObject GetVoices() = 0;
  virtual JSONObject GetGrammars() = 0;
  virtual JSONObject GetRecognitionLanguages() = 0;
  virtual JSONObject GetProperty(const GetPropertyParams& params) = 0;
};

}  // namespace NSpeechClient
