// Addresses that logged in over POP3 recently; SMTP lets them through the relay gate. It sits
// apart from both protocols: POP3 writes it, SMTP reads it, and neither includes the other.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace marrowin {

struct Pop3LoginRecord {
    std::string address;  // numeric client address
    std::string hostName;
    int64_t loginTime = 0;  // seconds since 1970 UTC of the last refresh
    std::string userName;
};

class PopBeforeSmtpList {
public:
    using Clock = std::function<int64_t()>;

    explicit PopBeforeSmtpList(int validitySeconds, Clock clock = {});

    // QUIT after a login: drops expired entries, then refreshes the address or adds it.
    void recordPop3Login(Pop3LoginRecord record);
    // SMTP greeting: true if the address logged in no more than the validity period ago.
    bool contains(std::string_view address);
    // Tests move time instead of waiting for it.
    void setClock(Clock clock);
    size_t size();

private:
    int64_t now() const;

    const int validitySeconds_;
    Clock clock_;
    std::mutex mutex_;
    struct Entry {
        Pop3LoginRecord record;
        bool expired = false;
    };
    std::vector<Entry> entries_;
};

}  // namespace marrowin
