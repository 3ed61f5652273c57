#include "headless/options.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <sstream>

namespace headless {

namespace {

// Each handler takes the option's value (empty for a flag) and returns an error text, or an empty
// text when the value is good.
using Apply = std::string (*)(Options&, std::string_view value);

struct OptionRow {
    std::string_view name;       // without the leading "--"
    std::string_view valueName;  // empty: the option takes no value
    std::string_view help;
    Apply apply;
};

std::string portInto(int& port, std::string_view value, std::string_view option) {
    int number = -1;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || failure != std::errc() || end != value.data() + value.size() ||
        number < 0 || number > 65535)
        return "invalid port '" + std::string(value) + "' for --" + std::string(option) +
               " (a number from 0 to 65535)";
    port = number;
    return {};
}

std::string accountInto(Options& options, std::string_view value) {
    const size_t colon = value.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == value.size())
        return "invalid account '" + std::string(value) + "' for --account (USER:PASSWORD)";
    const std::string_view user = value.substr(0, colon);
    if (user == accountFile::defaultUser)
        return "--account: the account admin is built in (password vorpa) and cannot be changed";
    options.accounts.push_back({std::string(user), std::string(value.substr(colon + 1))});
    return {};
}

std::string logsInto(Options& options, std::string_view value) {
    options.logSystem = options.logSmtp = options.logPop3 = false;
    while (true) {
        const size_t comma = value.find(',');
        const std::string_view name = value.substr(0, comma);
        if (name == "system") {
            options.logSystem = true;
        } else if (name == "smtp") {
            options.logSmtp = true;
        } else if (name == "pop3") {
            options.logPop3 = true;
        } else if (name == "all") {
            options.logSystem = options.logSmtp = options.logPop3 = true;
        } else if (name != "none") {
            return "invalid log '" + std::string(name) +
                   "' for --log (a list of system, smtp, pop3, or all or none)";
        }
        if (comma == std::string_view::npos) return {};
        value.remove_prefix(comma + 1);
    }
}

std::string tlsModeInto(Options& options, std::string_view value) {
    if (value == "off") {
        options.tls = TlsMode::Off;
    } else if (value == "starttls") {
        options.tls = TlsMode::StartTls;
    } else if (value == "required") {
        options.tls = TlsMode::Required;
    } else {
        return "invalid TLS mode '" + std::string(value) +
               "' for --tls (off, starttls or required)";
    }
    return {};
}

std::string pacingInto(Options& options, std::string_view value) {
    if (value != "design" && value != "off") {
        return "invalid pacing '" + std::string(value) + "' for --pacing (design or off)";
    }
    options.pacingOff = value == "off";
    return {};
}

std::string sizeInto(Options& options, std::string_view value) {
    int size = -1;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), size);
    if (value.empty() || failure != std::errc() || end != value.data() + value.size() || size < 0)
        return "invalid size '" + std::string(value) +
               "' for --size-limit (a number of bytes from 0 to 2147483647)";
    options.sizeLimit = size;
    return {};
}

std::string fileInto(std::string& file, std::string_view value, std::string_view option) {
    if (value.empty()) return "--" + std::string(option) + " needs a file name";
    file = value;
    return {};
}

std::string faultSeedInto(Options& options, std::string_view value) {
    uint32_t seed = 0;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), seed);
    if (value.empty() || failure != std::errc() || end != value.data() + value.size())
        return "invalid seed '" + std::string(value) +
               "' for --fault-seed (a number from 0 to 4294967295)";
    options.faultSeed = seed;
    return {};
}

constexpr OptionRow kOptions[] = {
    {"smtp-port", "N", "SMTP port (default 25; 0 leaves SMTP off)",
     [](Options& o, std::string_view v) { return portInto(o.smtpPort, v, "smtp-port"); }},
    {"pop3-port", "N", "POP3 port (default 110; 0 leaves POP3 off)",
     [](Options& o, std::string_view v) { return portInto(o.pop3Port, v, "pop3-port"); }},
    {"no-ipv6", "", "listen on IPv4 only",
     [](Options& o, std::string_view) { return (o.ipv6 = false), std::string(); }},
    {"accounts", "FILE",
     "add the accounts of FILE, one a line: user and password separated by a comma or "
     "blanks, in double quotes if need be (the Account page's import format); may be repeated",
     [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--accounts needs a file name");
         o.accountFiles.emplace_back(v);
         return std::string();
     }},
    {"account", "USER:PASSWORD", "add one account; may be repeated", accountInto},
    {"no-auth-required", "", "let clients relay without AUTH",
     [](Options& o, std::string_view) { return (o.authRequired = false), std::string(); }},
    {"no-pop-before-smtp", "", "do not let a POP3 login open relaying for its address",
     [](Options& o, std::string_view) { return (o.popBeforeSmtp = false), std::string(); }},
    {"mail-through", "", "accept every message and discard it",
     [](Options& o, std::string_view) { return (o.mailThrough = true), std::string(); }},
    {"random-uidl", "", "give POP3 messages random unique ids",
     [](Options& o, std::string_view) { return (o.randomUidl = true), std::string(); }},
    {"log-body", "", "show message data in the SMTP and POP3 traffic logs",
     [](Options& o, std::string_view) { return (o.logBody = true), std::string(); }},
    {"log", "LIST",
     "logs to print on standard output: system, smtp, pop3 (comma-separated), all or "
     "none; default system. Each line starts with its log's name, a traffic line then with "
     "its session's id as in \"Session ID start\"; control bytes a client sent show as "
     "\\r, \\t, \\xHH, a backslash as \\\\",
     logsInto},
    {"transcripts", "",
     "write the traffic of servers whose log is not printed to transcript files, one per "
     "session, in log/ beside the program (or $XDG_STATE_HOME/marrowin/log)",
     [](Options& o, std::string_view) { return (o.transcripts = true), std::string(); }},
    {"pacing", "PROFILE",
     "design (the default) paces every command, reply and connection as a slow peer "
     "would; off leaves out every deliberate pause, for CI (time-outs stay)",
     pacingInto},
    {"tls", "MODE",
     "TLS on both servers: off (the default), starttls (STARTTLS and STLS offered) or "
     "required (no login and no mail before STARTTLS or STLS)",
     tlsModeInto},
    {"smtps-port", "N",
     "also take SMTP with implicit TLS (SMTPS, RFC 8314) on port N (default 0: none), "
     "with any --tls",
     [](Options& o, std::string_view v) { return portInto(o.smtpsPort, v, "smtps-port"); }},
    {"pop3s-port", "N",
     "also take POP3 with implicit TLS (POP3S, RFC 8314) on port N (default 0: none), "
     "with any --tls",
     [](Options& o, std::string_view v) { return portInto(o.pop3sPort, v, "pop3s-port"); }},
    {"tls-cert", "FILE",
     "the TLS certificate as PEM (the leaf, then any intermediates), with --tls-key; "
     "without both a self-signed certificate for localhost is made once and kept in "
     "$XDG_DATA_HOME/marrowin/tls (or ~/.local/share/marrowin/tls)",
     [](Options& o, std::string_view v) { return (o.tlsCertificate = v), std::string(); }},
    {"tls-key", "FILE", "the private key of --tls-cert as PEM",
     [](Options& o, std::string_view v) { return (o.tlsKey = v), std::string(); }},
    {"tls-export", "FILE",
     "write the certificate the servers use to FILE as PEM, for clients to trust, and serve "
     "on; needs TLS (--tls, --smtps-port or --pop3s-port)",
     [](Options& o, std::string_view v) { return fileInto(o.tlsExport, v, "tls-export"); }},
    {"pipelining", "", "list PIPELINING (RFC 2920) in the EHLO reply",
     [](Options& o, std::string_view) { return (o.pipelining = true), std::string(); }},
    {"smtputf8", "",
     "list SMTPUTF8 (RFC 6531) in the EHLO reply and take UTF-8 addresses from a MAIL that "
     "asks for it; other addresses with bytes above 127 are refused",
     [](Options& o, std::string_view) { return (o.smtpUtf8 = true), std::string(); }},
    {"size-limit", "N",
     "the message size the EHLO reply lists as SIZE, in bytes (default 1024000; 0: no fixed "
     "maximum)",
     sizeInto},
    {"enforce-size", "",
     "refuse with 552 a MAIL whose SIZE= is over the limit, and a message "
     "that turns out larger, storing nothing",
     [](Options& o, std::string_view) { return (o.enforceSize = true), std::string(); }},
    {"pop3-sasl", "", "take POP3 AUTH PLAIN and CRAM-MD5 (RFC 5034), listed in CAPA",
     [](Options& o, std::string_view) { return (o.pop3Sasl = true), std::string(); }},
    {"fault", "RULE",
     "a fault for clients to meet, e.g. 'smtp RCPT reply \"452 4.2.2 Mailbox full\" times=1' "
     "(the README's \"Testing how a client handles errors\" has the form); may be repeated",
     [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--fault needs a rule");
         o.faultRules.emplace_back(v);
         return std::string();
     }},
    {"faults", "FILE",
     "the fault rules of FILE, one a line (blank lines and # comments allowed), before any "
     "--fault; may be repeated",
     [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--faults needs a file name");
         o.faultFiles.emplace_back(v);
         return std::string();
     }},
    {"fault-seed", "N", "the seed of the rules' chance= draws (default 0), so that a run repeats",
     faultSeedInto},
    {"version", "", "print the version and exit",
     [](Options& o, std::string_view) { return (o.action = Action::Version), std::string(); }},
    {"help", "", "print this help and exit",
     [](Options& o, std::string_view) { return (o.action = Action::Help), std::string(); }},
};

const OptionRow* findOption(std::string_view name) {
    for (const OptionRow& row : kOptions)
        if (row.name == name) return &row;
    return nullptr;
}

// Wraps `text` to lines of at most `width` characters, each indented by `indent` spaces after the
// first, which continues the current line.
void appendWrapped(std::string& out, std::string_view text, size_t indent, size_t width) {
    size_t column = indent;
    bool first = true;
    std::istringstream words{std::string(text)};
    std::string word;
    while (words >> word) {
        if (!first && column + 1 + word.size() > width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    out += '\n';
}

// The whole file; 0 or the errno of the failure (a folder fails with EISDIR).
int readFile(const std::string& path, std::string& text) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return errno;
    char buffer[65536];
    int failure = 0;
    while (true) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            failure = errno;
            break;
        }
    }
    close(descriptor);
    return failure;
}

// What is wrong with the TLS options taken together, or "".
std::string tlsError(const Options& options) {
    struct Port {
        int number;
        std::string_view option;
        int serverPort;  // the port of the server an implicit-TLS port belongs to
        std::string_view serverOption;
    };
    const Port ports[] = {{options.smtpPort, "smtp-port", 0, {}},
                          {options.pop3Port, "pop3-port", 0, {}},
                          {options.smtpsPort, "smtps-port", options.smtpPort, "smtp-port"},
                          {options.pop3sPort, "pop3s-port", options.pop3Port, "pop3-port"}};
    // The engine opens an implicit-TLS port beside its server's own, never alone.
    for (const Port& port : ports)
        if (!port.serverOption.empty() && port.number != 0 && port.serverPort == 0)
            return "--" + std::string(port.option) + " needs its server on (--" +
                   std::string(port.serverOption) + " is 0)";
    for (size_t tls = 2; tls < std::size(ports); ++tls) {
        if (ports[tls].number == 0) continue;
        for (size_t other = 0; other < std::size(ports); ++other)
            if (other != tls && ports[other].number == ports[tls].number)
                return "port " + std::to_string(ports[tls].number) + " is given to both --" +
                       std::string(ports[std::min(tls, other)].option) + " and --" +
                       std::string(ports[std::max(tls, other)].option);
    }
    if (options.tlsCertificate.empty() != options.tlsKey.empty())
        return options.tlsKey.empty() ? "--tls-cert needs --tls-key (the certificate's key)"
                                      : "--tls-key needs --tls-cert (the key's certificate)";
    if (!tlsInUse(options)) {
        const std::string_view unused = !options.tlsExport.empty()        ? "--tls-export"
                                        : !options.tlsCertificate.empty() ? "--tls-cert"
                                                                          : "";
        if (!unused.empty())
            return std::string(unused) +
                   " needs TLS on a server that runs (--tls starttls or required, --smtps-port "
                   "or --pop3s-port)";
    }
    return {};
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& args) {
    ParsedCommandLine result;
    auto fail = [&result](std::string text) {
        result.error = std::move(text);
        return result;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--") {
            if (i + 1 < args.size())
                return fail("unexpected argument '" + std::string(args[i + 1]) + "'");
            break;
        }
        if (arg == "-h") arg = "--help";
        if (!arg.starts_with("--"))
            return fail(arg.starts_with("-") ? "unrecognized option '" + std::string(arg) + "'"
                                             : "unexpected argument '" + std::string(arg) + "'");
        arg.remove_prefix(2);
        const size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const OptionRow* row = findOption(name);
        if (!row) return fail("unrecognized option '--" + std::string(name) + "'");
        std::string_view value;
        if (equals != std::string_view::npos) {
            if (row->valueName.empty())
                return fail("option '--" + std::string(name) + "' doesn't allow an argument");
            value = arg.substr(equals + 1);
        } else if (!row->valueName.empty()) {
            if (i + 1 == args.size())
                return fail("option '--" + std::string(name) + "' requires an argument");
            value = args[++i];
        }
        if (std::string error = row->apply(result.options, value); !error.empty())
            return fail(std::move(error));
    }
    const Options& options = result.options;
    if (options.action != Action::Serve) return result;
    if (options.smtpPort == 0 && options.pop3Port == 0)
        return fail("both servers are off (--smtp-port 0 and --pop3-port 0)");
    if (std::string error = tlsError(options); !error.empty()) return fail(std::move(error));
    return result;
}

bool tlsInUse(const Options& options) {
    const bool modeOn = options.tls != TlsMode::Off;
    return (options.smtpPort != 0 && (modeOn || options.smtpsPort != 0)) ||
           (options.pop3Port != 0 && (modeOn || options.pop3sPort != 0));
}

std::string helpText() {
    std::string out =
        "Usage: marrowin-server [OPTION]...\n"
        "Run the Marrowin test mail server (SMTP and POP3, all in memory) without a\n"
        "desktop, for scripts and CI. It prints 'ready smtp=PORT pop3=PORT' once every\n"
        "server listens, and stops on SIGINT or SIGTERM. The account admin (password\n"
        "vorpa) always exists; authentication and POP-before-SMTP are on unless\n"
        "switched off. With TLS it first prints 'tls certificate SHA-256 FINGERPRINT',\n"
        "and the ready line adds smtps=PORT and pop3s=PORT for the implicit-TLS ports.\n\n";
    constexpr size_t kHelpColumn = 30;
    constexpr size_t kWidth = 79;
    for (const OptionRow& row : kOptions) {
        std::string head = "  --" + std::string(row.name);
        if (!row.valueName.empty()) head += " " + std::string(row.valueName);
        out += head;
        if (head.size() + 2 > kHelpColumn) {
            out += '\n';
            out.append(kHelpColumn, ' ');
        } else {
            out.append(kHelpColumn - head.size(), ' ');
        }
        appendWrapped(out, row.help, kHelpColumn, kWidth);
    }
    out +=
        "\nExit status: 0 after SIGINT or SIGTERM; 2 for a bad option, an unreadable\n"
        "accounts file, a bad fault rule, a port that cannot be opened, a TLS\n"
        "certificate or key that cannot be used or a certificate that cannot be\n"
        "exported.";
    return out;
}

CollectedAccounts collectAccounts(const Options& options) {
    CollectedAccounts result;
    for (const std::string& path : options.accountFiles) {
        std::string text;
        if (const int failure = readFile(path, text); failure != 0) {
            result.error = "cannot read accounts file '" + path + "': " + std::strerror(failure);
            return result;
        }
        accountFile::Contents contents = accountFile::parse(text);
        for (int line : contents.skippedLines)
            result.warnings.push_back(path + ":" + std::to_string(line) +
                                      ": skipped (needs a user other than admin and a password)");
        for (accountFile::Account& account : contents.accounts)
            result.accounts.push_back(std::move(account));
    }
    result.accounts.insert(result.accounts.end(), options.accounts.begin(), options.accounts.end());
    return result;
}

CollectedFaultRules collectFaultRules(const Options& options) {
    CollectedFaultRules result;
    for (const std::string& path : options.faultFiles) {
        std::string text;
        if (const int failure = readFile(path, text); failure != 0) {
            result.error = "cannot read fault rules file '" + path + "': " + std::strerror(failure);
            return result;
        }
        result.sources.push_back({"--faults " + path, std::move(text)});
    }
    for (const std::string& rule : options.faultRules)
        result.sources.push_back({"--fault '" + rule + "'", rule});
    return result;
}

std::string CollectedFaultRules::joined() const {
    std::string text;
    for (const FaultSource& source : sources) {
        text += source.text;
        if (!text.empty() && !text.ends_with('\n')) text += '\n';
    }
    return text;
}

}  // namespace headless
