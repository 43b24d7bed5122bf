// Lua class "Server": the message-centre side of SMPP over
// libsmpp::CSMPPServer. Lua decides every login and every submitted message:
// in Norvik mode through handler properties answered with a completion
// function, in poll mode as tasks fetched with PollTasks and answered by
// ticket with ReplyCommand. A request not answered in time, or answered with
// something that is not a number or a number that is no 32-bit result (not
// finite, out of range), is refused (login 5, delivery 4).
#pragma once

#include "LuaMessageQueue.h"
#include "NorvikCallback.h"
#include "SMPPServer.h"
#include "luagate.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace Shortwire {

class CLuaSMPPServer : public LuaGate::HybridObjectWithProperties<CLuaSMPPServer> {
public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];
  static const char* get_full_class_name_T() { return "shortwire.Server"; }

  explicit CLuaSMPPServer(lua_State* L);
  ~CLuaSMPPServer();
  static int gc_T(lua_State* L);

  int Start(lua_State* L);
  int Stop(lua_State* L);
  int DeliverMessage(lua_State* L);
  int ReplyCommand(lua_State* L);
  int PollTasks(lua_State* L);

  int SetDataCoding(lua_State* L);
  int SetValidateUser(lua_State* L);
  int SetDeliverMessage(lua_State* L);
  int SetOnUserDisconnected(lua_State* L);

  // How long a poll-mode request waits for ReplyCommand (10 s); tests shorten it.
  static void SetPollWaitLimit(std::chrono::milliseconds limit);

  struct CLuaCallbacks {
    int m_onValidateUser = LUA_NOREF;
    int m_onDeliverMessage = LUA_NOREF;
    int m_onUserDisconnected = LUA_NOREF;
  };

  struct PendingTask {
    struct Value {
      bool isText;
      int32_t number;
      std::string text;
    };
    std::string name;
    std::map<std::string, Value> data;
  };

  struct PendingResponse {
    int64_t ticket;
    int32_t result = 0;
    int32_t refusal;  // the request's default
    SyncObject sync;
    bool answered = false;
    std::atomic<bool> answeredSoon{false};  // `answered`, read without the lock while spinning
  };

private:
  class CSMSCCallbackImpl : public libsmpp::CSMSCCallback {
  public:
    explicit CSMSCCallbackImpl(CLuaSMPPServer* owner) : m_owner(owner) {}
    libsmpp::LoginResult ValidateUser(uint32_t connectionId, libsmpp::BindType bindType, const std::string& systemId,
                                      const std::string& password, const std::string& addressRange) override;
    libsmpp::DeliveryResult DeliverMessage(uint32_t connectionId, const std::string& from, const std::string& to,
                                           const std::string& content) override;
    void OnUserDisconnected(uint32_t connectionId, const std::string& systemId,
                            libsmpp::DisconnectReason reason) override;

  private:
    CLuaSMPPServer* const m_owner;
  };

  // A request that needs an answer, in either mode: the answer, or `refusal`.
  int32_t Ask(PendingTask task, int32_t refusal, NorvikCallback::Work work);
  int32_t AskLua(PendingTask task, int32_t refusal);
  int32_t AskHost(int32_t refusal, NorvikCallback::Work work);
  // Stops and drops the library server, refusing what waits and asks meanwhile.
  void StopServer();
  // Answers every request still waiting with its refusal; later requests are
  // refused at once until StopServer has finished.
  void RefuseWaiters();
  // A ticket no waiter holds any more: a late reply to it stays quiet.
  void Expire(int64_t ticket);  // under m_syncResponses
  void ReleaseCallbacks(lua_State* L);

  std::shared_ptr<CLuaCallbacks> m_callbacks;
  std::shared_ptr<libsmpp::CSMPPServer> m_server;
  std::shared_ptr<CSMSCCallbackImpl> m_callbacksImpl;
  int m_dataCoding = 0;
  int64_t m_responseTicket = 1001;
  std::mutex m_syncResponses;  // m_responseTicket, m_pendingResponses, m_expired, m_hostWaits, m_closing
  LuaMessageQueue<PendingTask> m_eventQueue;
  std::map<int64_t, std::shared_ptr<PendingResponse>> m_pendingResponses;
  std::set<int64_t> m_expired;          // recently expired tickets, oldest dropped first
  std::deque<int64_t> m_expiredOrder;
  std::map<std::shared_ptr<NorvikCallback>, int32_t> m_hostWaits;  // Norvik-mode requests waited for, with their refusal
  bool m_closing = false;
};

}  // namespace Shortwire
