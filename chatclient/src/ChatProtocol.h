// The one link of a server object to the chat server: frames of a 4-byte
// little-endian length and a JSON text, requests waited for on the calling
// thread, a reading thread that completes responses, and a command thread
// that routes server events to the users by login token.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "AnswerEffect.h"
#include "JSONObject.h"

namespace ChatClient {

class CServer;
class CConfiguration;

// One logged-in user's receiver of server events (the user object).
class IUserEventSink {
public:
  virtual void OnNewMessage(const char* SessionID, JSONObject values) = 0;
  virtual void OnConnect(const char* SessionID, JSONObject values) = 0;
  virtual void OnDisconnect(const char* SessionID, JSONObject values) = 0;
  virtual void OnTransfer(const char* SourceSessionID, const char* TargetSessionID,
                          JSONObject values) = 0;
  virtual void OnChangeSessionProperties(const char* SessionID, JSONObject values) = 0;
  virtual void OnServerDisconnected() = 0;

protected:
  ~IUserEventSink() {}
};

class CChatProtocol {
public:
  typedef std::string UserToken;
  typedef uint32_t TransactionId;

  // Milliseconds a request waits for its outcome when the configured
  // "ServerTimeout" is not above 0.
  static constexpr int64_t DEFAULT_REQUEST_TIMEOUT_MS = 15000;
  static constexpr uint32_t MAX_MESSAGE_SIZE = 655360;

  // What became of writing one request frame.
  enum SendOutcome { SEND_DONE, SEND_FAILED, SEND_TIMED_OUT };

  // Connects at once; throws ConnectionException E_CONNECTION_FAILED when
  // nobody answers, the address parser's error for a non-numeric address.
  CChatProtocol(CServer& server, CConfiguration& configuration);
  virtual ~CChatProtocol();
  // Ends both threads; the destructor does it too. Afterwards nothing is
  // read, routed or reported any more.
  void Stop();

  bool ConnectToServer();
  bool IsConnected() const { return m_fConnected; }
  const std::string& GetServerAddress() const { return m_serverAddress; }

  // The time-out counts from `started`. The sink receives every event the
  // server sends after its answer; a refused login registers nothing.
  void Login(IUserEventSink* pEventSink, const char* UserID, JSONObject values,
             std::chrono::steady_clock::time_point started, UserToken& token);
  void Logout(UserToken token, const char* SessionID, const JSONObject& values);
  void RemoveUser(UserToken token, const JSONObject& values);
  void RemoveUser(UserToken token);
  void RemoveSink(UserToken token);
  // Removes the token's routing only while it still leads to pEventSink.
  void RemoveSink(UserToken token, IUserEventSink* pEventSink);
  void Send(UserToken token, const std::string& SessionID, const JSONObject& values);
  void CloseChat(UserToken token, const char* SessionID, const JSONObject& values);
  bool RequestConnection(UserToken token, const JSONObject& values);
  std::string GetUsersInSession(const char* sessionId);
  std::string GetTextFromSession(const std::string& sessionId);
  std::string GetUsers();
  std::string GetSessions();
  bool IsLoggedIn(const std::string& username, const std::string& vcc);
  void CreateSession(const std::string& sessionId, const JSONObject& values);
  void SetSessionProperties(const std::string& sessionId, const JSONObject& values);
  void DeleteSession(const char* sessionId);
  // `joined`, when given, runs once the server has accepted the request and
  // before any event it sends after its answer is routed.
  void ConnectUserToSession(const std::string& userId, const std::string& sessionId,
                            const char* role, std::function<void()> joined = nullptr);
  void ConnectCoachToSession(const std::string& userId, const std::string& sessionId,
                             const char* coached_user, std::function<void()> joined = nullptr);
  void ChangeUserRoleInSession(const std::string& userId, const std::string& sessionId,
                               const char* role);
  void BecomeCoachInSession(const std::string& userId, const std::string& sessionId,
                            const char* coached_user);
  void DisconnectUserFromSession(const std::string& userId, const std::string& sessionId,
                                 const JSONObject& values);
  void DisconnectUserFromSession(const std::string& userId, const std::string& sessionId);

private:
  friend class ChatProtocolTestAccess;

  // Yields a lone waiting caller makes before it sleeps, and the time they
  // may take: on a busy processor one yield can give the processor away for
  // a whole time slice, and 200 of them would outlast a short time-out.
  static constexpr int SPIN_ROUNDS = 200;
  static constexpr std::chrono::microseconds SPIN_TIME{200};

  // One request waiting for its outcome; lives on the waiting caller's stack
  // and is guarded by m_lockResponses.
  struct PendingRequest {
    std::condition_variable done;
    bool hasOutcome = false;
    bool readError = false;  // failed by a lost link rather than answered
    uint32_t oversize = 0;   // the length of the over-limit message that lost it the link, if one did
    std::atomic<bool> ready{false};  // hasOutcome, readable without the lock
    JSONObject response;
    // What the answer starts, put in place before the next message is read.
    std::shared_ptr<CAnswerEffect> effect;
  };
  typedef std::map<TransactionId, PendingRequest*> ServerResponses;
  typedef std::map<UserToken, IUserEventSink*> SinkMap;
  typedef boost::asio::executor_work_guard<boost::asio::io_context::executor_type> WorkGuard;

  SendOutcome SendToServer(const std::string& command, std::chrono::steady_clock::time_point deadline);
  bool ConnectLocked();
  TransactionId GetNextTransactionId();
  // Sends the command as a request and returns the whole response; the
  // time-out counts from `started`. `effect` is taken with the answer, and
  // dropped when the request fails.
  JSONObject Transact(JSONObject& command, std::string& text,
                      std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now(),
                      const std::shared_ptr<CAnswerEffect>& effect = nullptr);
  std::string WaitForTextTransaction(JSONObject& command, JSONObject* response = nullptr);
  bool WaitForBoolTransaction(JSONObject& command, JSONObject* response = nullptr,
                              const std::shared_ptr<CAnswerEffect>& effect = nullptr);
  // `accepted`, when given, runs when the request returns normally, as soon
  // as its answer is taken.
  void WaitForBooleanTransaction(JSONObject& command, std::function<void()> accepted = nullptr);
  // Whether a login's answer gives the user a token (and which): not when it
  // is refused or its result is no text.
  static bool LoginToken(const JSONObject& answer, UserToken& token);
  // Whether a boolean command's answer lets it return normally.
  static bool BooleanAccepted(const JSONObject& answer);
  [[noreturn]] static void ThrowImproperResponse(const std::string& text, const JSONObject& response,
                                                 const std::exception& error);
  void RemovePromise(TransactionId id);
  void SetResult(TransactionId id, JSONObject& result);
  void ProcessResponse(JSONObject message);
  void ProcessEvent(JSONObject event);
  void RouteEvent(const JSONObject& event);
  void OnConnect(UserToken token, const char* SessionID, const JSONObject& values);
  void OnDisconnect(UserToken token, const char* SessionID, const JSONObject& values);
  void OnNewMessage(UserToken token, const char* SessionID, const JSONObject& values);
  void OnChangeSessionProperties(UserToken token, const char* SessionID, const JSONObject& values);
  void OnTransfer(UserToken token, const char* SourceSessionID, const char* TargetSessionID,
                  const JSONObject& values);
  void OnServerDisconnected();
  void ReadServerCommands();
  // Reads until the link ends; returns the announced length of the message
  // that ended it for being over MAX_MESSAGE_SIZE, else 0.
  uint32_t ReadConnection(int socket);
  bool HandlePayload(const char* bytes, uint32_t length);
  // Marks the link of generation `generation` lost, once: fails the requests
  // pending now, shuts the socket and has the command thread report it.
  // `oversize`: the length of an over-limit message that ended it, or 0.
  void LinkLostLocked(uint64_t generation, uint32_t oversize = 0);
  static bool CheckMessage(const JSONObject& message);
  IUserEventSink* FindSink(const UserToken& token);

  std::atomic<bool> m_fConnected;
  std::atomic<bool> m_fStopping;
  std::string m_serverAddress;
  int64_t m_port;
  int64_t m_timeout;  // ms a request waits for its outcome
  int64_t m_keepAliveInterval;
  int64_t m_keepAliveTime;

  // Socket state, guarded by m_lockSocket: concurrent senders write whole
  // frames one after another and reconnect one at a time. Only the reading
  // thread closes a socket, so a descriptor never changes under a writer.
  std::mutex m_lockSocket;
  std::condition_variable m_connectionChanged;
  int m_socket;
  uint64_t m_generation;        // counts connections made
  uint64_t m_readerGeneration;  // the connection the reading thread took last
  std::thread m_hThreadIncoming;

  boost::asio::io_context m_commandService;
  WorkGuard m_commandWork;
  std::thread m_threadCommandProcessor;

  std::mutex m_lockResponses;
  ServerResponses m_serverResponses;
  boost::recursive_mutex m_lockSinks;
  SinkMap m_eventSinks;
  CServer& m_server;
  std::mutex m_lock_nextTransactionId;
  TransactionId m_nextTransactionId;
};

}  // namespace ChatClient
