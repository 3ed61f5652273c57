// The command line of marrowin-server: GNU-style long options (--opt=value or --opt value, "--"
// ends the options), each described by one row of a table that also makes the --help text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/account_file.h"

namespace headless {

enum class Action { Serve, Help, Version };

// --tls: the TLS mode of both servers.
enum class TlsMode { Off, StartTls, Required };

// The engine's own size limit (MARROWIN_SMTP_DEFAULT_SIZE_LIMIT).
constexpr int kDefaultSizeLimit = 1024000;

struct Options {
    Action action = Action::Serve;
    int smtpPort = 25;   // 0: SMTP stays off
    int pop3Port = 110;  // 0: POP3 stays off
    bool ipv6 = true;
    std::vector<std::string> accountFiles;
    std::vector<accountFile::Account> accounts;  // from --account, in order
    bool authRequired = true;
    bool popBeforeSmtp = true;
    bool mailThrough = false;
    bool randomUidl = false;
    bool logBody = false;
    // Which logs go to standard output.
    bool logSystem = true;
    bool logSmtp = false;
    bool logPop3 = false;
    // Traffic that is not printed goes to transcript files instead of nowhere.
    bool transcripts = false;
    TlsMode tls = TlsMode::Off;
    bool pacingOff = false;  // --pacing off: no deliberate pauses
    int smtpsPort = 0;       // implicit TLS beside SMTP; 0: none
    int pop3sPort = 0;       // implicit TLS beside POP3; 0: none
    // The user's PEM pair; both empty for the pair the engine makes and keeps for itself.
    std::string tlsCertificate;
    std::string tlsKey;
    std::string tlsExport;  // where to write the certificate in use; empty: nowhere
    // The extensions clients negotiate, all off unless asked for.
    bool pipelining = false;
    bool smtpUtf8 = false;
    int sizeLimit = kDefaultSizeLimit;  // the SIZE the EHLO reply lists; 0: no fixed maximum
    bool enforceSize = false;           // refuse messages over sizeLimit
    bool pop3Sasl = false;
    // Fault rules: the files of --faults, then each --fault as one more line, in order.
    std::vector<std::string> faultFiles;
    std::vector<std::string> faultRules;
    std::optional<uint32_t> faultSeed;  // --fault-seed; none leaves the engine's (0)
};

// True when a server that runs uses TLS: a mode other than off, or an implicit-TLS port.
bool tlsInUse(const Options& options);

struct ParsedCommandLine {
    Options options;
    std::string error;  // empty when the command line is good
};

// args excludes the program name.
ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& args);

// The --help text: usage, what the program does, one line per option (no final line end).
std::string helpText();

// The accounts of the --accounts files followed by those of --account. A file that cannot be
// read is an error; lines that give no account are reported in `warnings`, one line each.
struct CollectedAccounts {
    std::vector<accountFile::Account> accounts;
    std::vector<std::string> warnings;
    std::string error;
};
CollectedAccounts collectAccounts(const Options& options);

// The fault rules' texts, each with the name an error about it goes by: a --faults file's name, or
// a --fault rule in quotes. A file that cannot be read is an error.
struct FaultSource {
    std::string label;
    std::string text;
};
struct CollectedFaultRules {
    std::vector<FaultSource> sources;
    std::string error;
    // Every source in order, one text: what the engine is given.
    std::string joined() const;
};
CollectedFaultRules collectFaultRules(const Options& options);

}  // namespace headless
