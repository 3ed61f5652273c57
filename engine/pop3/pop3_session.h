// The POP3 dialogue of one connection.
#pragma once

#include <memory>

#include "engine/core/server_control.h"
#include "engine/core/session.h"
#include "engine/pop3/pop3_context.h"

namespace marrowin {

std::shared_ptr<Session> makePop3Session(const Pop3Context& context, ServerControl& server,
                                         int descriptor, const sockaddr_storage& peer,
                                         const PeerNames& names);

}  // namespace marrowin
