#pragma once

// Values the service shares with the client applications it knows.

namespace devserver::protocol {

// The one client application allowed to call the API (header X-Client-Id).
inline constexpr const char* kClientID = "3c7a91e2-5d04-4b8f-9a26-e17f0c4b58d9";
// The developer allowed to create accounts (header X-Dev-Id) and the secret of its request signatures
// (header X-Api-Sig).
inline constexpr const char* kDeveloperID = "9b1f6e07d2a54c83b6e0f4a19c27d85e";
inline constexpr const char* kDeveloperSharedSecret = "e5a07c3b91d84f26a8c1037bd4f69e52";

inline constexpr const char* kClientIDHeader = "X-Client-Id";
inline constexpr const char* kTicketHeader = "X-Auth-Ticket";
inline constexpr const char* kTicketNonceHeader = "X-Auth-Ticket-Nonce";
inline constexpr const char* kDeveloperIDHeader = "X-Dev-Id";
inline constexpr const char* kSignatureHeader = "X-Api-Sig";
inline constexpr const char* kAdminTokenHeader = "X-Admin-Token";
// Names one upload across its retries: a repeated key answers the photo it created (see AssetHandlers).
inline constexpr const char* kIdempotencyKeyHeader = "Idempotency-Key";

// The schema version reported with a sign-in ticket.
inline constexpr const char* kSchemaVersion = "1";

}  // namespace devserver::protocol
