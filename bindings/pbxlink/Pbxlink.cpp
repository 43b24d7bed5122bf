#include "Pbxlink.h"

// No SetClientAddress: the service does not ask for one.
const CPbxlink::RegType CPbxlink::methods[] = {
    {"AmiAction", &CPbxlink::JsonMethod<&Client::AmiAction>},
    {"AddKnownTelephonyProxy", &CPbxlink::TypedMethod<&Client::AddKnownTelephonyProxy>},
    {"AmiTestConnection", &CPbxlink::JsonMethod<&Client::AmiTestConnection>},
    {"AmiUpdateGlobalConfiguration", &CPbxlink::JsonMethod<&Client::AmiUpdateGlobalConfiguration>},
    {"AmiStoreTrunk", &CPbxlink::JsonMethod<&Client::AmiStoreTrunk>},
    {"AmiDeleteTrunk", &CPbxlink::JsonMethod<&Client::AmiDeleteTrunk>},
    {"AmiValidateDialplanContext", &CPbxlink::JsonMethod<&Client::AmiValidateDialplanContext>},
    {"AmiStoreDialplanContext", &CPbxlink::JsonMethod<&Client::AmiStoreDialplanContext>},
    {"AmiDeleteDialplanContext", &CPbxlink::JsonMethod<&Client::AmiDeleteDialplanContext>},
    {"AmiSendConsoleCommand", &CPbxlink::JsonMethod<&Client::AmiSendConsoleCommand>},
    {"AmiGetConfigurationFile", &CPbxlink::JsonMethod<&Client::AmiGetConfigurationFile>},
    {nullptr, nullptr}};
