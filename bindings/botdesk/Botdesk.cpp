/*
 * Maps the Lua method names to calls on the process's one client. The two address methods go
 * through TypedMethod, the others through JsonMethod, so no method here has a body of its own.
 */
#include "Botdesk.h"

// The null row marks the end and must stay last.
const CBotdesk::RegType CBotdesk::methods[] = {
    {"SetClientAddress", &CBotdesk::TypedMethod<&Client::SetClientAddress>},
    {"AddKnownVirtualAgents", &CBotdesk::TypedMethod<&Client::AddKnownVirtualAgents>},
    {"ReleaseNodeResources", &CBotdesk::JsonMethod<&Client::ReleaseNodeResources>},
    {"CheckNodeResourcesReleased", &CBotdesk::JsonMethod<&Client::CheckNodeResourcesReleased>},
    {"OpenSession", &CBotdesk::JsonMethod<&Client::OpenSession>},
    {"CloseSession", &CBotdesk::JsonMethod<&Client::CloseSession>},
    {"HoldSession", &CBotdesk::JsonMethod<&Client::HoldSession>},
    {"ResumeSession", &CBotdesk::JsonMethod<&Client::ResumeSession>},
    {"SessionMethod", &CBotdesk::JsonMethod<&Client::SessionMethod>},
    {"ListAgents", &CBotdesk::JsonMethod<&Client::ListAgents>},
    {nullptr, nullptr}};
