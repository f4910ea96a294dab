#pragma once

// The state of a fetch's connection as the fetcher reports it, by the
// fetcher's numbers; None when nothing was reported yet.
enum class ConnectionState
{
    None = 0,
    Connecting = 1,
    HostResolved = 2,
    ConnectingToHost = 3,
    Connected = 4,
    SendingRequest = 5,
    RequestSent = 6,
    ReceivingResponse = 7,
    ResponseReceived = 8,
    Disconnecting = 9,
    Disconnected = 10,
    Failed = 11,
    Completed = 12,
};

// The states the fetcher can report; any other number is left unshown.
inline bool isKnownConnectionState(int state)
{
    return state >= static_cast<int>(ConnectionState::Connecting) &&
           state <= static_cast<int>(ConnectionState::Completed);
}
