/*
 * Makes speech providers that share one client per service node. Create checks the provider type,
 * reads address and port from the request, and takes the node's client from ServiceAt, which
 * builds it at first use; the provider then sends each command through that client. Clients,
 * logger and the initialized flag live in one process-wide Library under its mutex. Initialize
 * must come before Create, and SetLogger before a node's first use, since a client is given the
 * logger only when it is made.
 */
#include "SpeechClient.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "SpeechServiceClient.h"

namespace NSpeechClient {

namespace {

// The mutex guards every other member; the entries of services are added and never removed.
struct Library {
  std::mutex mutex;
  bool initialized = false;
  std::unique_ptr<NLibQuillet2Cpp::CLogger> logger;
  std::map<std::string, std::shared_ptr<CSpeechServiceClient>> services;  // by "address:port"
};

// The first call constructs the object, which C++ makes safe between threads, so the mutex inside
// it can be relied on from the start.
Library& TheLibrary() {
  static Library* library = new Library;  // kept to the end of the process, for late provider calls
  return *library;
}

// The provider types the service offers; all speak the same commands and
// tell the service which one they are.
bool IsKnownType(const std::string& type) { return type == "google" || type == "microsoft" || type == "amazon"; }

// Builds the arguments common to its commands once, in the constructor, and shares ownership of
// the client with the library and other providers of the same node.
class CServiceProvider : public SpeechProvider {
public:
  CServiceProvider(std::shared_ptr<CSpeechServiceClient> service, const SpeechProviderParams& params)
      : m_service(std::move(service)), m_base(JSONObject::MakeObject()) {
    m_base["provider"] = params.type;
    m_base["request"] = params.data;
    JSONObject metadata = JSONObject::MakeObject();
    for (const auto& [name, value] : params.logMetadata) {
      metadata[name] = value;
    }
    m_base["logMetadata"] = metadata;
  }

  JSONObject GetVoices() override { return m_service->Ask("GetVoices", m_base); }
  JSONObject GetGrammars() override { return m_service->Ask("GetGrammars", m_base); }
  JSONObject GetRecognitionLanguages() override { return m_service->Ask("GetRecognitionLanguages", m_base); }
  JSONObject GetProperty(const GetPropertyParams& params) override {
    // "property" and the replaced "request" belong to this command alone, so they are set on a
    // clone and m_base keeps the provider's own request for later commands.
    JSONObject arguments = m_base.Clone();
    arguments["property"] = params.type;
    arguments["request"] = params.data;
    return m_service->Ask("GetProperty", arguments);
  }

private:
  const std::shared_ptr<CSpeechServiceClient> m_service;
  JSONObject m_base;
};

// A member of the request as text: a text, or an integer as its decimal text.
std::string AddressMember(const JSONObject& request, const char* name) {
  // A port given as 8080 or as "8080" yields the same text, and so the same key in the services
  // map.
  const JSONObject& member = request[name];
  if (member.GetType() == JSONObject::JST_STRING) {
    return member.toString();
  }
  if (member.GetType() == JSONObject::JST_INT) {
    return std::to_string(member.toInt64());
  }
  throw std::invalid_argument(std::string("SpeechProvider::Create: the request needs \"") + name +
                              "\" naming the speech service");
}

}  // namespace

CSpeechServiceClient::CSpeechServiceClient(const std::string& address, const std::string& port)
    : CServiceClient("CSpeechServiceClient", "speech", "speechclient") {
  AddServer("SpeechClient", address, port);
}

void SpeechClient::SetLogger(const NLibQuillet2Cpp::CLogger& logger) {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> lock(library.mutex);
  // Replaces an earlier logger for clients made from now on; those already made keep what they
  // were given.
  library.logger = std::make_unique<NLibQuillet2Cpp::CLogger>(logger);
}

void SpeechClient::Initialize() {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> lock(library.mutex);
  library.initialized = true;
}

// The lock is held from lookup to storing, so two threads asking for a new node at once get the
// same client.
std::shared_ptr<CSpeechServiceClient> SpeechClient::ServiceAt(const std::string& address, const std::string& port) {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> lock(library.mutex);
  if (!library.initialized) {
    throw std::logic_error("SpeechClient: not initialized");
  }
  // The lookup inserts an empty pointer for a new key. If making the client throws, that empty
  // entry stays and the next call tries again.
  std::shared_ptr<CSpeechServiceClient>& service = library.services[address + ":" + port];
  if (!service) {
    auto made = std::make_shared<CSpeechServiceClient>(address, port);  // throws for a bad address
    if (library.logger) {
      made->SetLogger(*library.logger);
    }
    // Stored only once the logger is set, so a half-prepared client is not handed out.
    service = made;
  }
  return service;
}

std::shared_ptr<SpeechProvider> SpeechProvider::Create(const SpeechProviderParams& params) {
  // Checked first, so an unknown type creates no client.
  if (!IsKnownType(params.type)) {
    throw std::invalid_argument("SpeechProvider::Create: unknown provider type '" + params.type + "'");
  }
  const std::string address = AddressMember(params.data, "serviceAddress");
  const std::string port = AddressMember(params.data, "servicePort");
  auto service = SpeechClient::ServiceAt(address, port);
  return std::make_shared<CServiceProvider>(std::move(service), params);
}

}  // namespace NSpeechClient
