// The SMTP dialogue of one connection.
#pragma once

#include <memory>

#include "engine/core/server_control.h"
#include "engine/core/session.h"

namespace marrowin {

std::shared_ptr<Session> makeSmtpSession(ServerControl& server, int descriptor,
                                         const sockaddr_storage& peer, const PeerNames& names);

}  // namespace marrowin
