// The engine's nine exports: the whole contract between a host (the control panel, the headless
// server, a test) and the engine. Every code a host passes has its name here, as a plain integer
// constant that C, C++ and the Python harness (which reads this file) can all use.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MARROWIN_ENGINE_API __attribute__((visibility("default")))

// Server codes. SYSTEM names the SYSTEM log and is taken by Server_Log only.
#define MARROWIN_SYSTEM 0
#define MARROWIN_SMTP 1
#define MARROWIN_POP3 2

// The ports a server listens on when Server_Initialize is given port 0.
#define MARROWIN_SMTP_DEFAULT_PORT 25
#define MARROWIN_POP3_DEFAULT_PORT 110

// Server_Initialize's results.
#define MARROWIN_STARTED 0
#define MARROWIN_START_FAILED (-1)

// Server_Command operations.
#define MARROWIN_REQUEST_STOP 3   // ask the listeners to end; Server_Close waits for them
#define MARROWIN_STATUS_REPORT 5  // the server's status lines into the SYSTEM log

// Server_State settings. A setting counts only with the server in its name: setting 2 is the
// show-mail-in-log switch of SMTP with server 1 and of POP3 with server 2.
#define MARROWIN_SMTP_AUTH_REQUIRED 1    // copied into each SMTP session when it is accepted
#define MARROWIN_SMTP_LOG_MAIL_BODY 2    // copied into each SMTP session when it is accepted
#define MARROWIN_SMTP_MAIL_THROUGH 4     // copied into each SMTP session when it is accepted
#define MARROWIN_SMTP_POP_BEFORE_SMTP 5  // read at each SMTP greeting
#define MARROWIN_POP3_LOG_MAIL_BODY 2    // copied into each POP3 session when it is accepted
#define MARROWIN_POP3_RANDOM_UIDL 3      // read each time a unique identifier is made
// TLS on the server, read when it starts; the value is one of MARROWIN_TLS_* (another value is
// ignored). Offered: SMTP lists STARTTLS, POP3 lists STLS. Required: until TLS is on, SMTP
// refuses all but EHLO, HELO, STARTTLS, NOOP, RSET and QUIT, and POP3 all but CAPA, STLS and QUIT.
#define MARROWIN_SMTP_TLS_MODE 6
#define MARROWIN_POP3_TLS_MODE 6
#define MARROWIN_TLS_OFF 0  // the default
#define MARROWIN_TLS_OFFERED 1
#define MARROWIN_TLS_REQUIRED 2
// A second port (IPv4, and IPv6 when the server has it), read when the server starts, whose
// connections start TLS at once (SMTPS, POP3S: RFC 8314); the value is the port, 0 (the
// default) for none. It needs no TLS mode.
#define MARROWIN_SMTP_TLS_PORT 7
#define MARROWIN_POP3_TLS_PORT 7

// The extensions clients negotiate. Each is off by default, and with all of them off the EHLO
// reply and CAPA are exactly as they always were. All are copied into each session when it is
// accepted.
// PIPELINING (RFC 2920): listed in the EHLO reply. A pipelined group is answered in order either
// way; the line tells a client it may send one.
#define MARROWIN_SMTP_PIPELINING 8
// SMTPUTF8 (RFC 6531): listed in the EHLO reply. A MAIL with the SMTPUTF8 parameter may carry
// UTF-8 addresses (MAIL and RCPT; local parts are matched to account names byte for byte); while
// it is on, an address with bytes above 127 in a transaction without it gets 553 5.6.7, and one
// that is not UTF-8 gets 501 5.1.7. Off: such bytes pass and the parameter is ignored, as always.
#define MARROWIN_SMTP_SMTPUTF8 9
// The limit the EHLO reply lists as "SIZE n" (RFC 1870), in bytes: DEFAULT_SIZE_LIMIT unless set,
// 0 for no fixed maximum; a negative value is ignored.
#define MARROWIN_SMTP_SIZE_LIMIT 10
#define MARROWIN_SMTP_DEFAULT_SIZE_LIMIT 1024000
// Holds messages to that limit: a MAIL whose SIZE= is larger, and a message whose data turns out
// larger (counted as the client's message: stuffed dots and the end mark left out), get 552 and
// nothing is stored. Off (the default), the limit is only listed.
#define MARROWIN_SMTP_ENFORCE_SIZE 11
// POP3 AUTH (RFC 5034) with PLAIN and CRAM-MD5, listed in CAPA as "SASL PLAIN CRAM-MD5". A login
// opens the maildrop as PASS does; a refused one counts as a wrong PASS. Off: AUTH stays unknown.
#define MARROWIN_POP3_SASL 8

// The pacing profile, an engine-wide setting taken with server SYSTEM and read when a server
// starts: DESIGN (the default) paces every command, reply, data block, admission and close as
// the servers always have; OFF leaves out every deliberate pause, for CI. Time-outs and the
// watchdog are the same in both.
#define MARROWIN_SYSTEM_PACING 1
#define MARROWIN_PACING_DESIGN 0
#define MARROWIN_PACING_OFF 1
// The seed of fault rules' chance= draws, engine-wide (server SYSTEM); the value is taken as an
// unsigned 32-bit number, 0 by default. Setting it restarts the rules' counters, as
// SET_FAULT_RULES does; sessions already running keep theirs.
#define MARROWIN_SYSTEM_FAULT_SEED 2

// Server_Log operations: detach the server's window, or attach the given one (window 0 detaches
// the SYSTEM log).
#define MARROWIN_LOG_DETACH 1
#define MARROWIN_LOG_ATTACH 2

// MailBox_State operations. SET_ACCOUNT takes the password as its argument and returns 1;
// COUNT_MESSAGES fills the int32_t its argument points to; the others take no argument.
#define MARROWIN_SET_ACCOUNT 1
#define MARROWIN_DELETE_ACCOUNT 2
#define MARROWIN_CLEAR_MAILBOX 3
#define MARROWIN_COUNT_MESSAGES 4
// The PEM files of the servers' TLS certificate (the leaf, then any intermediates) and its key,
// given as `name`; both servers use them, read when a server with TLS starts. Empty or null
// names (the default) mean the pair the engine makes and keeps in
// $XDG_DATA_HOME/marrowin/tls/ (cert.pem, key.pem). A pair that cannot be used fails the start.
#define MARROWIN_SET_TLS_CERTIFICATE 5
#define MARROWIN_SET_TLS_KEY 6
// The certificate those files name (or the engine's own, made now when it is missing), for a
// client to trust. TLS_FINGERPRINT fills the char buffer `argument` points to with its SHA-256
// fingerprint ("AB:CD:..."); EXPORT_TLS_CERTIFICATE writes it (leaf, then chain) as PEM to the
// file `name` and puts the fingerprint in `argument` when that is not null. The buffer holds
// MARROWIN_TLS_TEXT_SIZE chars; on failure it holds the reason instead.
#define MARROWIN_TLS_FINGERPRINT 7
#define MARROWIN_EXPORT_TLS_CERTIFICATE 8
#define MARROWIN_TLS_TEXT_SIZE 512
// Fault rules for both servers (any server code), replacing the whole set: `name` is their text,
// one rule a line (see the README), null or empty for none. A bad line refuses the whole text and
// keeps the rules there were; the char buffer `argument` points to (when not null) then gets the
// reason, as "line N: what is wrong", in MARROWIN_FAULT_TEXT_SIZE chars. The rules count from
// sessions that start afterwards; running sessions keep the rules they started with.
#define MARROWIN_SET_FAULT_RULES 9
#define MARROWIN_FAULT_TEXT_SIZE 512

// MailBox_State's results: SET_ACCOUNT gives ACCOUNT_SET; TLS_FINGERPRINT and
// EXPORT_TLS_CERTIFICATE give TLS_DONE or 0; SET_FAULT_RULES gives FAULT_RULES_SET or 0; every
// other operation gives 0.
#define MARROWIN_ACCOUNT_SET 1
#define MARROWIN_TLS_DONE 1
#define MARROWIN_FAULT_RULES_SET 1

// Server_Version's result: the version times 1000.
#define MARROWIN_ENGINE_VERSION 1410

// MARROWIN_STARTED when the server listens after the call (started now or already running);
// MARROWIN_START_FAILED when its port could not be opened or, with TLS, its certificate could not
// be loaded or made (the SYSTEM log says why). Unknown
// server codes are ignored and give MARROWIN_STARTED.
MARROWIN_ENGINE_API int32_t Server_Initialize(int32_t server, int32_t port, int32_t ipv6);
MARROWIN_ENGINE_API int32_t Server_Close(int32_t server);
MARROWIN_ENGINE_API int32_t Server_Command(int32_t server, int32_t operation, int32_t reserved1,
                                           int32_t reserved2);
MARROWIN_ENGINE_API int32_t Server_State(int32_t server, int32_t setting, int32_t value,
                                         int32_t reserved);
MARROWIN_ENGINE_API int32_t Server_Log(int32_t server, int32_t operation, int32_t window,
                                       int32_t reserved);
MARROWIN_ENGINE_API int32_t Server_Version(void);
MARROWIN_ENGINE_API int32_t MailBox_State(int32_t server, int32_t operation, const char* name,
                                          void* argument);
MARROWIN_ENGINE_API int32_t MailBox_Get(int32_t server, int32_t index, int32_t window,
                                        const char* name);
MARROWIN_ENGINE_API int32_t Server_Send(int32_t server, int32_t count, const char* text,
                                        const char* name);

#ifdef __cplusplus
}
#endif
